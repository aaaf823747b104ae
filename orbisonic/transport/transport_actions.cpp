// The transport's actions but Stop: Play, Pause, Resume, Loop and the pause
// blink, Previous, Next, Eject and Open.
#include <QCoreApplication>
#include <QString>

#include "common/media/prepare.h"
#include "common/report.h"
#include "common/store/protocol.h"
#include "orbisonic/transport/item_controls.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

using namespace proto;

namespace {
// The leading spaces are part of the text, which is shown at 90 twips while a start or a track
// change loads.
constexpr const char* kLoading = "          Loading . . .";
}

// --- Play -----------------------------------------------------------------------------

bool Transport::nothingListed() const {
  // True only when idle, with an empty list and no CD, microphone or line source on. A WAV source
  // with no items still counts as nothing listed.
  return !busy() && list_.count() == 0 && !st_.CdSourceOn && !st_.MicSourceOn && !st_.LineSourceOn;
}

void Transport::PlayOrOpen() {
  if (nothingListed())
    Eject();
  else
    Play();
}

void Transport::Play() {
  // While busy, the Play is queued instead and the last request wins. playStart_ is set only when
  // a sequence really started.
  if (queueWhenBusy(Queued::Play)) return;
  if (run("Play", [this](RunSequence& s) { playAction(s); })) playStart_ = true;
}

void Transport::playWithHover(RunSequence& s) {
  // Used inside a Next or Previous sequence, so playStart_ is raised here, when the play part is
  // reached, rather than by Play().
  s.expand("Play", [this](RunSequence& sub) {
    playStart_ = true;
    playHover();
    playAction(sub);
  });
}

void Transport::pickItem() {
  // A positive StartPlayFile, such as one Next just set, is kept in SavedPlayFile across
  // PickCurrentItem and written back while SavedPlayFile is still positive.
  if (st_.StartPlayFile > 0) st_.SavedPlayFile = st_.StartPlayFile;
  PickCurrentItem();
  if (st_.SavedPlayFile > 0) st_.StartPlayFile = st_.SavedPlayFile;
}

void Transport::playAction(RunSequence& s) {
  // Nothing is done while paused, while a run already carries the PLAY tag, or with no source on;
  // the pictures stay as they are.
  if (st_.RunPaused || playTag() == "PLAY" || !(st_.WavSourceOn || st_.CdSourceOn || st_.MicSourceOn || st_.LineSourceOn)) return;
  // A CD source without a disc's tracks has nothing to play.
  if (st_.CdSourceOn && list_.count() == 0) return;
  setLed(kLoading, 90);
  controls_.setBoxesEnabled(true);
  view_.resetProgress();
  swap(Picture::PlayHot, Picture::PlayIdle);
  if (st_.CdSourceOn) {
    cdPlay(s);
    return;
  }

  pickItem();
  if (st_.StartPlayFile == 0) {
    // Nothing to play: leave the transport as it was.
    swap(Picture::PlayIdle, Picture::PlayHot);
    clearLed();
    return;
  }
  if (st_.StartPlayFile <= list_.count()) {
    st_.SourceFilePath = list_.path(st_.StartPlayFile);
    if (!ItemHasDefaultSettings()) ApplyItemSettings(st_.StartPlayFile);
    list_.setPlaying(st_.StartPlayFile, true);
  }
  if (st_.SourceFilePath.empty()) {
    report("Select file");
    StopDatFile();
    return;
  }
  if (!prepareSource(s)) {
    refusedFile();
    return;
  }
  // The check runs as a later step, after the preparing step has run, so prepared() sees its
  // outcome. A refusal resets the pictures and the LED through refusedFile.
  s.expand("prepared", [this](RunSequence& sub) {
    if (!prepared()) {
      refusedFile();
      return;
    }
    playPrepared(sub);
  });
}

void Transport::playPrepared(RunSequence& s) {
  ClearMeters();
  swap(Picture::PlayHot, Picture::PlayIdle);

  // The title: the file's name without its folder and extension.
  const std::string file = st_.SourceFilePath.substr(st_.SourceFilePath.rfind('/') + 1);
  // The last four characters are dropped as the extension: "/m/my_song.wav" gives "my song" once
  // underscores become spaces. A name of four characters or fewer gives an empty title.
  st_.LogoName = file.size() > 4 ? file.substr(0, file.size() - 4) : std::string();
  for (char& c : st_.LogoName)
    if (c == '_') c = ' ';
  tmrLogo_.start();
  const std::string text = "* " + st_.LogoName + " * ";
  st_.LogoLength = static_cast<int>(QString::fromStdString(text).size());
  if (st_.LogoLength < 31) {
    // A short title is centred: "* my song * " is 12 long, so (30 - 12) / 2 + 1 = 10, and times
    // 135 that gives 1350 twips. A title of 31 or more starts at 90 twips and is tagged MOVE.
    setLed(text, static_cast<int>(((30 - st_.LogoLength) / 2.0 + 1) * 135));
    st_.LogoTag = "STAND";
  } else {
    setLed(text, 90);
    st_.LogoTag = "MOVE";
  }
  show(Picture::LogoKelvane);
  hide(Picture::PlayHot);
  movement_.ResetMeters();
  if (controls_.manualTrack()) {
    movement_.chooseTrack(controls_.trackIndex());
    movement_.setManualMode(true);
  }
  StartFileChain(s);
  // The tag changes only after StartFileChain's steps, so until then playTag() still reads STOP.
  s.step("PLAY", [this] { setPlayTag("PLAY"); });
}

