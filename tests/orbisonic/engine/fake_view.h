// A main window stand-in for the engine tests: records what the engine
// showed. Plus the two things a window's event loop does for the engine:
// run a run start to its end, and deliver notifications.
#pragma once

#include <poll.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "orbisonic/engine/cplaydat.h"
#include "tests/support/sound_util.h"

namespace orbi::soundtest {

class FakeView final : public EngineView {
 public:
  void setProgressLevel(double percent) override {
    levels.push_back(percent);
    progressTimes.push_back(std::chrono::steady_clock::now());
  }
  void setProgressToolTip(const std::string& text) override { tooltips.push_back(text); }
  void showLogoPanel() override { ++logoShown; }
  void showBusy(bool on) override {
    busy = on;
    ++busyCalls;
  }
  void soundDeviceLost(const std::string& why) override {
    ++lostCalls;
    lostText = why;
  }
  void effectUnavailable(const std::string& why) override { effectTexts.push_back(why); }

  int logoShown = 0, lostCalls = 0, busyCalls = 0;
  std::vector<std::string> effectTexts;
  bool busy = false;
  std::string lostText;
  std::vector<double> levels;
  std::vector<std::string> tooltips;
  // When each progress report came: one per segment written for a file run
  // whose item has a playing time.
  std::vector<std::chrono::steady_clock::time_point> progressTimes;
};

// A stand-in worker program `name` in the application folder. Renamed into
// place: a shell still running the old script keeps its file.
inline void writeWorkerScript(const std::string& name, const std::string& body) {
  const std::string p = app().path(name);
  std::ofstream(p + ".tmp") << "#!/bin/sh\n" << body << "\n";
  ::chmod((p + ".tmp").c_str(), 0755);
  std::rename((p + ".tmp").c_str(), p.c_str());
}

// A file run of a 10 s item at 44100 Hz and tempo 1.
inline EngineRun fileRun() {
  EngineRun r;
  r.itemFrames = 441000;
  r.sampleRate = 44100;
  r.soundSpeedFactor = 1.0;
  return r;
}

// The event loop a run start needs: the test's application if it made
// one, else a QCoreApplication for the whole test program (never destroyed).
inline void needEventLoop() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "engine_test";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

// FileName on the Qt event loop until its end (bounded by limitMs); true
// when the run started.
inline bool startRun(CPlayDat& engine, const std::string& path, int limitMs = 20000) {
  needEventLoop();
  QEventLoop loop;
  bool ended = false, started = false;
  engine.FileName(path, [&](bool ok) {
    ended = true;
    started = ok;
    loop.quit();
  });
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  if (!ended) loop.exec();
  return ended && started;
}

// Delivers notifications as a window's event loop would, for `ms`.
inline void pumpFor(CPlayDat& engine, int ms) {
  const auto end = nowMs() + ms;
  while (nowMs() < end) {
    pollfd p{engine.SoundEventFd(), POLLIN, 0};
    ::poll(&p, 1, 10);
    engine.PumpSoundEvents();
  }
}

}  // namespace orbi::soundtest
