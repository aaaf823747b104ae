// The sources and the run steps: which keys each step writes, how long it
// waits for the workers and which exchange files it deletes.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTreeWidget>

#include "common/media/wavread.h"
#include "common/report.h"
#include "common/store/protocol.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/controls/sound_knobs.h"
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

// --- Source buttons -------------------------------------------------------------

void Transport::wavDown() {
  pic("ImgWav")->hide();
  w_.listparts_->setAcceptDrops(true);
}

void Transport::wavUp() {
  run("WAV source", [this](RunSequence& s) {
    if (playTag() == "PLAY") stopAction(s);
    s.expand("SwitchSource WAV", [this](RunSequence& sub) { SwitchSource("WAV", sub); });
    s.expand("ClearPlayList", [this](RunSequence& sub) { ClearPlayList(sub); });
    s.step("WAV armed", [this] {
      ResetSpeedKnob();
      setLed("      Insert Wave files.", 90);
      w_.lblLogo_->setProperty("tag", QStringLiteral("WAV"));
    });
  });
}

void Transport::wavOnClick() {
  run("WAV off", [this](RunSequence& s) {
    ClearPlayList(s);
    s.expand("WavOff", [this](RunSequence& sub) { WavOff(sub); });
    s.step("logo panel", [this] { w_.frmKelvane_->show(); });
  });
}

void Transport::micDown() { pic("ImgMIC")->hide(); }

void Transport::micUp() {
  run("Microphone", [this](RunSequence& s) {
    if (CdSourceOn) {
      CdOff(s);
      ClearPlayList(s);
    }
    s.step("MicSourceOn", [this] { MicSourceOn = true; });
    s.expand("SwitchSource Mic", [this](RunSequence& sub) { SwitchSource("Mic", sub); });
    s.step("ResetSpeedKnob", [this] { ResetSpeedKnob(); });
    PrepareLiveChain(s);
    s.step("caption", [this] { setLed("         Microphone", 90); });
    s.step("RouteMixer Mic", [] { RouteMixer("Mic"); });
    StartLiveChain(s);
  });
}

void Transport::micOnClick() {
  run("Microphone off", [this](RunSequence& s) { micOff(s); });
}

void Transport::lineDown() { pic("ImgAUX")->hide(); }

void Transport::lineUp() {
  run("Line in", [this](RunSequence& s) {
    s.step("LineSourceOn", [this] { LineSourceOn = true; });
    s.expand("SwitchSource Aux", [this](RunSequence& sub) { SwitchSource("Aux", sub); });
    PrepareLiveChain(s);
    s.step("caption", [this] {
      setLed("           LINE IN", 90);
      ResetSpeedKnob();
    });
    s.step("RouteMixer Line", [] { RouteMixer("Line"); });
    StartLiveChain(s);
  });
}

void Transport::lineOnClick() {
  run("Line in off", [this](RunSequence& s) { lineOff(s); });
}

void Transport::micOff(RunSequence& s) {
  s.step("microphone off", [this] {
    w_.movement_->ResetMovement();
    StopDatFile();
  });
  s.waitMs("playback drains", 1000);
  StopChain(s);
  s.step("microphone button", [this] {
    w_.image2_->setCursor(Qt::ArrowCursor);
    MicSourceOn = false;
    pic("ImgMIC")->show();
    clearLed();
    UnrouteMixer();
  });
}

void Transport::lineOff(RunSequence& s) {
  s.step("line off", [this] {
    w_.movement_->ResetMovement();
    w_.image2_->setCursor(Qt::ArrowCursor);
    LineSourceOn = false;
    pic("ImgAUX")->show();
  });
  StopChain(s);
  s.step("caption", [this] {
    clearLed();
    UnrouteMixer();
  });
}

// --- Source steps ---------------------------------------------------------------

