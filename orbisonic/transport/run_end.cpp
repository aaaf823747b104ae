// The end of a run and what goes with it: the end-of-run check on the
// scrolling title's tick, the title itself, the transport's pointers and
// hover pictures, and the close routine's stop.
#include <QString>

#include "common/store/protocol.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/mixer/route_mixer.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/preparing.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

using namespace proto;

// --- Pointers and hover -------------------------------------------------------------

void Transport::UpdateTransportPointers() {
  const Picture six[] = {Picture::BackTrack, Picture::ForwardTrack, Picture::PauseIdle,
                         Picture::LoopIdle,  Picture::FastForward,  Picture::Rewind};
  for (int i = 0; i < 6; ++i) {
    bool hand = false;
    if (st_.CdSourceOn) hand = true;
    else if (st_.WavSourceOn) hand = i < 4;
    view_.setPictureHand(six[i], hand);
  }
}

void Transport::playHover() {
  UpdateTransportPointers();
  if (st_.RunPaused) return;
  if (st_.CdSourceOn || list_.count() > 0) {
    view_.setPictureHand(Picture::PlayHot, true);
    swap(Picture::PlayHot, Picture::PlayIdle);
  } else {
    view_.setPictureHand(Picture::PlayHot, false);
  }
}

void Transport::stopHover() {
  UpdateTransportPointers();
  if (!st_.SourceFilePath.empty() || st_.CdSourceOn) {
    view_.setBallTag(kBallTagNotMove);
    view_.setPictureHand(Picture::StopHot, true);
    swap(Picture::StopHot, Picture::StopIdle);
  }
}

void Transport::playerHover() {
  if (!tmrPouse_.isActive()) swap(Picture::PauseIdle, Picture::PauseHot);
  swap(Picture::StopIdle, Picture::StopHot);
  for (Picture p : {Picture::EjectIdle, Picture::EjectHot}) hide(p);
}

// --- The end-of-run check and the scrolling title ------------------------------------------

void Transport::tickLogo() {
  if (busy() || checkEndOfRun()) return;
  endOfRunTail();
}

bool Transport::checkEndOfRun() {
  if (busy()) return false;
  // A worker's failure also writes Mode OFF: it ends the run with its box.
  if (endRunOnWorkerError()) return true;
  const std::string mode = store_.read(keys::Mode, kOn);
  if (mode != kOn) {
    // The run has ended (Tempowarp used up its input) or was stopped.
    run("end of run", [this](RunSequence& s) {
      StopDatFile();
      // Tempowarp writes OFF once its output has been heard, then ends.
      waitWorkersGone(s, "playback settles", 700);
      s.expand("repeat, next or stop", [this](RunSequence& sub) {
        if (st_.SourceFilePath.empty()) {
          tmrLogo_.stop();
          return;
        }
        if (st_.LoopOn) {
          st_.StartPlayFile = static_cast<std::int16_t>(st_.StartPlayFile - 1);
          stopAction(sub);
          playWithHover(sub);
        } else if (list_.count() < 2) {
          stopAction(sub);
        } else {
          nextAction(sub, true);
        }
        sub.step("title", [this] { endOfRunTail(); });
      });
    });
    return true;
  }
  return false;
}

void Transport::endOfRunTail() {
  if (st_.WavSourceOn) {
    // One place to the left; the text is not rotated.
    QString t = QString::fromStdString(view_.ledText()).mid(1) + QLatin1Char(' ');
    view_.setLedText(t.left(st_.LogoLength).leftJustified(st_.LogoLength, QLatin1Char(' ')).toStdString());
  }
  if (st_.FilePlaybackActive) return;
  movement_.ResetMovement();
  ClearMeters();
  tmrLogo_.stop();
  view_.setBallShown(false);
  view_.resetRoomCursor();
  swap(Picture::StopIdle, Picture::StopHot);
  swap(Picture::PlayIdle, Picture::PlayHot);
  st_.LogoLength = static_cast<int>(QString::fromStdString(view_.ledText()).size());
}

// --- Close --------------------------------------------------------------------------------

void Transport::stopForClose() {
  if (seq_) seq_->cancel();
  if (preparing_) preparing_->abandon();
  tmrLogo_.stop();
  tmrPouse_.stop();
  if (st_.RunPaused) writeKey(keys::CheackPause, kFalse);
  st_.RunPaused = false;
  st_.FilePlaybackActive = false;
  StopDatFile();
  writeKey(keys::Play, kOff);
  writeKey(keys::Mode, kOff);
  const bool live = st_.MicSourceOn || st_.LineSourceOn || st_.CdSourceOn;
  if (engine_) {
    // The window is going: wait (bounded) for the workers here.
    engine_->endWorkersNow(2000);
    movement_.releaseEngine();
    engine_.reset();
  }
  if (live) {
    deleteExchangeFiles(true);
    UnrouteMixer();
  }
}

}  // namespace orbi
