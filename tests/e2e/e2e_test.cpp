// Playback end to end on the test server: what the sink's monitor records
// must equal the source frame for frame after the leading silence.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <thread>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "common/media/prepare.h"
#include "tests/orbisonic/engine/fake_view.h"
#include "tests/support/sound_util.h"
#include "tests/support/process.h"
#include "tests/support/testenv.h"

namespace orbi {
namespace {

using namespace orbi::soundtest;




class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)app();
    for (auto f : {"FOut.dat", "FLeft.dat", "FRight.dat", "Tempowarp", "rec.raw"}) std::remove(app().path(f).c_str());
  }
  void TearDown() override {
    if (engine) engine->StopDatFile();
    writeKey(proto::kMode, proto::kOff);
  }
  // Records the private sink's monitor while `body` runs.
  std::vector<std::int16_t> record(const PrivateSink& sink, const std::function<void()>& body) {
    const std::string path = app().path("rec.raw");
    {
      Child rec({"parecord", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=25", "-d",
                 sink.monitor(), path});
      // The recording has begun once its first bytes arrived.
      EXPECT_TRUE(test::waitFor([&] { return !test::readFile(path).empty(); }, 5000)) << "parecord records nothing";
      body();
      rec.signal(SIGINT);
      rec.wait(2000);
    }
    return toSamples(test::readFile(path));
  }
  // Why a recording differs, for the failure message.
  std::string diagnosis() const {
    const auto& st = engine->RefillStats();
    return "refills " + std::to_string(st.refills) + ", short reads " + std::to_string(st.shortReads) +
           ", cursor corrections " + std::to_string(st.corrections) + ", device underflows " +
           std::to_string(underflows);
  }
  FakeView view;
  std::unique_ptr<CPlayDat> engine;
  std::uint64_t underflows = 0;
};

// The frames that are not all zero (the test signal has no silent frame).
std::vector<std::int16_t> withoutSilence(const std::vector<std::int16_t>& s) {
  std::vector<std::int16_t> out;
  for (std::size_t f = 0; 2 * f + 1 < s.size(); ++f)
    if (s[2 * f] != 0 || s[2 * f + 1] != 0) {
      out.push_back(s[2 * f]);
      out.push_back(s[2 * f + 1]);
    }
  return out;
}

TEST_F(EndToEnd, EngineStreamsAGrowingOutputFileBitForBit) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  {
    std::ofstream(app().path("Tempowarp")) << "#!/bin/sh\nexit 0\n";
    ::chmod(app().path("Tempowarp").c_str(), 0755);
  }
  const auto signal = uniqueSignal(44100 * 2);
  const auto bytes = toBytes(signal);
  // A writer that appends 10 ms blocks a little faster than real time, as
  // the processor does, after a head start of 300 ms.
  const std::size_t head = 44100 * 4 * 3 / 10, blockBytes = 1764;
  test::writeFile(app().path("FOut.dat"), {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head)});
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    // Paced by the clock, not by sleeps, so a loaded machine cannot make it
    // fall behind real time.
    std::ofstream out(app().path("FOut.dat"), std::ios::binary | std::ios::app);
    const auto t0 = nowMs();
    std::size_t at = head;
    while (at < bytes.size()) {
      const auto due = std::min(bytes.size(), head + static_cast<std::size_t>((nowMs() - t0) * 176400 * 3 / 2 / 1000));
      const std::size_t n = std::min(due - std::min(due, at), blockBytes * 4);
      if (n > 0) {
        out.write(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::streamsize>(n));
        out.flush();
        at += n;
      }
      sleepMs(5);
    }
    writing = false;
  });
  engine = std::make_unique<CPlayDat>(view, fileRun());
  ASSERT_TRUE(startRun(*engine, app().path("FOut.dat")));
  const auto rec = record(sink, [&] {
    ASSERT_EQ(engine->InitDirectSound(2, 44100, 16), 0) << engine->LastErrorText();
    engine->PlayDatFile();
    pumpFor(*engine, 1000);
    // A pause in the middle loses and repeats nothing.
    engine->PauseDatFile();
    pumpFor(*engine, 300);
    engine->PlayDatFile();
    pumpFor(*engine, 1000 + 180 + 800);
    underflows = engine->StreamBuffer() ? engine->StreamBuffer()->underflowCount() : 0;
    engine->StopDatFile();
  });
  writer.join();
  const auto heard = withoutSilence(rec);
  ASSERT_FALSE(heard.empty()) << "only silence was recorded";
  EXPECT_EQ(compareFrames(heard, 0, signal), "") << diagnosis();
  EXPECT_EQ(heard.size(), signal.size());
  EXPECT_EQ(engine->RefillStats().corrections, 0u);
  EXPECT_EQ(engine->RefillStats().failedReads, 0u);
}

TEST_F(EndToEnd, SplitTempowarpAndPlaybackGiveBackTheSource) {
  ORBI_REQUIRE_PULSE();
  const std::string tempowarp = test::binDir() + "/Tempowarp";
  if (!test::fileExists(tempowarp)) GTEST_SKIP() << "no Tempowarp in " << test::binDir();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  ASSERT_EQ(::symlink(tempowarp.c_str(), app().path("Tempowarp").c_str()), 0);

  const auto signal = uniqueSignal(44100 * 3 / 2);
  writeWav(app().path("source.wav"), signal, 44100);
  std::int32_t rate = 0;
  ASSERT_TRUE(DivideCDTrack(SharedSettings::instance(), app().path("source.wav"), rate));
  ASSERT_EQ(rate, 44100);
  // The file run's keys in the transport's order. The transport's 200 ms
  // between Mode "OFF" and "ON" lets a worker of an earlier run end; here
  // none runs.
  writeKey(proto::kStatus, proto::kStatusWav);
  writeKey(proto::kQP, "1");
  writeKey(proto::kQT, "1");
  writeKey(proto::kCheackPause, proto::kFalse);
  writeKey(proto::kPlay, proto::kOff);
  writeKey(proto::kMode, proto::kOff);
  writeKey(proto::kMode, proto::kOn);

  engine = std::make_unique<CPlayDat>(view, fileRun());
  ASSERT_TRUE(startRun(*engine, proto::exchangePath(proto::kFileOut))) << engine->LastErrorText();
  const auto rec = record(sink, [&] {
    // Tempowarp starts faster than real time; a slow (sanitizer) build of it
    // needs a quarter second of output in hand to stay ahead of playback.
    EXPECT_TRUE(test::waitFor(
        [] {
          std::error_code ec;
          const auto size = std::filesystem::file_size(proto::exchangePath(proto::kFileOut), ec);
          return !ec && size >= 44100;
        },
        5000));
    ASSERT_EQ(engine->InitDirectSound(2, rate, 16), 0) << engine->LastErrorText();
    engine->PlayDatFile();
    writeKey(proto::kPlay, proto::kOn);
    pumpFor(*engine, 1500 + 180 + 800);
    underflows = engine->StreamBuffer() ? engine->StreamBuffer()->underflowCount() : 0;
    engine->StopDatFile();
  });
  writeKey(proto::kPlay, proto::kOff);
  writeKey(proto::kMode, proto::kOff);
  const std::size_t first = firstNonSilentFrame(rec);
  ASSERT_NE(first, std::string::npos) << "only silence was recorded";
  EXPECT_EQ(compareFrames(rec, first, signal), "") << diagnosis();
  EXPECT_EQ(engine->RefillStats().corrections, 0u);
}

}  // namespace
}  // namespace orbi