void Transport::SwitchSource(const std::string& which, RunSequence& s) {
  auto showButtons = [this](bool wav, bool cd, bool mic, bool aux) {
    if (wav) pic("ImgWav")->show();
    if (cd) pic("ImgCD")->show();
    if (mic) pic("ImgMIC")->show();
    if (aux) pic("ImgAUX")->show();
  };
  if (which == "WAV") {
    if (CdSourceOn) CdOff(s);
    if (MicSourceOn) {
      micOff(s);
      s.step("pause blink on", [this] { tmrPouse_.start(); });
    }
    if (LineSourceOn) lineOff(s);
    s.step("WAV chosen", [this, showButtons] {
      WavSourceOn = true;
      pic("ImgWav")->hide();
      CdSourceOn = MicSourceOn = LineSourceOn = false;
      showButtons(false, true, true, true);
    });
  } else if (which == "CD") {
    if (WavSourceOn) {
      ClearPlayList(s);
      s.expand("WavOff", [this](RunSequence& sub) { WavOff(sub); });
    }
    if (MicSourceOn) micOff(s);
    if (LineSourceOn) lineOff(s);
    s.step("CD flags", [this, showButtons] {
      w_.timer_->reset();
      w_.timer_->show();
      pic("ImgEjectW")->show();
      pic("ImgEjectMv")->hide();
      WavSourceOn = MicSourceOn = LineSourceOn = false;
      showButtons(true, false, true, true);
    });
  } else if (which == "Mic") {
    s.step("Mic chosen", [this] {
      tmrPouse_.stop();
      w_.timer_->hide();
    });
    if (WavSourceOn) {
      ClearPlayList(s);
      s.expand("WavOff", [this](RunSequence& sub) { WavOff(sub); });
    }
    if (CdSourceOn) CdOff(s);
    if (LineSourceOn) lineOff(s);
    s.step("Mic flags", [this, showButtons] {
      for (const char* n : {"ImgEjectW", "ImgEjectMv"}) pic(n)->hide();
      WavSourceOn = CdSourceOn = LineSourceOn = false;
      showButtons(true, true, false, true);
      swap("ImgPouseW", "ImgPouseMv");
    });
  } else if (which == "Aux") {
    s.step("Aux chosen", [this] { w_.timer_->hide(); });
    // The play list stays for the line input.
    if (WavSourceOn) WavOff(s);
    if (CdSourceOn) CdOff(s);
    if (MicSourceOn) micOff(s);
    s.step("Aux flags", [this, showButtons] {
      for (const char* n : {"ImgEjectW", "ImgEjectMv"}) pic(n)->hide();
      WavSourceOn = CdSourceOn = MicSourceOn = false;
      showButtons(true, true, true, false);
      swap("ImgPouseW", "ImgPouseMv");
    });
  } else if (which == "ALL") {
    s.step("ALL", [this] { w_.timer_->hide(); });
    if (WavSourceOn) {
      ClearPlayList(s);
      s.expand("WavOff", [this](RunSequence& sub) { WavOff(sub); });
    }
    if (CdSourceOn) CdOff(s);
    s.step("ALL flags", [this, showButtons] {
      for (const char* n : {"ImgEjectW", "ImgEjectMv"}) pic(n)->hide();
      WavSourceOn = CdSourceOn = MicSourceOn = LineSourceOn = false;
      showButtons(true, true, true, true);
    });
  }
  s.step("SwitchSource end", [this] {
    swap("ImgPlayW", "ImgPlayMv");
    w_.movement_->setManualMode(false);
    w_.image2_->setCursor(Qt::ArrowCursor);
  });
}

void Transport::ResetSpeedKnob() {
  Knob* k = w_.knobs_->knob(SoundKnobs::SoundSpeed);
  // A live source cannot be slowed below its real time; a file can.
  k->setLimits(WavSourceOn ? 1 : 100, 200);
  k->setPosition(100);
  w_.knobs_->soundSpeedChanged();
  w_.knobs_->label(SoundKnobs::SoundSpeed)->setText(QStringLiteral("0"));
  if (engine_) engine_->setSoundSpeedFactor(w_.knobs_->soundSpeedFactor());
}

void Transport::WavOff(RunSequence& s) {
  s.step("WavOff", [this] {
    tmrLogo_.stop();
    w_.movement_->ResetMovement();
    w_.image2_->setCursor(Qt::ArrowCursor);
    WavSourceOn = false;
    pic("ImgWav")->show();
  });
  StopChain(s);
  s.step("caption", [this] { clearLed(); });
}

void Transport::ClearPlayList(RunSequence& s) {
  if (playTag() == "PLAY") stopAction(s);
  s.step("ClearPlayList", [this] {
    list_.clear();
    clearLed();
    SavedPlayFile = 0;
    StartPlayFile = 0;
  });
}

void Transport::PrepareLiveChain(RunSequence& s) {
  s.step("PrepareLiveChain", [this] {
    w_.disableCdPanelTimer();
    clearLed();
    FileSourceRun = false;
    StopDatFile();
    writeKey(kCheackPause, kFalse);
    writeKey(kStatus, kStatusMic);
    writeKey(kPlay, kOff);
    writeKey(kMode, kOff);
    endWorkersAfterMargin();
    // The waveform strip paces itself by Fs; a live run is 44100 Hz.
    writeKey(kFs, "44100");
  });
  s.waitMs("workers see Mode OFF", 2000);
  s.step("delete FOut.dat and FRecord.dat", [this] { deleteExchangeFiles(false); });
  s.step("live keys again", [this] {
    writeKey(kStatus, kStatusMic);
    writeKey(kPlay, kOff);
    writeKey(kMode, kOff);
  });
  s.waitMs("keys settle", 100);
}

