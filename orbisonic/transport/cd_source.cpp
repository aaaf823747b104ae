// The CD source: choosing and leaving it, the CD's branches of the
// transport, the listing of the disc's tracks, the CD panel's tick and the
// import of a CD play list. The CD plays into the CD line and the live run
// captures it, so a CD run is a live run (PrepareLiveChain, StartLiveChain).
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/playlist/phx.h"
#include "common/report.h"
#include "common/store/protocol.h"
#include "orbisonic/cd/cd_player.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/mixer/route_mixer.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/item_controls.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

using namespace proto;

namespace {

constexpr const char* kNoCd = "         NO CD ";
constexpr const char* kNoDrive = "No CD drive was found. Put a disc in a drive, or name a drive or a disc image (.cue) "
                                 "in ORBISONIC_CD_DEVICE.";

// A track number right-aligned in two characters.
std::string two(int n) { return n < 10 ? " " + std::to_string(n) : std::to_string(n); }

// The list's "Time" of a track: "00:mm:ss".
std::string listTime(const std::optional<CdTrackLength>& length) {
  char text[32];
  std::snprintf(text, sizeof text, "00:%02d:%02d", length ? length->minutes : 0, length ? length->seconds : 0);
  return text;
}

}  // namespace

CD_Player& Transport::cdPlayer() {
  if (!cd_) cd_ = std::make_unique<CD_Player>(*this);
  return *cd_;
}

// --- CdPlayerView -----------------------------------------------------------------------

void Transport::setCdLedText(const std::string& text) { view_.setLedText(text); }

void Transport::clearCdProgress() { view_.resetProgress(); }

void Transport::ActiveCd() {
  // The tray closes inside a transport action: choose the CD once it ends.
  whenIdle([this] {
    cdDown();
    cdUp();
  });
}

void Transport::showCdError(const std::string& text) { report(text); }

void Transport::enableCdPanelTimer() {
  cdPanelTimer_.setInterval(1000);
  cdPanelTimer_.start();
}

void Transport::disableCdPanelTimer() {
  cdPanelTimer_.setInterval(0);
  cdPanelTimer_.stop();
}

// --- The CD button -----------------------------------------------------------------------

void Transport::cdDown() {
  hide(Picture::CdButton);
  view_.setListAcceptsDrops(false);
}

void Transport::cdUp() {
  const bool started = run("CD source", [this](RunSequence& s) {
    if (playTag() == "PLAY") stopAction(s);
    s.step("CD chosen", [this] {
      tmrPouse_.start();
      view_.setBallTag(kBallTagNotMove);
      st_.CdSourceOn = true;
      view_.setLedLeft(90);
    });
    s.expand("SwitchSource CD", [this](RunSequence& sub) { SwitchSource("CD", sub); });
    s.step("ResetAndAddSourceItems", [this] {
      list_.resetSettings();
      listCdTracks();
    });
    startCdRun(s);
  });
  if (!started) refuseSource(Picture::CdButton);
}

void Transport::startCdRun(RunSequence& s, bool panelTimer) {
  PrepareLiveChain(s);
  s.step("ResetSpeedKnob", [this] { ResetSpeedKnob(); });
  s.expand("Initialize the CD", [this, panelTimer](RunSequence& sub) {
    if (!cdPlayer().Initialize()) {
      // No drive: say so and leave the CD source; the program goes on.
      const std::string problem = cdPlayer().driveProblem();
      report("Orbisonic", problem.empty() ? kNoDrive : std::string(kNoDrive) + "\n" + problem, BoxIcon::Exclamation);
      CdOff(sub);
      return;
    }
    // The open device has made the CD line: only now can it be routed.
    RouteMixer("CD");
    if (panelTimer) enableCdPanelTimer();
    StartLiveChain(sub);
    sub.step("eject tip", [this] { view_.setPictureToolTip(Picture::EjectHot, "Eject"); });
  });
}

void Transport::cdOnPress() {
  run("CD off", [this](RunSequence& s) { CdOff(s); });
}

void Transport::CdOff(RunSequence& s) {
  s.step("CdOff", [this] { movement_.ResetMovement(); });
  s.expand("stop", [this](RunSequence& sub) {
    // The CD's Stop without its live restart: this run ends right after.
    if (playTag() != "PLAY") return;
    swap(Picture::PlayIdle, Picture::PlayHot);
    swap(Picture::StopIdle, Picture::StopHot);
    cdStop(sub, false);
  });
  s.step("CD button", [this] {
    view_.resetRoomCursor();
    st_.CdSourceOn = false;
    st_.CdPlaying = false;
    show(Picture::CdButton);
    disableCdPanelTimer();
    if (cd_) cd_->Terminate();
  });
  StopChain(s);
  s.step("CD gone", [this] {
    clearLed();
    view_.setPictureToolTip(Picture::EjectHot, "Open Files");
    UnrouteMixer();
  });
  ClearPlayList(s);
  s.step("StartPlayFile", [this] { st_.StartPlayFile = 1; });
}

