// A main window stand-in for the engine tests: records what the engine
// showed and passes notifications to the current engine.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orbisonic/engine/cplaydat.h"
#include "tests/support/sound_util.h"

namespace orbi::soundtest {

// One object serves as both the engine's host and its view, answering the host's questions from
// public fields that a test sets before the engine asks. Each notification goes to the engine it
// holds, which is made on the first callback if none was given.
class FakeHost final : public EngineHost, public EngineView {
 public:
  void DXCallback(std::int32_t eventID) override {
    ++callbacks;
    callbackTimes.push_back(std::chrono::steady_clock::now());
    if (!engine) engine = std::make_unique<CPlayDat>(*this);
    // refills counts only the notifications the engine took as its own.
    if (engine->HandleNotifications(eventID)) ++refills;
  }
  void DXDeviceLost() override { ++lostCalls; }
  bool FileSourceRun() const override { return fileSourceRun; }
  bool CdSourceOn() const override { return cdSourceOn; }
  std::int32_t TotalBytesFed() const override { return totalBytesFed; }
  void setTotalBytesFed(std::int32_t b) override { totalBytesFed = b; }
  double SoundSpeedFactor() const override { return soundSpeedFactor; }
  bool PlayItemWav(std::int32_t* frames, std::int32_t* rate) override {
    // A negative itemFrames makes the item report nothing, and both outputs are left unwritten.
    if (itemFrames < 0) return false;
    *frames = itemFrames;
    *rate = itemRate;
    return true;
  }
  EngineView& engineView() override { return *this; }

  void setProgressLevel(double percent) override { levels.push_back(percent); }
  void setProgressToolTip(const std::string& text) override { tooltips.push_back(text); }
  void showLogoPanel() override { ++logoShown; }

  std::unique_ptr<CPlayDat> engine;
  bool fileSourceRun = true;
  bool cdSourceOn = false;
  std::int32_t totalBytesFed = 0;
  double soundSpeedFactor = 1.0;
  std::int32_t itemFrames = 441000;  // 10 s
  std::int32_t itemRate = 44100;
  int callbacks = 0, refills = 0, lostCalls = 0, logoShown = 0;
  std::vector<std::chrono::steady_clock::time_point> callbackTimes;
  std::vector<double> levels;
  std::vector<std::string> tooltips;
};

// Delivers notifications as a window's event loop would, for `ms`.
inline void pumpFor(int ms) {
  const auto end = nowMs() + ms;
  while (nowMs() < end) {
    // Waits up to 10 ms for the sound event descriptor to become readable, then pumps whatever
    // arrived, so the loop may run past ms by one wait.
    pollfd p{CPlayDat::SoundEventFd(), POLLIN, 0};
    ::poll(&p, 1, 10);
    CPlayDat::PumpSoundEvents();
  }
}

}  // namespace orbi::soundtest