void Transport::StartLiveChain(RunSequence& s) {
  s.step("Mode ON", [this] { writeKey(kMode, kOn); });
  startEngine(s, true, 44100);
}

void Transport::StartFileChain(RunSequence& s) {
  s.step("StartFileChain", [this] {
    FileSourceRun = true;
    StopDatFile();
  });
  s.waitMs("workers see Mode OFF", 2000);
  s.step("delete FOut.dat and FRecord.dat", [this] { deleteExchangeFiles(false); });
  s.step("file keys", [this] {
    writeKey(kStatus, kStatusWav);
    writeKey(kPlay, kOff);
    writeKey(kMode, kOff);
  });
  s.waitMs("a running Tempowarp sees OFF", 200);
  s.step("Mode ON", [this] { writeKey(kMode, kOn); });
  startEngine(s, false, 0);
}

void Transport::startEngine(RunSequence& s, bool live, int rate) {
  s.step("new engine", [this, live] {
    w_.movement_->releaseEngine();
    engine_.reset();
    EngineRun run;
    run.source = live ? SourceKind::Live : SourceKind::File;
    if (!live) {
      const WavInfo info = wavread(SourceFilePath);
      run.itemFrames = info.FrameCount;
      run.sampleRate = info.SampleRate;
    }
    run.soundSpeedFactor = w_.knobs_->soundSpeedFactor();
    engine_ = std::make_unique<CPlayDat>(w_, run);
    engine_->SetOutputWaitLimitMs(outputWaitLimitMs);
    // A new engine is a new run: its trajectory state starts afresh.
    w_.movement_->setEngine(engine_.get());
  });
  s.stepAsync("start the workers and wait for FOut.dat", [this](std::function<void(std::string)> done) {
    engine_->FileName(appPath(kFileOut), [this, done](bool ok) { done(ok ? std::string() : engine_->LastErrorText()); });
  });
  s.stepOrFail("InitDirectSound", [this, live, rate] {
    const std::int32_t r =
        engine_->InitDirectSound(2, live ? rate : (SourceSampleRate > 0 ? SourceSampleRate : 44100), 16);
    if (r != 0) return "No sound output: " + engine_->LastErrorText();
    return std::string();
  });
  s.step("PlayDatFile", [this, live] {
    engine_->PlayDatFile();
    if (!live) FilePlaybackActive = true;
    writeKey(kPlay, kOn);
  });
}

void Transport::StopChain(RunSequence& s) {
  s.step("StopChain", [this] {
    if (RunPaused) {
      writeKey(kCheackPause, kFalse);
      RunPaused = false;
      swap("ImgPouseW", "ImgPouseMv");
    }
    FilePlaybackActive = false;
    w_.movement_->ResetMovement();
    StopDatFile();
    writeKey(kPlay, kOff);
    writeKey(kMode, kOff);
    endWorkersAfterMargin();
  });
  s.expand("StopChain files", [this](RunSequence& sub) {
    // The channel files of a WAV source stay for the next Play.
    if (WavSourceOn) return;
    sub.waitMs("workers end", 2000);
    sub.step("delete the exchange files", [this] { deleteExchangeFiles(true); });
  });
  s.waitMs("StopChain settle", 100);
}

void Transport::StopDatFile() {
  if (engine_) engine_->StopDatFile();
}

void Transport::deleteExchangeFiles(bool all) {
  std::vector<std::string_view> names{kFileOut, kFileRecord};
  if (all) names.insert(names.end(), {kFileRight, kFileLeft});
  for (auto n : names) {
    const QString f = QString::fromStdString(appPath(n));
    if (QFile::exists(f)) QFile::remove(f);
  }
}

void Transport::endWorkersAfterMargin() {
  // Workers end on Mode within the margin; one that does not (a Recorder
  // still waiting for Play, a stuck Tempowarp) is ended after it.
  if (engine_) engine_->endWorkersAfter(2000);
}

void Transport::writeKey(std::string_view key, std::string_view value) {
  store_.write(kAppKelvane, kSecPhonoplex, key, value);
}

void Transport::setLed(const std::string& text, int leftTwips) {
  w_.lblLogo_->setText(QString::fromStdString(text));
  w_.lblLogo_->move(leftTwips / kTwipsPerPixel, w_.lblLogo_->y());
}

void Transport::clearLed() { w_.lblLogo_->clear(); }

}  // namespace orbi
