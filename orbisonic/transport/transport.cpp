// The transport: the run of a sequence, Play and Stop.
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
#include "orbisonic/transport/item_controls.h"

namespace orbi {

using namespace proto;

namespace {
constexpr const char* kLoading = "          Loading . . .";
}

Transport::Transport(TransportView& view, EngineView& engineView, SharedSettings& store, PlayList& list,
                     SoundKnobs& knobs, ItemControls& controls, MovementDriver& movement, QObject* parent)
    : QObject(parent),
      view_(view),
      engineView_(engineView),
      store_(store),
      list_(list),
      knobs_(knobs),
      controls_(controls),
      movement_(movement) {
  tmrLogo_.setObjectName(QStringLiteral("TmrLogo"));
  tmrLogo_.setInterval(450);
  connect(&tmrLogo_, &QTimer::timeout, this, &Transport::tickLogo);
  tmrPouse_.setObjectName(QStringLiteral("TmrPouse"));
  tmrPouse_.setInterval(500);
  connect(&tmrPouse_, &QTimer::timeout, this, &Transport::tickPauseBlink);
  cdPanelTimer_.setObjectName(QStringLiteral("TimerUdateCDPlayer"));
  connect(&cdPanelTimer_, &QTimer::timeout, this, &Transport::tickCdPanel);
  chooser_ = [this] { return view_.chooseWaveFiles(); };
  phxChooser_ = [this](bool save) { return view_.choosePlayListFile(save); };
}

Transport::~Transport() {
  if (seq_) seq_->cancel();
  if (engine_) movement_.releaseEngine();
  while (hourglass_ > 0) setHourglass(false);
}

void Transport::swap(Picture shown, Picture hidden) {
  show(shown);
  hide(hidden);
}

void Transport::setHourglass(bool on) {
  if (on) {
    ++hourglass_;
    view_.showBusy(true);
  } else if (hourglass_ > 0) {
    --hourglass_;
    view_.showBusy(false);
  }
}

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
      st_.FilePlaybackActive = false;
      tmrLogo_.stop();
      setPlayTag("STOP");
      swap(Picture::PlayIdle, Picture::PlayHot);
      swap(Picture::StopIdle, Picture::StopHot);
      movement_.ResetMovement();
      clearLed();
      report("Orbisonic", why.toStdString(), BoxIcon::Exclamation);
    }
    emit sequenceEnded(ok, why);
  });
  setHourglass(true);
  seq_->start();
  return true;
}

void Transport::ClearMeters() { view_.clearMeters(); }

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
  if (st_.StartPlayFile > 0) st_.SavedPlayFile = st_.StartPlayFile;
  PickCurrentItem();
  if (st_.SavedPlayFile > 0) st_.StartPlayFile = st_.SavedPlayFile;
}

void Transport::playAction(RunSequence& s) {
  if (st_.RunPaused || playTag() == "PLAY" || !(st_.WavSourceOn || st_.CdSourceOn || st_.MicSourceOn || st_.LineSourceOn)) return;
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
  const PrepareResult prepared = ChangeFormatFileCore(st_.SourceFilePath, st_.SourceSampleRate, [](bool busy) {
    if (busy) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  if (!prepared.accepted || !prepared.split) {
    refusedFile();
    return;
  }
  ClearMeters();
  swap(Picture::PlayHot, Picture::PlayIdle);

  // The title: the file's name without its folder and extension.
  const std::string file = st_.SourceFilePath.substr(st_.SourceFilePath.rfind('/') + 1);
  st_.LogoName = file.size() > 4 ? file.substr(0, file.size() - 4) : std::string();
  for (char& c : st_.LogoName)
    if (c == '_') c = ' ';
  tmrLogo_.start();
  const std::string text = "* " + st_.LogoName + " * ";
  st_.LogoLength = static_cast<int>(QString::fromStdString(text).size());
  if (st_.LogoLength < 31) {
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

// --- Stop -----------------------------------------------------------------------------

void Transport::Stop() {
  run("Stop", [this](RunSequence& s) { stopAction(s); });
}

void Transport::stopAction(RunSequence& s) {
  s.expand("Stop", [this](RunSequence& sub) {
    swap(Picture::PlayIdle, Picture::PlayHot);
    swap(Picture::StopIdle, Picture::StopHot);
    if (st_.CdSourceOn) {
      cdStop(sub);
      return;
    }
    setPlayTag("STOP");
    StopDatFile();
    StopChain(sub);
    sub.step("Stop tail", [this] {
      hide(Picture::StopHot);
      view_.resetRoomCursor();
      movement_.ResetMovement();
      tmrLogo_.stop();
      if (st_.PauseBlinkOn) {
        if (engine_) engine_->PauseDatFile();
        tmrPouse_.stop();
        view_.setLedVisible(true);
        show(Picture::LogoKelvane);
        st_.PauseBlinkOn = false;
      }
      movement_.ResetMovement();
      ClearMeters();
      controls_.setBoxesEnabled(false);
      const int green = list_.firstNotIdle();
      st_.StartPlayFile = static_cast<std::int16_t>(green > 0 ? green : 1);
      view_.showLogoPanel();
      if (view_.ballTag() == kBallTagNotMove) {
        movement_.chooseTrack(0);
        movement_.chooseDimension(0);
        view_.setBallShown(true);
      }
    });
  });
}

}  // namespace orbi