void Transport::RestartLiveChain(RunSequence& s) {
  StopChain(s);
  waitWorkersGone(s, "workers end", 2000);
  s.step("delete the exchange files", [this] { deleteExchangeFiles(true); });
  waitFilesGone(s, "files gone", 10);
  StartLiveChain(s);
  s.step("ResetSpeedKnob", [this] { ResetSpeedKnob(); });
}

// --- The tracks of the disc ----------------------------------------------------------------

void Transport::listCdTracks() {
  list_.clear();
  clearLed();
  st_.SavedPlayFile = 0;
  st_.StartPlayFile = 0;
  if (const std::optional<CdDiscListing> disc = cdPlayer().listDisc()) {
    st_.CdIdentity = disc->identity;
    int t = 0;
    for (const std::optional<CdTrackLength>& length : disc->tracks) {
      ++t;
      PartRow row = PartRow::newItem("CD <" + disc->identity + "> " + two(t));
      list_.addItem("Track" + two(t), listTime(length), std::move(row));
      list_.scrollTo(1);
    }
  }
  list_.selectFirstIfNone();
  if (list_.count() > 0) view_.focusList();
  PickCurrentItem();
}

// --- The transport with the CD -------------------------------------------------------------

void Transport::cdPlay(RunSequence& s) {
  s.step("CD Play", [this] {
    if (engine_) engine_->PauseDatFile();
    movement_.ResetMovement();
    CD_Player& cd = cdPlayer();
    cd.StopCD();
    enableCdPanelTimer();
    st_.CdPlaying = true;
    if (view_.ballTag() == kBallTagNotMove) movement_.chooseTrack(0);
    pickItem();
    const int n = list_.count();
    if (st_.StartPlayFile <= n) {
      cd.PlayTrack(st_.StartPlayFile);
      if (st_.StartPlayFile > 1) list_.setPlaying(st_.StartPlayFile - 1, false);
      if (!ItemHasDefaultSettings()) ApplyItemSettings(st_.StartPlayFile);
      list_.setPlaying(st_.StartPlayFile, true);
      st_.StartPlayFile = static_cast<std::int16_t>(n > 0 ? st_.StartPlayFile % n + 1 : 1);
    }
    cd.PlayCD();
    if (engine_) engine_->PlayDatFile();
    setPlayTag("PLAY");
    enableCdPanelTimer();
  });
}

void Transport::cdStop(RunSequence& s, bool restart) {
  s.step("CD Stop", [this] {
    setPlayTag("STOP");
    if (engine_) {
      engine_->DatVolume(-10000);
      engine_->PauseDatFile();
    }
    cdPlayer().StopCD();
  });
  if (restart) RestartLiveChain(s);
  s.step("CD Stop tail", [this] {
    ClearMeters();
    st_.CdPlaying = false;
    st_.PauseBlinkOn = false;
    movement_.setManualMode(false);
    tmrPouse_.stop();
    show(Picture::LogoKelvane);
    const int green = list_.firstNotIdle();
    st_.StartPlayFile = static_cast<std::int16_t>(green > 0 ? green : 1);
    if (view_.ballTag() == kBallTagNotMove) {
      movement_.chooseTrack(0);
      movement_.chooseDimension(0);
      view_.setBallShown(true);
    }
  });
}

void Transport::cdNext(RunSequence& s, bool next) {
  // No tracks listed (the tray was opened): nothing to move to.
  if (list_.count() == 0) return;
  enableCdPanelTimer();
  CD_Player& cd = cdPlayer();
  if (next) cd.ForwardTrack();
  else cd.BackTrack();
  for (int i = 1; i <= list_.count(); ++i) list_.setPlaying(i, false);
  st_.StartPlayFile = static_cast<std::int16_t>(cd.Track != 0 ? cd.Track : 1);
  if (playTag() == "STOP") {
    list_.setPlaying(st_.StartPlayFile, true);
    list_.scrollTo(st_.StartPlayFile);
    if (!ItemHasDefaultSettings()) ApplyItemSettings(st_.StartPlayFile);
    return;
  }
  // The drive plays the new track into the CD line at once and the live run
  // goes on recording it: nothing to restart.
  s.step("CD track", [this] {
    list_.setPlaying(st_.StartPlayFile, true);
    list_.scrollTo(st_.StartPlayFile);
    if (!ItemHasDefaultSettings()) ApplyItemSettings(st_.StartPlayFile);
  });
}

