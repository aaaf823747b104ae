// The transport: Play, Stop, Pause, Resume, Loop, Previous, Next, Eject and
// Open, the scrolling title with the end-of-run check, and the pause blink.
#include "orbisonic/transport/transport.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QStandardPaths>
#include <QTreeWidget>
#include <signal.h>
#include <sys/wait.h>

#include "common/media/prepare.h"
#include "common/posix.h"
#include "common/report.h"
#include "common/store/protocol.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/mixer/route_mixer.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/skin_picture.h"

namespace orbi {

using namespace proto;

namespace {
constexpr const char* kLoading = "          Loading . . .";
}

Transport::Transport(FrmHeadSound& window, SharedSettings& store, PlayList& list)
    : QObject(&window), w_(window), store_(store), list_(list) {
  tmrLogo_.setObjectName(QStringLiteral("TmrLogo"));
  tmrLogo_.setInterval(450);
  connect(&tmrLogo_, &QTimer::timeout, this, &Transport::tickLogo);
  tmrPouse_.setObjectName(QStringLiteral("TmrPouse"));
  tmrPouse_.setInterval(500);
  connect(&tmrPouse_, &QTimer::timeout, this, &Transport::tickPauseBlink);
  chooser_ = [this] {
    static bool first = true;
    QString start = QString::fromStdString(appPath("media"));
    if (!first || !QFileInfo::exists(start)) start = QString();
    first = false;
    const QStringList files = QFileDialog::getOpenFileNames(&w_, QStringLiteral("Open"), start,
                                                            QStringLiteral("wav files (*.wav)"));
    std::vector<std::string> out;
    for (const QString& f : files) out.push_back(f.toStdString());
    return out;
  };
}

Transport::~Transport() {
  if (seq_) seq_->cancel();
  if (engine_) w_.movement_->releaseEngine();
  while (hourglass_ > 0) setHourglass(false);
}

SkinPicture* Transport::pic(const char* name) const { return w_.pic(name); }

void Transport::swap(const char* show, const char* hide) {
  pic(show)->show();
  pic(hide)->hide();
}

void Transport::setHourglass(bool on) {
  if (on) {
    ++hourglass_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (hourglass_ > 0) {
    --hourglass_;
    QApplication::restoreOverrideCursor();
  }
}

std::string Transport::playTag() const { return pic("ImgPlayW")->property("tag").toString().toStdString(); }

bool Transport::busy() const { return seq_ && seq_->running(); }

bool Transport::run(const std::string& name, Build build) {
  if (busy()) return false;
  // The last sequence may be the one whose finished() runs this.
  if (seq_) seq_.release()->deleteLater();
  seq_ = std::make_unique<RunSequence>();
  seq_->expand(name, std::move(build));
  RunSequence* seq = seq_.get();
  connect(seq, &RunSequence::finished, this, [this, seq](bool ok, const QString& why) {
    setHourglass(false);
    if (!ok && seq == seq_.get()) {
      // The run did not start: the keys are idle, nothing plays, the window
      // goes on.
      writeKey(kMode, kOff);
      writeKey(kPlay, kOff);
      writeKey(kCheackPause, kFalse);
      StopDatFile();
      endWorkersAfterMargin();
      FilePlaybackActive = false;
      tmrLogo_.stop();
      pic("ImgPlayW")->setProperty("tag", QStringLiteral("STOP"));
      swap("ImgPlayW", "ImgPlayMv");
      swap("ImgStopW", "ImgStopMv");
      w_.movement_->ResetMovement();
      clearLed();
      report("Orbisonic", why.toStdString(), BoxIcon::Exclamation);
    }
    emit sequenceEnded(ok, why);
  });
  setHourglass(true);
  seq_->start();
  return true;
}

// --- Pointers and hover -------------------------------------------------------------

void Transport::UpdateTransportPointers() {
  const char* six[] = {"ImgBackTrk", "ImgFW", "ImgPouseW", "ImgLoopW", "ImgFF", "ImgRew"};
  for (int i = 0; i < 6; ++i) {
    bool hand = false;
    if (CdSourceOn) hand = true;
    else if (WavSourceOn) hand = i < 4;
    pic(six[i])->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
}

void Transport::playHover() {
  UpdateTransportPointers();
  if (RunPaused) return;
  if (CdSourceOn || list_.count() > 0) {
    pic("ImgPlayMv")->setCursor(Qt::PointingHandCursor);
    swap("ImgPlayMv", "ImgPlayW");
  } else {
    pic("ImgPlayMv")->setCursor(Qt::ArrowCursor);
  }
}

void Transport::stopHover() {
  UpdateTransportPointers();
  if (!SourceFilePath.empty() || CdSourceOn) {
    w_.setBallTag(kBallTagNotMove);
    pic("ImgStopMv")->setCursor(Qt::PointingHandCursor);
    swap("ImgStopMv", "ImgStopW");
  }
}

void Transport::playerHover() {
  if (!tmrPouse_.isActive()) swap("ImgPouseW", "ImgPouseMv");
  swap("ImgStopW", "ImgStopMv");
  for (const char* n : {"ImgEjectW", "ImgEjectMv"}) pic(n)->hide();
}

void Transport::ClearMeters() { w_.clearMeters(); }

// --- Play -----------------------------------------------------------------------------

void Transport::Play() {
  run("Play", [this](RunSequence& s) { playAction(s); });
}

void Transport::playWithHover(RunSequence& s) {
  s.expand("Play", [this](RunSequence& sub) {
    playHover();
    playAction(sub);
  });
}

void Transport::pickItem() {
  if (StartPlayFile > 0) SavedPlayFile = StartPlayFile;
  PickCurrentItem();
  if (SavedPlayFile > 0) StartPlayFile = SavedPlayFile;
}

void Transport::playAction(RunSequence& s) {
  if (RunPaused || playTag() == "PLAY" || !(WavSourceOn || CdSourceOn || MicSourceOn || LineSourceOn)) return;
  setLed(kLoading, 90);
  w_.cmbDim_->setEnabled(true);
  w_.cmbTrack_->setEnabled(true);
  w_.timer_->reset();
  swap("ImgPlayMv", "ImgPlayW");
  if (CdSourceOn) {
    cdPlay(s);
    return;
  }

  pickItem();
  if (StartPlayFile == 0) {
    // Nothing to play: leave the transport as it was.
    swap("ImgPlayW", "ImgPlayMv");
    clearLed();
    return;
  }
  if (StartPlayFile <= list_.count()) {
    SourceFilePath = list_.path(StartPlayFile);
    if (!ItemHasDefaultSettings()) ApplyItemSettings(StartPlayFile);
    list_.setPlaying(StartPlayFile, true);
  }
  if (SourceFilePath.empty()) {
    report("Select file");
    StopDatFile();
    return;
  }
  const PrepareResult prepared = ChangeFormatFileCore(SourceFilePath, SourceSampleRate, [](bool busy) {
    if (busy) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  if (!prepared.accepted || !prepared.split) {
    refusedFile();
    return;
  }
  ClearMeters();
  swap("ImgPlayMv", "ImgPlayW");

  // The title: the file's name without its folder and extension.
  const std::string file = SourceFilePath.substr(SourceFilePath.rfind('/') + 1);
  LogoName = file.size() > 4 ? file.substr(0, file.size() - 4) : std::string();
  for (char& c : LogoName)
    if (c == '_') c = ' ';
  tmrLogo_.start();
  const std::string text = "* " + LogoName + " * ";
  LogoLength = static_cast<int>(QString::fromStdString(text).size());
  if (LogoLength < 31) {
    setLed(text, static_cast<int>(((30 - LogoLength) / 2.0 + 1) * 135));
    w_.lblLogo_->setProperty("tag", QStringLiteral("STAND"));
  } else {
    setLed(text, 90);
    w_.lblLogo_->setProperty("tag", QStringLiteral("MOVE"));
  }
  pic("ImgLogoKelvane")->show();
  pic("ImgPlayMv")->hide();
  w_.movement_->ResetMeters();
  if (w_.cmbTrack_->currentText() == QLatin1String("Manual")) {
    w_.movement_->chooseTrack(w_.cmbTrack_->currentIndex());
    w_.movement_->setManualMode(true);
  }
  StartFileChain(s);
  s.step("PLAY", [this] { pic("ImgPlayW")->setProperty("tag", QStringLiteral("PLAY")); });
}

void Transport::refusedFile() {
  // The box has been shown: the previous file's channel files must not play
  // under this name. The item stays listed and current.
  tmrLogo_.stop();
  FilePlaybackActive = false;
  pic("ImgPlayW")->setProperty("tag", QStringLiteral("STOP"));
  swap("ImgPlayW", "ImgPlayMv");
  clearLed();
}

// --- Stop -----------------------------------------------------------------------------

void Transport::Stop() {
  run("Stop", [this](RunSequence& s) { stopAction(s); });
}

void Transport::stopAction(RunSequence& s) {
  s.expand("Stop", [this](RunSequence& sub) {
    swap("ImgPlayW", "ImgPlayMv");
    swap("ImgStopW", "ImgStopMv");
    if (CdSourceOn) {
      cdStop(sub);
      return;
    }
    pic("ImgPlayW")->setProperty("tag", QStringLiteral("STOP"));
    StopDatFile();
    StopChain(sub);
    sub.step("Stop tail", [this] {
      pic("ImgStopMv")->hide();
      w_.image2_->setCursor(Qt::ArrowCursor);
      w_.movement_->ResetMovement();
      tmrLogo_.stop();
      if (PauseBlinkOn) {
        if (engine_) engine_->PauseDatFile();
        tmrPouse_.stop();
        w_.lblLogo_->show();
        pic("ImgLogoKelvane")->show();
        PauseBlinkOn = false;
      }
      w_.movement_->ResetMovement();
      ClearMeters();
      w_.cmbDim_->setEnabled(false);
      w_.cmbTrack_->setEnabled(false);
      const int green = list_.firstNotIdle();
      StartPlayFile = static_cast<std::int16_t>(green > 0 ? green : 1);
      w_.frmKelvane_->show();
      if (w_.ballTag() == kBallTagNotMove) {
        w_.movement_->chooseTrack(0);
        w_.movement_->chooseDimension(0);
        w_.setBallShown(true);
      }
    });
  });
}

// --- Pause, Resume, Loop ----------------------------------------------------------------

void Transport::Pause() {
  if (busy()) return;
  UpdateTransportPointers();
  if (CdSourceOn) {
    RunPaused = true;
    if (engine_) engine_->PauseDatFile();
    cdPlayer().Pause();
  } else if (WavSourceOn) {
    RunPaused = true;
    writeKey(kCheackPause, kTrue);
    if (engine_) engine_->PauseDatFile();
  } else {
    return;
  }
  swap("ImgPouseMv", "ImgPouseW");
  PauseBlinkOn = true;
  tmrPouse_.start();
}

void Transport::Resume() {
  if (busy()) return;
  if (CdSourceOn) {
    if (engine_) engine_->PlayDatFile();
    enableCdPanelTimer();
    cdPlayer().PlayCD();
    tmrPouse_.stop();
    swap("ImgPouseW", "ImgPouseMv");
    RunPaused = false;
    w_.lblLogo_->show();
    return;
  }
  if (!WavSourceOn) return;
  writeKey(kCheackPause, kFalse);
  if (engine_) engine_->PlayDatFile();
  PauseBlinkOn = false;
  tmrPouse_.stop();
  RunPaused = false;
  swap("ImgPouseW", "ImgPouseMv");
  w_.lblLogo_->show();
}

void Transport::loopClick(bool on) {
  if (busy()) return;
  if (on) {
    if (MicSourceOn || LineSourceOn) return;
    LoopOn = true;
    swap("ImgLoopMv", "ImgLoopW");
  } else {
    LoopOn = false;
    swap("ImgLoopW", "ImgLoopMv");
  }
}

void Transport::tickPauseBlink() {
  if (PauseBlinkOn) w_.lblLogo_->setVisible(!w_.lblLogo_->isVisible());
}

// --- Previous, Next ---------------------------------------------------------------------

void Transport::Previous() {
  run("Previous", [this](RunSequence& s) { nextAction(s, false); });
}

void Transport::Next() {
  run("Next", [this](RunSequence& s) { nextAction(s, true); });
}

void Transport::nextAction(RunSequence& s, bool next) {
  if (CdSourceOn) {
    cdNext(s, next);
    return;
  }
  if (!WavSourceOn) return;
  const int n = list_.count();
  if (next) {
    if (n == 0) return;
    if (StartPlayFile == 0) StartPlayFile = 1;
    StartPlayFile = static_cast<std::int16_t>(StartPlayFile % n + 1);
  } else {
    if (StartPlayFile == 0) StartPlayFile = 1;
    StartPlayFile = static_cast<std::int16_t>(StartPlayFile == 1 ? n : StartPlayFile - 1);
  }
  list_.whitenUpToSecondSelected();
  if (!next) {
    if (n == 0) return;
    list_.setPlaying(StartPlayFile, true);
    list_.scrollTo(StartPlayFile);
  }
  if (playTag() == "STOP") {
    list_.setPlaying(StartPlayFile, true);
    list_.scrollTo(StartPlayFile);
    return;
  }
  setLed(kLoading, 90);
  list_.setPlaying(StartPlayFile, true);
  list_.scrollTo(StartPlayFile);
  w_.setBallTag(kBallTagMove);
  stopAction(s);
  playWithHover(s);
}

// --- Eject, Open --------------------------------------------------------------------------

void Transport::Eject() {
  run("Eject", [this](RunSequence& s) {
    if (CdSourceOn) {
      cdEject(s);
      return;
    }
    if (FilePlaybackActive) SwitchSource("ALL", s);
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

// --- The end-of-run check and the scrolling title ------------------------------------------

void Transport::tickLogo() {
  if (busy()) return;
  const std::string mode = store_.read(kAppKelvane, kSecPhonoplex, kMode, kOn);
  if (mode != kOn) {
    // The run has ended (Tempowarp used up its input) or was stopped.
    run("end of run", [this](RunSequence& s) {
      StopDatFile();
      s.waitMs("playback settles", 700);
      s.expand("repeat, next or stop", [this](RunSequence& sub) {
        if (SourceFilePath.empty()) {
          tmrLogo_.stop();
          return;
        }
        if (LoopOn) {
          StartPlayFile = static_cast<std::int16_t>(StartPlayFile - 1);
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
    return;
  }
  endOfRunTail();
}

void Transport::endOfRunTail() {
  if (WavSourceOn) {
    // One place to the left; the text is not rotated.
    QString t = w_.lblLogo_->text().mid(1) + QLatin1Char(' ');
    w_.lblLogo_->setText(t.left(LogoLength).leftJustified(LogoLength, QLatin1Char(' ')));
  }
  if (FilePlaybackActive) return;
  w_.movement_->ResetMovement();
  ClearMeters();
  tmrLogo_.stop();
  w_.setBallShown(false);
  w_.image2_->setCursor(Qt::ArrowCursor);
  swap("ImgStopW", "ImgStopMv");
  swap("ImgPlayW", "ImgPlayMv");
  LogoLength = static_cast<int>(w_.lblLogo_->text().size());
}

// --- Close --------------------------------------------------------------------------------

void Transport::stopForClose() {
  if (seq_) seq_->cancel();
  tmrLogo_.stop();
  tmrPouse_.stop();
  if (RunPaused) writeKey(kCheackPause, kFalse);
  RunPaused = false;
  FilePlaybackActive = false;
  StopDatFile();
  writeKey(kPlay, kOff);
  writeKey(kMode, kOff);
  const bool live = MicSourceOn || LineSourceOn || CdSourceOn;
  if (engine_) {
    // The window is going: wait (bounded) for the workers here.
    engine_->endWorkersNow(2000);
    w_.movement_->releaseEngine();
    engine_.reset();
  }
  if (live) {
    deleteExchangeFiles(true);
    UnrouteMixer();
  }
}

}  // namespace orbi
