// The engine on the virtual sound device, as the transport starts a run:
// the fixture of the engine's virtual tests.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <array>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <memory>
#include "common/store/keys.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "platform/sound/virtual/virtual_device.h"
#include "tests/orbisonic/engine/fake_view.h"
#include "tests/support/sound_util.h"
#include "tests/support/testenv.h"
#include "tests/support/wait.h"

namespace orbi::enginetest {

using namespace orbi::sound;
using namespace orbi::soundtest;


inline std::string key(std::string_view k) {
  return SharedSettings::instance().read(proto::kAppKelvane, proto::kSecPhonoplex, k, "<none>");
}

// Each test owns at most one engine at a time. The factory hook hands that engine a VirtualDevice
// and keeps a raw pointer to it in dev, and the tests drive it by advancing the play cursor and
// dispatching notifications.
class EngineVirtual : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)app();
    // Leftover output is removed so a run never reads an earlier test's bytes, and only a test
    // that writes its own Recorder has one; Tempowarp becomes a script that ends at once.
    std::remove(app().path("FOut.dat").c_str());
    std::remove(app().path("Recorder").c_str());
    writeWorkerScript("Tempowarp", "exit 0");
    // The engine owns the device through out; dev only observes it, valid until the engine is
    // reset.
    setDeviceFactoryForTesting([this](std::unique_ptr<Device>* out) {
      auto d = std::make_unique<VirtualDevice>();
      dev = d.get();
      *out = std::move(d);
      return DS_OK;
    });
  }
  void TearDown() override {
    // The engine is stopped before it is reset, while dev still points at a live device; the hook
    // is cleared last.
    if (engine) engine->StopDatFile();
    engine.reset();
    setDeviceFactoryForTesting({});
  }

  // A run as the transport starts it: a new engine, FileName, then
  // InitDirectSound.
  void start(std::int32_t rate, const std::vector<unsigned char>& fileBytes) {
    test::writeFile(app().path("FOut.dat"), fileBytes);
    engine = std::make_unique<CPlayDat>(view, run);
    ASSERT_TRUE(startRun(*engine, app().path("FOut.dat"))) << engine->LastErrorText();
    ASSERT_EQ(engine->InitDirectSound(2, rate, 16), 0);
    ASSERT_NE(buf(), nullptr);
  }
  // Null until an InitDirectSound has opened a device.
  VirtualPlaybackBuffer* buf() const { return dev ? dev->playback() : nullptr; }
  std::uint32_t seg() const { return static_cast<std::uint32_t>(engine->NotifySize()); }
  int refills() const { return static_cast<int>(engine->RefillStats().written); }
  // Each step plays one segment and delivers its notification, which makes the engine refill one
  // segment.
  void playSegments(int n) {
    for (int i = 0; i < n; ++i) {
      buf()->advance(seg());
      dev->dispatch();
    }
  }
  // Grows the output while the run reads it, as a worker still writing would.
  void appendToOutput(const std::vector<unsigned char>& bytes) {
    std::ofstream(app().path("FOut.dat"), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  FakeView view;
  EngineRun run = fileRun();
  std::unique_ptr<CPlayDat> engine;
  VirtualDevice* dev = nullptr;
};

}  // namespace orbi::enginetest