void Transport::cdEject(RunSequence& s) {
  if (st_.FilePlaybackActive) SwitchSource("ALL", s);
  s.expand("tray", [this](RunSequence& sub) {
    if (st_.DoorOpen) {
      sub.step("close the tray", [this] {
        swap(Picture::PlayIdle, Picture::PlayHot);
        st_.CdPlaying = false;
        st_.DoorOpen = false;
        cdPlayer().Close_door();
      });
      return;
    }
    StopChain(sub);
    sub.step("open the tray", [this] {
      CD_Player& cd = cdPlayer();
      cd.Pause();
      cd.StopCD();
      cd.Eject();
      swap(Picture::PlayIdle, Picture::PlayHot);
      st_.CdPlaying = false;
      st_.DoorOpen = true;
    });
    ClearPlayList(sub);
  });
}

void Transport::FastForwardClick() {
  if (st_.CdSourceOn && !busy()) cdPlayer().FastForward();
}

void Transport::RewindClick() {
  if (st_.CdSourceOn && !busy()) cdPlayer().Rewind();
}

// --- The CD panel ---------------------------------------------------------------------------

void Transport::tickCdPanel() {
  if (busy() || !st_.CdSourceOn) return;
  CD_Player& cd = cdPlayer();
  cd.Update();
  if (cd.IsNextTrack && cd.IsCDinside) {
    if (st_.LoopOn) {
      // Stop makes the green (ended) item current again.
      run("CD repeat", [this](RunSequence& s) {
        stopAction(s);
        playWithHover(s);
      });
      return;
    }
    if (list_.count() > 1) {
      st_.StartPlayFile = cd.Track;
      if (!ItemHasDefaultSettings()) ApplyItemSettings(st_.StartPlayFile);
      for (int i = 1; i <= list_.count(); ++i) list_.setPlaying(i, false);
      list_.setPlaying(st_.StartPlayFile, true);
      list_.scrollTo(st_.StartPlayFile);
    }
  }
  if (!cd.IsCDinside) {
    setLed(kNoCd, 90);
    // A tray opened with the eject button waits for the next press to
    // close it; any other missing disc ends the CD source.
    if (st_.DoorOpen) return;
    cdPanelTimer_.stop();
    run("no CD", [this](RunSequence& s) {
      CdOff(s);
      s.step("NO CD", [this] { setLed(kNoCd, 90); });
    });
    return;
  }
  view_.setPictureEnabled(Picture::PlayHot, true);
  // The track that sounds, wherever the list's next item points.
  const int track = cd.Track;
  // A reply that is not a time leaves the meter as it is.
  const std::optional<CdTrackLength> trackLength = cd.trackLength(track);
  if (!trackLength) return;
  const long length = trackLength->totalSeconds();
  const long played = cd.Min * 60L + cd.Sec;
  if (length == 0) return;
  const long percent = std::lround(double(played) / double(length) * 100.0);
  view_.setProgress(double(percent), std::to_string(percent) + "%");
}

// --- A CD play list --------------------------------------------------------------------------

void Transport::importCd(RunSequence& s, std::shared_ptr<std::vector<phx::Record>> records) {
  s.step("CD armed", [this] {
    cdDown();
    st_.CdSourceOn = true;
    st_.WavSourceOn = false;
  });
  WavOff(s);
  s.expand("SwitchSource CD", [this](RunSequence& sub) { SwitchSource("CD", sub); });
  // The panel timer waits for Play.
  startCdRun(s, false);
  s.expand("rebuild the CD list", [this, records](RunSequence& sub) {
    if (!st_.CdSourceOn) return;
    list_.clear();
    int n = 0;
    for (const phx::Record& r : *records) {
      const std::optional<phx::SplitText> parts = phx::splitText(r.text);
      if (!parts) break;
      // The whole text, time included, as it was stored.
      list_.addItem("Track" + std::to_string(++n), parts->time, phx::row(r, r.text));
    }
    importedListReady();
    // The disc in the drive must be the one the list was made from.
    const std::string first = list_.row(1).SourceText;
    const auto lt = first.rfind('<');
    const auto gt = first.find('>');
    const std::string wanted = lt != std::string::npos && gt != std::string::npos && gt > lt
                                   ? first.substr(lt + 1, gt - lt - 1)
                                   : std::string();
    if (wanted == cdPlayer().discIdentity()) return;
    report("Orbisonic", "The correct cd is not in the drive", BoxIcon::Exclamation);
    SwitchSource("CD", sub);
    StopChain(sub);
    ClearPlayList(sub);
  });
}

}  // namespace orbi
