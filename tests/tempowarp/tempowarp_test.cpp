// Tempowarp as a real process, in a temporary application folder and store.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "tests/common/store/outside_client.h"
#include "tests/support/process.h"
#include "tests/support/testenv.h"

using namespace orbi;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view K = proto::kAppKelvane;
constexpr std::string_view P = proto::kSecPhonoplex;

std::string tempowarp() { return test::binDir() + "/Tempowarp"; }

void writeSamples16(const std::string& path, const std::vector<std::int16_t>& s) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
}

std::vector<std::int16_t> readSamples16(const std::string& path) {
  auto bytes = test::readFile(path);
  std::vector<std::int16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return s;
}

// A signal with structure (two tones and a slow envelope), different per channel.
std::vector<std::int16_t> signal(size_t n, double f1, double f2, double rate) {
  std::vector<std::int16_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / rate;
    double v = 0.45 * std::sin(2 * M_PI * f1 * t) + 0.3 * std::sin(2 * M_PI * f2 * t + 1.0);
    s[i] = static_cast<std::int16_t>(std::lround(v * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) * 32767));
  }
  return s;
}

struct RunDir {
  test::TempAppDir app;
  SharedSettings store{app.settingsPath()};

  void keys(const std::string& status, int fs, int ch, int bt) {
    store.write(K, P, proto::kStatus, status);
    store.writeInt(K, P, proto::kFs, fs);
    store.writeInt(K, P, proto::kCh, ch);
    store.writeInt(K, P, proto::kBt, bt);
    store.write(K, P, proto::kMode, "ON");
    store.write(K, P, proto::kCheackPause, "False");
    store.write(K, P, proto::kQP, "1");
    store.write(K, P, proto::kQT, "1");
  }
  std::string get(std::string_view key, std::string_view section = proto::kSecPhonoplex) {
    return store.read(K, section, key, "<absent>");
  }
  std::string endAnal() { return get(proto::kEndAnal, proto::kSecSpeed); }
  std::int64_t outBytes() { return static_cast<std::int64_t>(test::readFile(app.path("FOut.dat")).size()); }
};

}  // namespace

// At factor 1 the output is the source delayed by the engine's 4N samples,
// first channel from FLeft.dat, and nothing of the end is lost.
TEST(Tempowarp, FileRunAtFactorOneIsTheWholeSourceDelayed) {
  struct Case { int fs, ch, bt, n; size_t frames; };
  for (auto c : std::vector<Case>{{44100, 2, 16, 440, 440 * 9 + 123},
                                  {22050, 2, 16, 220, 220 * 8},
                                  {22050, 1, 16, 220, 220 * 5 + 7},
                                  {22050, 1, 8, 220, 220 * 4 + 50}}) {
    SCOPED_TRACE("fs=" + std::to_string(c.fs) + " ch=" + std::to_string(c.ch) + " bt=" + std::to_string(c.bt));
    RunDir run;
    run.keys("WAV", c.fs, c.ch, c.bt);
    auto left = signal(c.frames, 440, 1250, c.fs);
    auto right = signal(c.frames, 660, 2900, c.fs);
    std::vector<std::int16_t> expectLeft = left;
    if (c.bt == 8) {
      std::vector<unsigned char> bytes(c.frames);
      for (size_t i = 0; i < c.frames; ++i) {
        bytes[i] = static_cast<unsigned char>(128 + left[i] / 256);
        expectLeft[i] = static_cast<std::int16_t>((bytes[i] - 128) * 256);
      }
      test::writeFile(run.app.path("FLeft.dat"), bytes);
    } else {
      writeSamples16(run.app.path("FLeft.dat"), left);
    }
    if (c.ch == 2) writeSamples16(run.app.path("FRight.dat"), right);
    // A stale output file is replaced, not appended to.
    writeSamples16(run.app.path("FOut.dat"), std::vector<std::int16_t>(1000, 1234));

    test::Process p(tempowarp());
    ASSERT_TRUE(p.started());
    auto rc = p.wait(15000);
    ASSERT_TRUE(rc.has_value());
    EXPECT_EQ(*rc, 0);
    EXPECT_EQ(run.get(proto::kMode), "OFF");
    EXPECT_EQ(run.endAnal(), "2");

    auto out = readSamples16(run.app.path("FOut.dat"));
    const size_t blocks = (c.frames + c.n - 1) / c.n;
    ASSERT_EQ(out.size(), 2 * (blocks + 4) * c.n);
    const size_t delay = 4 * c.n;
    int worst = 0;
    for (size_t i = 0; i < out.size() / 2; ++i) {
      int wantA = i >= delay && i - delay < c.frames ? expectLeft[i - delay] : 0;
      int wantB = c.ch == 2 ? (i >= delay && i - delay < c.frames ? right[i - delay] : 0) : wantA;
      worst = std::max({worst, std::abs(int{out[2 * i]} - wantA), std::abs(int{out[2 * i + 1]} - wantB)});
    }
    EXPECT_LE(worst, 1);
  }
}