void Transport::refusedFile() {
  // The box has been shown: the previous file's channel files must not play
  // under this name. The item stays listed and current.
  tmrLogo_.stop();
  st_.FilePlaybackActive = false;
  setPlayTag("STOP");
  swap(Picture::PlayIdle, Picture::PlayHot);
  clearLed();
}

// --- Pause, Resume, Loop ----------------------------------------------------------------

void Transport::Pause() {
  if (queueWhenBusy(Queued::Pause)) return;
  UpdateTransportPointers();
  // Only CD and WAV runs pause. With any other source this returns before any picture or flag
  // changes.
  if (st_.CdSourceOn) {
    st_.RunPaused = true;
    if (engine_) engine_->PauseDatFile();
    cdPlayer().Pause();
  } else if (st_.WavSourceOn) {
    st_.RunPaused = true;
    writeKey(keys::CheackPause, kTrue);
    if (engine_) engine_->PauseDatFile();
  } else {
    return;
  }
  swap(Picture::PauseHot, Picture::PauseIdle);
  st_.PauseBlinkOn = true;
  tmrPouse_.start();
}

void Transport::Resume() {
  if (queueWhenBusy(Queued::Resume)) return;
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
  writeKey(keys::CheackPause, kFalse);
  if (engine_) engine_->PlayDatFile();
  st_.PauseBlinkOn = false;
  tmrPouse_.stop();
  st_.RunPaused = false;
  swap(Picture::PauseIdle, Picture::PauseHot);
  view_.setLedVisible(true);
}

void Transport::loopClick(bool on) {
  // Ignored while busy. Loop is refused only when switching it on while the microphone or line
  // source is on; switching it off is always allowed.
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
  if (queueWhenBusy(Queued::Previous)) return;
  // Whether a file run is playing is read before the sequence starts to change it, and only then
  // does the new sequence count as a play start. CD track changes never do.
  const bool playing = st_.playing() && !st_.CdSourceOn;
  if (run("Previous", [this](RunSequence& s) { nextAction(s, false); }) && playing) playStart_ = true;
}

void Transport::Next() {
  if (queueWhenBusy(Queued::Next)) return;
  const bool playing = st_.playing() && !st_.CdSourceOn;
  if (run("Next", [this](RunSequence& s) { nextAction(s, true); }) && playing) playStart_ = true;
}

void Transport::nextAction(RunSequence& s, bool next) {
  if (st_.CdSourceOn) {
    cdNext(s, next);
    return;
  }
  if (!st_.WavSourceOn) return;
  const int n = list_.count();
  // Items wrap round and 0 counts as 1. With n = 3, Next goes from 3 to 1 and from 0 to 2, and
  // Previous goes from 1 to 3.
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
  // Stopped: the list only marks and scrolls to the new item, and nothing starts.
  if (playTag() == "STOP") {
    list_.setPlaying(st_.StartPlayFile, true);
    list_.scrollTo(st_.StartPlayFile);
    return;
  }
  setLed(kLoading, 90);
  list_.setPlaying(st_.StartPlayFile, true);
  list_.scrollTo(st_.StartPlayFile);
  view_.setBallTag(kBallTagMove);
  // Playing: the old run is stopped and the new item is played within this one sequence.
  stopAction(s);
  playWithHover(s);
}

// --- Eject, Open --------------------------------------------------------------------------

void Transport::Eject() {
  // Unlike Play, an Eject while busy is dropped rather than queued, because run returns false.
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
  // The steps run in order: stop (for Open only), WAV picture armed, source switched, kept list
  // restored, and the file box last.
  if (stopFirst) stopAction(s);
  s.step("WAV armed", [this] { wavDown(); });
  s.expand("SwitchSource WAV", [this](RunSequence& sub) { SwitchSource("WAV", sub); });
  restoreWavList(s);
  s.step("OpenWaveFiles", [this] {
    ResetSpeedKnob();
    OpenWaveFiles();
  });
}

}  // namespace orbi
