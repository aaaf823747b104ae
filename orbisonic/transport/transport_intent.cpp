// What the user asked while a sequence ran: the queued action (the last one
// wins), the state that will be true once it has run, and a start cut short.
#include "orbisonic/transport/transport.h"

#include <utility>

#include "common/store/protocol.h"
#include "orbisonic/cd/cd_player.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/preparing.h"

namespace orbi {

using namespace proto;

bool Transport::queueWhenBusy(Queued what) {
  if (!busy()) return false;
  queued_ = what;
  return true;
}

void Transport::runQueued(Queued what) {
  switch (what) {
    case Queued::Play: Play(); break;
    case Queued::Stop:
      if (st_.playing()) Stop();
      break;
    case Queued::Pause:
      if (st_.playing() && !st_.RunPaused) Pause();
      break;
    case Queued::Resume:
      if (st_.RunPaused) Resume();
      break;
    case Queued::Next: Next(); break;
    case Queued::Previous: Previous(); break;
    case Queued::None: break;
  }
}

void Transport::runPending() {
  // Each one may start a sequence; the rest wait for its end.
  while (!busy()) {
    if (queued_ != Queued::None) {
      runQueued(std::exchange(queued_, Queued::None));
      continue;
    }
    if (idle_.empty()) return;
    std::function<void()> fn = std::move(idle_.front());
    idle_.pop_front();
    fn();
  }
}

bool Transport::intendedPlaying() const {
  if (queued_ == Queued::Stop) return false;
  if (queued_ == Queued::Play) return true;
  return playStart_ || st_.playing();
}

bool Transport::intendedPaused() const {
  if (queued_ == Queued::Pause) return true;
  if (queued_ == Queued::Resume || queued_ == Queued::Stop || playStart_) return false;
  return st_.RunPaused;
}

int Transport::soundingItem() const {
  if (st_.CdSourceOn && st_.CdPlaying && cd_ && cd_->Track >= 1 && cd_->Track <= list_.count()) return cd_->Track;
  return st_.StartPlayFile;
}

void Transport::cancelStart() {
  seq_->cancel();
  // Its worker's report must not reach the cancelled sequence.
  if (preparing_) preparing_->abandon();
  setHourglass(false);
  playStart_ = false;
  queued_ = Queued::None;
  // Nothing of the start may sound or move the list on afterwards.
  tmrLogo_.stop();
  st_.FilePlaybackActive = false;
  setPlayTag("STOP");
  writeKey(keys::Play, kOff);
  writeKey(keys::Mode, kOff);
  StopDatFile();
  endWorkersAfterMargin();
  // The engine may still wait for its workers' output: that wait goes with it.
  if (engine_) {
    movement_.releaseEngine();
    engine_.reset();
  }
}

}  // namespace orbi