TEST(Tempowarp, StatusOtherThanWavOrMicOnlyWritesEndAnal) {
  for (std::string status : {"", "wav", "CD"}) {
    RunDir run;
    run.keys(status, 22050, 2, 16);
    writeSamples16(run.app.path("FOut.dat"), {1, 2, 3});
    test::Process p(tempowarp());
    auto rc = p.wait(5000);
    ASSERT_TRUE(rc.has_value());
    EXPECT_EQ(*rc, 0);
    EXPECT_EQ(run.endAnal(), "2");
    EXPECT_EQ(run.get(proto::kMode), "ON");
    EXPECT_EQ(run.outBytes(), 6) << "the output file must not be touched";
  }
}

TEST(Tempowarp, MissingChannelFileEndsTheRunAndSaysWhy) {
  RunDir run;
  run.keys("WAV", 22050, 2, 16);
  writeSamples16(run.app.path("FLeft.dat"), signal(5000, 440, 900, 22050));  // no FRight.dat
  const std::string err = run.app.path("stderr.txt");
  test::Process p(tempowarp(), {}, err);
  auto rc = p.wait(5000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_NE(*rc, 0);
  EXPECT_EQ(run.get(proto::kMode), "OFF");
  EXPECT_EQ(run.endAnal(), "2");
  auto text = test::readFile(err);
  EXPECT_NE(std::string(text.begin(), text.end()).find("FRight.dat"), std::string::npos);
}

TEST(Tempowarp, PauseHoldsOutputAndModeOffEndsTheRun) {
  RunDir run;
  run.keys("WAV", 22050, 2, 16);
  auto src = signal(22050 * 20, 440, 900, 22050);
  writeSamples16(run.app.path("FLeft.dat"), src);
  writeSamples16(run.app.path("FRight.dat"), src);
  run.store.write(K, P, proto::kCheackPause, "True");
  test::Process p(tempowarp());
  ASSERT_TRUE(test::waitFor([&] { return test::fileExists(run.app.path("FOut.dat")); }, 3000));
  std::this_thread::sleep_for(400ms);  // a window in which nothing may be written
  EXPECT_EQ(run.outBytes(), 0);
  // Only the exact text "True" pauses.
  run.store.write(K, P, proto::kCheackPause, "true");
  ASSERT_TRUE(test::waitFor([&] { return run.outBytes() > 0; }, 3000));
  run.store.write(K, P, proto::kCheackPause, "True");
  // Held once the output stands still for longer than a pacing step.
  auto held = run.outBytes();
  auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::waitFor([&] {
    if (auto now = run.outBytes(); now != held) {
      held = now;
      since = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - since > 150ms;
  }, 3000));
  std::this_thread::sleep_for(300ms);  // still held a while later
  EXPECT_EQ(run.outBytes(), held);
  run.store.write(K, P, proto::kCheackPause, "False");
  ASSERT_TRUE(test::waitFor([&] { return run.outBytes() > held; }, 3000));

  run.store.write(K, P, proto::kMode, "OFF");
  auto rc = p.wait(2000);
  ASSERT_TRUE(rc.has_value()) << "Mode OFF must end the run promptly";
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(run.endAnal(), "2");
  EXPECT_LT(run.outBytes(), static_cast<std::int64_t>(src.size()) * 4);
  EXPECT_EQ(run.outBytes() % 4, 0);
}

// The schedule runs only a little ahead of the clock, so a knob change is
// heard within about half a second rather than seconds later.
TEST(Tempowarp, OutputStaysCloseToTheClock) {
  RunDir run;
  run.keys("WAV", 44100, 2, 16);
  auto src = signal(44100 * 20, 440, 900, 44100);
  writeSamples16(run.app.path("FLeft.dat"), src);
  writeSamples16(run.app.path("FRight.dat"), src);
  test::Process p(tempowarp());
  ASSERT_TRUE(test::waitFor([&] { return run.outBytes() > 0; }, 3000));
  auto t0 = std::chrono::steady_clock::now();
  auto b0 = run.outBytes();
  std::this_thread::sleep_for(1500ms);  // the span over which the pace is measured
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double produced = static_cast<double>(run.outBytes() - b0) / (4 * 44100.0);
  // Ahead by no more than the lead (plus the first block), behind by little.
  EXPECT_LT(produced, elapsed + 0.5);
  EXPECT_GT(produced, elapsed - 0.5);

  run.store.write(K, P, proto::kMode, "OFF");
  auto rc = p.wait(2000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(run.outBytes() % 4, 0);
}

// A pair read between the knob's two writes (a new QT with the old QP) asks
// the engine for factor 0.25 or 4; it is clamped to 0.5..2 (the sanitizer
// build would catch an overrun), so every block still gives N frames.
TEST(Tempowarp, MixedFactorPairIsClamped) {
  for (auto [qt, qp] : std::vector<std::pair<const char*, const char*>>{{"0.5", "2"}, {"2", "0.5"}}) {
    SCOPED_TRACE(std::string("QT=") + qt + " QP=" + qp);
    RunDir run;
    run.keys("WAV", 22050, 2, 16);
    run.store.write(K, P, proto::kQT, qt);
    run.store.write(K, P, proto::kQP, qp);
    constexpr size_t kBlocks = 12, kN = 220;
    auto src = signal(kBlocks * kN, 440, 1250, 22050);
    writeSamples16(run.app.path("FLeft.dat"), src);
    writeSamples16(run.app.path("FRight.dat"), src);
    test::Process p(tempowarp());
    auto rc = p.wait(15000);
    ASSERT_TRUE(rc.has_value());
    EXPECT_EQ(*rc, 0);
    const auto bytes = run.outBytes();
    EXPECT_EQ(bytes % (4 * kN), 0);
    EXPECT_GE(bytes, static_cast<std::int64_t>(4 * kN * (kBlocks + 4)));
  }
}

TEST(Tempowarp, LiveRunFollowsAGrowingCaptureFile) {
  RunDir run;
  run.keys("MIC", 22050, 1, 8);  // the file keys do not matter for a live run
  constexpr size_t kUnitFrames = 4410;  // 100 ms units, as the recorder writes them
  auto left = signal(kUnitFrames * 8, 440, 1250, 44100);
  auto right = signal(kUnitFrames * 8, 660, 2900, 44100);
  test::Process p(tempowarp());
  std::this_thread::sleep_for(200ms);  // a window in which it must not start writing
  EXPECT_FALSE(test::fileExists(run.app.path("FOut.dat"))) << "waits for the capture file first";

  {
    std::ofstream rec(run.app.path("FRecord.dat"), std::ios::binary);
    for (size_t u = 0; u < 8; ++u) {
      for (size_t i = u * kUnitFrames; i < (u + 1) * kUnitFrames; ++i) {
        rec.write(reinterpret_cast<const char*>(&left[i]), 2);
        rec.write(reinterpret_cast<const char*>(&right[i]), 2);
      }
      rec.flush();
      std::this_thread::sleep_for(100ms);  // the recorder's pace: one unit per 100 ms
    }
  }
  // It reads only while well behind the recorder's end, so not all of it.
  const size_t expectFrames = 4 * 440 + 7 * kUnitFrames;
  ASSERT_TRUE(test::waitFor([&] { return run.outBytes() >= static_cast<std::int64_t>(expectFrames * 4); }, 3000));
  run.store.write(K, P, proto::kMode, "OFF");
  auto rc = p.wait(2000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(run.endAnal(), "2");

  auto out = readSamples16(run.app.path("FOut.dat"));
  int worst = 0;
  for (size_t i = 0; i < expectFrames; ++i) {
    int wantA = i >= 1760 ? left[i - 1760] : 0, wantB = i >= 1760 ? right[i - 1760] : 0;
    worst = std::max({worst, std::abs(int{out[2 * i]} - wantA), std::abs(int{out[2 * i + 1]} - wantB)});
  }
  EXPECT_LE(worst, 1);
}

// A live run lasts as long as the user likes, its disk use does not: what
// lies further behind than the kept span (1 s here instead of 30 s) is given
// back in whole MiB while both files keep their length and offsets.
TEST(Tempowarp, LiveRunGivesBackTheDiskBehindItsReaders) {
  RunDir run;
  run.keys("MIC", 44100, 2, 16);
  ::setenv("ORBI_TEST_LIVE_KEPT_SECONDS", "1", 1);
  test::Process p(tempowarp());
  ::unsetenv("ORBI_TEST_LIVE_KEPT_SECONDS");
  constexpr size_t kUnitFrames = 4410;
  const std::vector<std::int16_t> unit(2 * kUnitFrames, 1000);
  const std::string record = run.app.path("FRecord.dat");
  {
    std::ofstream rec(record, std::ios::binary);
    for (int u = 0; u < 95; ++u) {  // 9.5 s, at the recorder's pace
      rec.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size() * 2));
      rec.flush();
      std::this_thread::sleep_for(100ms);
    }
  }
  const auto onDisk = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::pair{std::int64_t{st.st_size}, std::int64_t{st.st_blocks} * 512}
                                          : std::pair{std::int64_t{-1}, std::int64_t{-1}};
  };
  const auto [recLength, recBlocks] = onDisk(record);
  const auto [outLength, outBlocks] = onDisk(run.app.path("FOut.dat"));
  run.store.write(K, P, proto::kMode, "OFF");
  ASSERT_TRUE(p.wait(2000).has_value());
  constexpr std::int64_t kMiB = 1 << 20;
  EXPECT_GT(recLength, 8 * 44100 * 4);
  EXPECT_GT(outLength, 7 * 44100 * 4);
  // Both passed 1 s + 1 MiB, so at least one MiB went back to the disk.
  EXPECT_LE(recBlocks, recLength - kMiB + 64 * 1024) << "FRecord.dat kept all its blocks";
  EXPECT_LE(outBlocks, outLength - kMiB + 64 * 1024) << "FOut.dat kept all its blocks";
}

