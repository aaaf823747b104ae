// The transport's other actions: Pause, Resume, Loop and the pause blink,
// Previous, Next, Eject and Open.
#include "common/store/protocol.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

using namespace proto;

namespace {
constexpr const char* kLoading = "          Loading . . .";
}

// --- Pause, Resume, Loop ----------------------------------------------------------------

void Transport::Pause() {
  if (busy()) return;
  UpdateTransportPointers();
  if (st_.CdSourceOn) {
    st_.RunPaused = true;
    if (engine_) engine_->PauseDatFile();
    cdPlayer().Pause();
  } else if (st_.WavSourceOn) {
    st_.RunPaused = true;
    writeKey(kCheackPause, kTrue);
    if (engine_) engine_->PauseDatFile();
  } else {
    return;
  }
  swap(Picture::PauseHot, Picture::PauseIdle);
  st_.PauseBlinkOn = true;
  tmrPouse_.start();
}

void Transport::Resume() {
  if (busy()) return;
  if (st_.CdSourceOn) {
    if (engine_) engine_->PlayDatFile();
    enableCdPanelTimer();
    cdPlayer().PlayCD();
    tmrPouse_.stop();
    swap(Picture::PauseIdle, Picture::PauseHot);
    st_.RunPaused = false;
    view_.setLedVisible(true);
    return;
  }
  if (!st_.WavSourceOn) return;
  writeKey(kCheackPause, kFalse);
  if (engine_) engine_->PlayDatFile();
  st_.PauseBlinkOn = false;
  tmrPouse_.stop();
  st_.RunPaused = false;
  swap(Picture::PauseIdle, Picture::PauseHot);
  view_.setLedVisible(true);
}

void Transport::loopClick(bool on) {
  if (busy()) return;
  if (on) {
    if (st_.MicSourceOn || st_.LineSourceOn) return;
    st_.LoopOn = true;
    swap(Picture::LoopHot, Picture::LoopIdle);
  } else {
    st_.LoopOn = false;
    swap(Picture::LoopIdle, Picture::LoopHot);
  }
}

void Transport::tickPauseBlink() {
  if (st_.PauseBlinkOn) view_.setLedVisible(!view_.ledVisible());
}

// --- Previous, Next ---------------------------------------------------------------------

void Transport::Previous() {
  run("Previous", [this](RunSequence& s) { nextAction(s, false); });
}

void Transport::Next() {
  run("Next", [this](RunSequence& s) { nextAction(s, true); });
}

void Transport::nextAction(RunSequence& s, bool next) {
  if (st_.CdSourceOn) {
    cdNext(s, next);
    return;
  }
  if (!st_.WavSourceOn) return;
  const int n = list_.count();
  if (next) {
    if (n == 0) return;
    if (st_.StartPlayFile == 0) st_.StartPlayFile = 1;
    st_.StartPlayFile = static_cast<std::int16_t>(st_.StartPlayFile % n + 1);
  } else {
    if (st_.StartPlayFile == 0) st_.StartPlayFile = 1;
    st_.StartPlayFile = static_cast<std::int16_t>(st_.StartPlayFile == 1 ? n : st_.StartPlayFile - 1);
  }
  list_.whitenUpToSecondSelected();
  if (!next) {
    if (n == 0) return;
    list_.setPlaying(st_.StartPlayFile, true);
    list_.scrollTo(st_.StartPlayFile);
  }
  if (playTag() == "STOP") {
    list_.setPlaying(st_.StartPlayFile, true);
    list_.scrollTo(st_.StartPlayFile);
    return;
  }
  setLed(kLoading, 90);
  list_.setPlaying(st_.StartPlayFile, true);
  list_.scrollTo(st_.StartPlayFile);
  view_.setBallTag(kBallTagMove);
  stopAction(s);
  playWithHover(s);
}

// --- Eject, Open --------------------------------------------------------------------------

void Transport::Eject() {
  run("Eject", [this](RunSequence& s) {
    if (st_.CdSourceOn) {
      cdEject(s);
      return;
    }
    if (st_.FilePlaybackActive) SwitchSource("ALL", s);
    openAction(s, false);
  });
}

void Transport::Open() {
  run("Open", [this](RunSequence& s) { openAction(s, true); });
}

void Transport::openAction(RunSequence& s, bool stopFirst) {
  if (stopFirst) stopAction(s);
  s.step("WAV armed", [this] { wavDown(); });
  s.expand("SwitchSource WAV", [this](RunSequence& sub) { SwitchSource("WAV", sub); });
  s.step("OpenWaveFiles", [this] {
    ResetSpeedKnob();
    OpenWaveFiles();
  });
}

}  // namespace orbi
