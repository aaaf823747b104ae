// The steps of a run: which keys each step writes, how long it waits for
// the workers and which exchange files it deletes, and the engine's start.
#include <QFile>
#include <QString>

#include "common/media/wavread.h"
#include "common/store/protocol.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

using namespace proto;

void Transport::PrepareLiveChain(RunSequence& s) {
  s.step("PrepareLiveChain", [this] {
    disableCdPanelTimer();
    clearLed();
    st_.FileSourceRun = false;
    StopDatFile();
    stopPreparing();
    writeKey(keys::CheackPause, kFalse);
    writeKey(keys::Status, kStatusMic);
    writeKey(keys::Play, kOff);
    writeKey(keys::Mode, kOff);
    endWorkersAfterMargin();
    // The waveform strip paces itself by Fs; a live run is 44100 Hz.
    writeKey(keys::Fs, "44100");
  });
  waitWorkersGone(s, "workers see Mode OFF", 2000);
  s.step("delete FOut.dat and FRecord.dat", [this] { deleteExchangeFiles(false); });
  s.step("live keys again", [this] {
    writeKey(keys::Status, kStatusMic);
    writeKey(keys::Play, kOff);
    writeKey(keys::Mode, kOff);
  });
  waitKeysRead(s, "keys settle", 100, {{keys::Status, kStatusMic}, {keys::Play, kOff}, {keys::Mode, kOff}});
}

void Transport::StartLiveChain(RunSequence& s) {
  s.step("Mode ON", [this] { writeKey(keys::Mode, kOn); });
  startEngine(s, true, 44100);
}

void Transport::StartFileChain(RunSequence& s) {
  s.step("StartFileChain", [this] {
    st_.FileSourceRun = true;
    StopDatFile();
  });
  waitWorkersGone(s, "workers see Mode OFF", 2000);
  s.step("delete FOut.dat and FRecord.dat", [this] { deleteExchangeFiles(false); });
  s.step("file keys", [this] {
    writeKey(keys::Status, kStatusWav);
    writeKey(keys::Play, kOff);
    writeKey(keys::Mode, kOff);
  });
  // A Tempowarp still running would see OFF and end; none of ours is left.
  waitWorkersGone(s, "a running Tempowarp sees OFF", 200);
  s.step("Mode ON", [this] { writeKey(keys::Mode, kOn); });
  startEngine(s, false, 0);
}

void Transport::startEngine(RunSequence& s, bool live, int rate) {
  s.step("new engine", [this, live] {
    movement_.releaseEngine();
    engine_.reset();
    EngineRun run;
    run.source = live ? SourceKind::Live : SourceKind::File;
    if (!live && !preparedItem(run)) {
      const WavInfo info = wavread(st_.SourceFilePath);
      run.itemFrames = info.FrameCount;
      run.sampleRate = info.SampleRate;
    }
    run.soundSpeedFactor = knobs_.soundSpeedFactor();
    engine_ = std::make_unique<CPlayDat>(engineView_, run);
    engine_->SetOutputWaitLimitMs(outputWaitLimitMs);
    // A new engine is a new run: its trajectory state starts afresh.
    movement_.setEngine(engine_.get());
  });
  s.stepAsync("start the workers and wait for FOut.dat", [this](std::function<void(std::string)> done) {
    engine_->FileName(exchangePath(kFileOut), [this, done](bool ok) { done(ok ? std::string() : engine_->LastErrorText()); });
  });
  s.stepOrFail("InitDirectSound", [this, live, rate] {
    const std::int32_t r =
        engine_->InitDirectSound(2, live ? rate : (st_.SourceSampleRate > 0 ? st_.SourceSampleRate : 44100), 16);
    if (r != 0) return "No sound output: " + engine_->LastErrorText();
    return std::string();
  });
  s.step("PlayDatFile", [this, live] {
    engine_->PlayDatFile();
    if (!live) st_.FilePlaybackActive = true;
    writeKey(keys::Play, kOn);
    if (!live) watchEndOfRun();
  });
}

void Transport::StopChain(RunSequence& s) {
  s.step("StopChain", [this] {
    if (st_.RunPaused) {
      writeKey(keys::CheackPause, kFalse);
      st_.RunPaused = false;
      swap(Picture::PauseIdle, Picture::PauseHot);
    }
    st_.FilePlaybackActive = false;
    movement_.ResetMovement();
    StopDatFile();
    // Channel files still written for this run are half a file: gone.
    stopPreparing();
    writeKey(keys::Play, kOff);
    writeKey(keys::Mode, kOff);
    endWorkersAfterMargin();
  });
  s.expand("StopChain files", [this](RunSequence& sub) {
    // The channel files of a WAV source stay for the next Play.
    if (st_.WavSourceOn) return;
    waitWorkersGone(sub, "workers end", 2000);
    sub.step("delete the exchange files", [this] { deleteExchangeFiles(true); });
  });
  waitKeysRead(s, "StopChain settle", 100, {{keys::Play, kOff}, {keys::Mode, kOff}});
}

void Transport::StopDatFile() {
  if (engine_) engine_->StopDatFile();
}

void Transport::deleteExchangeFiles(bool all) {
  std::vector<std::string_view> names{kFileOut, kFileRecord};
  if (all) names.insert(names.end(), {kFileRight, kFileLeft});
  for (auto n : names) {
    const QString f = QString::fromStdString(exchangePath(n));
    if (QFile::exists(f)) QFile::remove(f);
  }
}

void Transport::endWorkersAfterMargin() {
  // Workers end on Mode within the margin; one that does not (a Recorder
  // still waiting for Play, a stuck Tempowarp) is ended after it.
  if (engine_) engine_->endWorkersAfter(2000);
}

void Transport::writeKey(StoreKey key, std::string_view value) { writeOrRetry(key, value); }

void Transport::setLed(const std::string& text, int leftTwips) {
  view_.setLedText(text);
  view_.setLedLeft(leftTwips);
}

void Transport::clearLed() { view_.setLedText({}); }

}  // namespace orbi
