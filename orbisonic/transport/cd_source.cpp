// The CD source: choosing and leaving it, the CD's branches of the
// transport, the listing of the disc's tracks, the CD panel's tick and the
// import of a CD play list. The CD plays into the CD line and the live run
// captures it, so a CD run is a live run (PrepareLiveChain, StartLiveChain).
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>
#include <cmath>
#include <regex>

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
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/skin_picture.h"

namespace orbi {

using namespace proto;

namespace {

constexpr const char* kNoCd = "         NO CD ";
constexpr const char* kNoDrive = "No CD drive was found. Put a disc in a drive, or name a drive or a disc image (.cue) "
                                 "in ORBISONIC_CD_DEVICE.";

// A track number right-aligned in two characters.
std::string two(int n) { return n < 10 ? " " + std::to_string(n) : std::to_string(n); }

std::string trimBlanks(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

CD_Player& Transport::cdPlayer() {
  if (!cd_) cd_ = std::make_unique<CD_Player>(*this);
  return *cd_;
}

// --- CdPlayerView -----------------------------------------------------------------------

void Transport::setCdLedText(const std::string& text) { w_.lblLogo_->setText(QString::fromStdString(text)); }

void Transport::clearCdProgress() { w_.timer_->reset(); }

void Transport::ActiveCd() {
  // The tray closes inside a transport action: choose the CD once it ends.
  whenIdle([this] {
    cdDown();
    cdUp();
  });
}

void Transport::showCdError(const std::string& text) { report(text); }

void Transport::enableCdPanelTimer() {
  w_.cdPanelTimer_.setInterval(1000);
  w_.cdPanelTimer_.start();
}

// --- The CD button -----------------------------------------------------------------------

void Transport::cdDown() {
  pic("ImgCD")->hide();
  w_.listparts_->setAcceptDrops(false);
}

void Transport::cdUp() {
  run("CD source", [this](RunSequence& s) {
    if (playTag() == "PLAY") stopAction(s);
    s.step("CD chosen", [this] {
      tmrPouse_.start();
      w_.setBallTag(kBallTagNotMove);
      CdSourceOn = true;
      w_.lblLogo_->move(90 / kTwipsPerPixel, w_.lblLogo_->y());
    });
    s.expand("SwitchSource CD", [this](RunSequence& sub) { SwitchSource("CD", sub); });
    s.step("ResetAndAddSourceItems", [this] {
      list_.resetSettings();
      listCdTracks();
    });
    startCdRun(s);
  });
}

void Transport::startCdRun(RunSequence& s, bool panelTimer) {
  PrepareLiveChain(s);
  s.step("ResetSpeedKnob", [this] {
    ResetSpeedKnob();
    RouteMixer("CD");
  });
  s.expand("Initialize the CD", [this, panelTimer](RunSequence& sub) {
    if (!cdPlayer().Initialize()) {
      // No drive: say so and leave the CD source; the program goes on.
      report("Orbisonic", kNoDrive, BoxIcon::Exclamation);
      CdOff(sub);
      return;
    }
    if (panelTimer) enableCdPanelTimer();
    StartLiveChain(sub);
    sub.step("eject tip", [this] { pic("ImgEjectMv")->setToolTip(QStringLiteral("Eject")); });
  });
}

void Transport::cdOnPress() {
  run("CD off", [this](RunSequence& s) { CdOff(s); });
}

void Transport::CdOff(RunSequence& s) {
  s.step("CdOff", [this] { w_.movement_->ResetMovement(); });
  s.expand("stop", [this](RunSequence& sub) {
    // The CD's Stop without its live restart: this run ends right after.
    if (playTag() != "PLAY") return;
    swap("ImgPlayW", "ImgPlayMv");
    swap("ImgStopW", "ImgStopMv");
    cdStop(sub, false);
  });
  s.step("CD button", [this] {
    w_.image2_->setCursor(Qt::ArrowCursor);
    CdSourceOn = false;
    CdPlaying = false;
    pic("ImgCD")->show();
    w_.disableCdPanelTimer();
    if (cd_) cd_->Terminate();
  });
  StopChain(s);
  s.step("CD gone", [this] {
    clearLed();
    pic("ImgEjectMv")->setToolTip(QStringLiteral("Open Files"));
    UnrouteMixer();
  });
  ClearPlayList(s);
  s.step("StartPlayFile", [this] { StartPlayFile = 1; });
}

void Transport::RestartLiveChain(RunSequence& s) {
  StopChain(s);
  s.waitMs("workers end", 2000);
  s.step("delete the exchange files", [this] { deleteExchangeFiles(true); });
  s.waitMs("files gone", 10);
  StartLiveChain(s);
  s.step("ResetSpeedKnob", [this] { ResetSpeedKnob(); });
}

// --- The tracks of the disc ----------------------------------------------------------------

void Transport::listCdTracks() {
  list_.clear();
  clearLed();
  SavedPlayFile = 0;
  StartPlayFile = 0;
  CD_Player& cd = cdPlayer();
  if (cd.send("open cdaudio alias cd", nullptr, 0) == 0) {
    char reply[65] = {};
    cd.send("info cd identity", reply, 64);
    const std::string identity = TrimAtNull(std::string_view(reply, sizeof reply));
    w_.listparts_->setProperty("tag", QString::fromStdString(identity));
    std::fill(std::begin(reply), std::end(reply), '\0');
    cd.send("status cd number of tracks", reply, 64);
    const int tracks = static_cast<int>(std::lround(std::strtod(TrimAtNull({reply, sizeof reply}).c_str(), nullptr)));
    cd.send("set cd time format hms", nullptr, 0);
    for (int t = 1; t <= tracks && t <= 99; ++t) {
      std::fill(std::begin(reply), std::end(reply), '\0');
      cd.send("status cd length track " + std::to_string(t), reply, 64);
      const std::string len = trimBlanks(TrimAtNull({reply, sizeof reply}));
      std::string time = "00:" + len.substr(0, 2) + ":" + (len.size() > 3 ? len.substr(3, 2) : std::string());
      PartRow row = PartRow::newItem("CD <" + identity + "> " + two(t));
      list_.addItem("Track" + two(t), time, std::move(row));
      list_.scrollTo(1);
    }
    cd.send("close cd", nullptr, 0);
  }
  list_.selectFirstIfNone();
  if (list_.count() > 0) w_.listparts_->setFocus();
  PickCurrentItem();
}

// --- The transport with the CD -------------------------------------------------------------

void Transport::cdPlay(RunSequence& s) {
  s.step("CD Play", [this] {
    if (engine_) engine_->PauseDatFile();
    w_.movement_->ResetMovement();
    CD_Player& cd = cdPlayer();
    cd.StopCD();
    enableCdPanelTimer();
    CdPlaying = true;
    if (w_.ballTag() == kBallTagNotMove) w_.movement_->chooseTrack(0);
    pickItem();
    const int n = list_.count();
    if (StartPlayFile <= n) {
      cd.PlayTrack(StartPlayFile);
      if (StartPlayFile > 1) list_.setPlaying(StartPlayFile - 1, false);
      if (!ItemHasDefaultSettings()) ApplyItemSettings(StartPlayFile);
      list_.setPlaying(StartPlayFile, true);
      StartPlayFile = static_cast<std::int16_t>(n > 0 ? StartPlayFile % n + 1 : 1);
    }
    cd.PlayCD();
    if (engine_) engine_->PlayDatFile();
    pic("ImgPlayW")->setProperty("tag", QStringLiteral("PLAY"));
    enableCdPanelTimer();
  });
}

void Transport::cdStop(RunSequence& s, bool restart) {
  s.step("CD Stop", [this] {
    pic("ImgPlayW")->setProperty("tag", QStringLiteral("STOP"));
    if (engine_) {
      engine_->DatVolume(-10000);
      engine_->PauseDatFile();
    }
    cdPlayer().StopCD();
  });
  if (restart) RestartLiveChain(s);
  s.step("CD Stop tail", [this] {
    ClearMeters();
    CdPlaying = false;
    PauseBlinkOn = false;
    w_.movement_->setManualMode(false);
    tmrPouse_.stop();
    pic("ImgLogoKelvane")->show();
    const int green = list_.firstNotIdle();
    StartPlayFile = static_cast<std::int16_t>(green > 0 ? green : 1);
    if (w_.ballTag() == kBallTagNotMove) {
      w_.movement_->chooseTrack(0);
      w_.movement_->chooseDimension(0);
      w_.setBallShown(true);
    }
  });
}

void Transport::cdNext(RunSequence& s, bool next) {
  enableCdPanelTimer();
  CD_Player& cd = cdPlayer();
  if (next) cd.ForwardTrack();
  else cd.BackTrack();
  for (int i = 1; i <= list_.count(); ++i) list_.setPlaying(i, false);
  StartPlayFile = static_cast<std::int16_t>(cd.Track != 0 ? cd.Track : 1);
  if (playTag() == "STOP") {
    list_.setPlaying(StartPlayFile, true);
    list_.scrollTo(StartPlayFile);
    if (!ItemHasDefaultSettings()) ApplyItemSettings(StartPlayFile);
    return;
  }
  // The live run is torn down before the track plays.
  s.step("tear down", [this] {
    FilePlaybackActive = false;
    StopDatFile();
    writeKey(kPlay, kOff);
    writeKey(kMode, kOff);
    writeKey(kCheackPause, kFalse);
  });
  s.waitMs("workers end", 2000);
  s.step("delete the exchange files", [this] {
    deleteExchangeFiles(true);
    setLed("          Loading . . .", 90);
    list_.setPlaying(StartPlayFile, true);
    list_.scrollTo(StartPlayFile);
    w_.setBallTag(kBallTagMove);
  });
  stopAction(s);
  s.step("item settings", [this] {
    if (!ItemHasDefaultSettings()) ApplyItemSettings(StartPlayFile);
  });
  playWithHover(s);
}

void Transport::cdEject(RunSequence& s) {
  if (FilePlaybackActive) SwitchSource("ALL", s);
  s.expand("tray", [this](RunSequence& sub) {
    if (DoorOpen) {
      sub.step("close the tray", [this] {
        swap("ImgPlayW", "ImgPlayMv");
        CdPlaying = false;
        DoorOpen = false;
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
      swap("ImgPlayW", "ImgPlayMv");
      CdPlaying = false;
      DoorOpen = true;
    });
    ClearPlayList(sub);
  });
}

void Transport::FastForwardClick() {
  if (CdSourceOn && !busy()) cdPlayer().FastForward();
}

void Transport::RewindClick() {
  if (CdSourceOn && !busy()) cdPlayer().Rewind();
}

// --- The CD panel ---------------------------------------------------------------------------

void Transport::tickCdPanel() {
  if (busy() || !CdSourceOn) return;
  CD_Player& cd = cdPlayer();
  cd.Update();
  if (cd.IsNextTrack) {
    if (LoopOn) {
      // Stop makes the green (ended) item current again.
      run("CD repeat", [this](RunSequence& s) {
        stopAction(s);
        playWithHover(s);
      });
      return;
    }
    if (list_.count() > 1) {
      StartPlayFile = cd.Track;
      if (!ItemHasDefaultSettings()) ApplyItemSettings(StartPlayFile);
      for (int i = 1; i <= list_.count(); ++i) list_.setPlaying(i, false);
      list_.setPlaying(StartPlayFile, true);
      list_.scrollTo(StartPlayFile);
    }
  }
  if (!cd.IsCDinside) {
    setLed(kNoCd, 90);
    // A tray opened with the eject button waits for the next press to
    // close it; any other missing disc ends the CD source.
    if (DoorOpen) return;
    w_.cdPanelTimer_.stop();
    run("no CD", [this](RunSequence& s) {
      CdOff(s);
      s.step("NO CD", [this] { setLed(kNoCd, 90); });
    });
    return;
  }
  pic("ImgPlayMv")->setEnabled(true);
  const int track = StartPlayFile == 1 ? list_.count() : StartPlayFile - 1;
  char reply[65] = {};
  cd.send("status cd length track " + std::to_string(track), reply, 64);
  const std::string len = TrimAtNull({reply, sizeof reply});
  // A reply that is not a time leaves the meter as it is.
  static const std::regex time(R"(^\d{1,3}:\d\d.*)");
  if (!std::regex_match(len, time)) return;
  const auto colon = len.find(':');
  const long length = std::stol(len.substr(0, colon)) * 60 + std::stol(len.substr(colon + 1, 2));
  const long played = cd.Min * 60L + cd.Sec;
  if (length == 0) return;
  const long percent = std::lround(double(played) / double(length) * 100.0);
  w_.timer_->SetLevel(double(percent));
  w_.timer_->setToolTip(QString::number(percent) + QLatin1Char('%'));
}

// --- A CD play list --------------------------------------------------------------------------

void Transport::importCd(RunSequence& s, std::shared_ptr<std::vector<phx::Record>> records) {
  s.step("CD armed", [this] {
    cdDown();
    CdSourceOn = true;
    WavSourceOn = false;
  });
  WavOff(s);
  s.expand("SwitchSource CD", [this](RunSequence& sub) { SwitchSource("CD", sub); });
  // The panel timer waits for Play.
  startCdRun(s, false);
  s.expand("rebuild the CD list", [this, records](RunSequence& sub) {
    if (!CdSourceOn) return;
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
    char reply[65] = {};
    cdPlayer().send("info cd identity", reply, 64);
    const std::string first = list_.row(1).SourceText;
    const auto lt = first.rfind('<');
    const auto gt = first.find('>');
    const std::string wanted = lt != std::string::npos && gt != std::string::npos && gt > lt
                                   ? first.substr(lt + 1, gt - lt - 1)
                                   : std::string();
    if (wanted == TrimAtNull({reply, sizeof reply})) return;
    report("Orbisonic", "The correct cd is not in the drive", BoxIcon::Exclamation);
    SwitchSource("CD", sub);
    StopChain(sub);
    ClearPlayList(sub);
  });
}

}  // namespace orbi