TEST(Tempowarp, LiveRunStoppedBeforeCaptureStartsDoesNotLinger) {
  RunDir run;
  run.keys("MIC", 44100, 2, 16);
  test::Process p(tempowarp());
  // Let it reach its wait for FRecord.dat (it shows nothing while there).
  std::this_thread::sleep_for(150ms);
  run.store.write(K, P, proto::kMode, "OFF");
  auto rc = p.wait(2000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(run.endAnal(), "2");
}

// Whatever QT says, the pacing keeps to real time and Mode = "OFF" written by
// any client ends the run within a sleep slice: a huge factor once made one
// sleep of many seconds, and a factor of 1e300 turned the pacing off.
TEST(Tempowarp, ModeFromAnyClientEndsTheRunWhateverTheFactors) {
  for (const char* qt : {"1", "1000", "1e300"}) {
    SCOPED_TRACE(std::string("QT=") + qt);
    RunDir run;
    run.keys("WAV", 22050, 2, 16);
    run.store.write(K, P, proto::kQT, qt);
    auto src = signal(22050 * 20, 440, 900, 22050);
    writeSamples16(run.app.path("FLeft.dat"), src);
    writeSamples16(run.app.path("FRight.dat"), src);
    const auto started = std::chrono::steady_clock::now();
    test::Process p(tempowarp());
    // One second of output (at most twice the source's length per block)
    // takes most of a second: it stays within its lead of the clock.
    constexpr std::int64_t kOneSecond = 4 * 22050;
    ASSERT_TRUE(test::waitFor([&] { return run.outBytes() >= kOneSecond; }, 4000));
    EXPECT_GT(std::chrono::steady_clock::now() - started, 700ms);
    EXPECT_LT(run.outBytes(), 3 * kOneSecond);

    const auto took = test::secondsToEndAfterOutsideWrite(run.app.settingsPath(), K, P, proto::kMode, "OFF",
                                                          [&] { return !p.running(); }, 2000);
    ASSERT_TRUE(took.has_value()) << "Mode = OFF went unheard";
    EXPECT_LT(*took, 1.0);
    EXPECT_EQ(p.wait(0), 0);
    EXPECT_EQ(run.endAnal(), "2");
    EXPECT_EQ(run.outBytes() % 4, 0);
  }
}

// With the engine's play position published, a file run's end waits for the
// output to be heard however long that takes (a stalled sink), not for a
// clock; one frame short of the end is not the end.
TEST(Tempowarp, AFileRunEndsWhenItsOutputHasBeenHeard) {
  RunDir run;
  run.keys("WAV", 44100, 2, 16);
  writeSamples16(run.app.path("FLeft.dat"), signal(4410, 440, 1250, 44100));
  writeSamples16(run.app.path("FRight.dat"), signal(4410, 660, 2900, 44100));
  run.store.writeInt(K, proto::kSecOrbisonic, proto::kOutPlayed, 0);
  test::Process p(tempowarp());
  ASSERT_TRUE(p.started());
  // Well past the 2 s grace a run without a published position gets.
  std::this_thread::sleep_for(2800ms);
  ASSERT_TRUE(p.running()) << "the run ended before its output was heard";
  EXPECT_EQ(run.get(proto::kMode), "ON");
  const std::int64_t out = run.outBytes();
  ASSERT_GT(out, 4 * 4410);
  run.store.writeInt(K, proto::kSecOrbisonic, proto::kOutPlayed, out - 4);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(p.running()) << "one frame was still unheard";
  run.store.writeInt(K, proto::kSecOrbisonic, proto::kOutPlayed, out);
  auto rc = p.wait(1000);
  ASSERT_TRUE(rc.has_value()) << "the heard output did not end the run";
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(run.get(proto::kMode), "OFF");
  EXPECT_EQ(run.endAnal(), "2");
}
