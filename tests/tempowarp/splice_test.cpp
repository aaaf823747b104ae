// Seek and A-B loop of Tempowarp's file run, on the real worker: after a
// seek FOut.dat holds, from the announced offset, the literal algorithm run
// from the target (its silent start-up dropped); a loop goes on without a
// gap or a step larger than the signal's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/dsp/stretch_chain.h"
#include "common/store/protocol.h"
#include "common/store/seek_keys.h"
#include "common/store/settings.h"
#include "tests/support/process.h"
#include "tests/support/testenv.h"
#include "tests/support/wait.h"

using namespace orbi;

namespace {

constexpr std::string_view K = proto::kAppKelvane;
constexpr std::string_view P = proto::kSecPhonoplex;
constexpr int kFs = 22050;
constexpr int kN = 220;

std::vector<std::int16_t> tones(std::size_t frames, double f1, double f2) {
  std::vector<std::int16_t> s(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kFs;
    const double v = 0.45 * std::sin(2 * M_PI * f1 * t) + 0.3 * std::sin(2 * M_PI * f2 * t + 1.0);
    s[i] = static_cast<std::int16_t>(std::lround(v * (0.8 + 0.2 * std::sin(2 * M_PI * 1.3 * t)) * 32767));
  }
  return s;
}

void writeSamples(const std::string& path, const std::vector<std::int16_t>& s) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
}

std::vector<std::int16_t> readSamples(const std::string& path) {
  const auto bytes = test::readFile(path);
  std::vector<std::int16_t> s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return s;
}

std::int16_t to16(double z) { return static_cast<std::int16_t>(std::clamp(std::nearbyint(z * 32768.0), -32768.0, 32767.0)); }

// The literal chain from `from` to the end (and its flush), interleaved,
// its leading exact silence dropped as the worker drops it.
std::vector<std::int16_t> literalFrom(const std::vector<std::int16_t>& l, const std::vector<std::int16_t>& r,
                                      std::size_t from, double qt, double qp, std::size_t wantFrames) {
  StretchChannel a, b;
  a.setUp(kN);
  b.setUp(kN);
  const auto f = clampedFactors(qt, qp);
  std::vector<std::int16_t> out;
  bool started = false;
  for (std::size_t pos = from; out.size() < 2 * wantFrames && pos < l.size() + 64 * kN; pos += kN) {
    for (int i = 0; i < kN; ++i) {
      const std::size_t k = pos + static_cast<std::size_t>(i);
      a.input()[static_cast<std::size_t>(i)] = k < l.size() ? l[k] / 32768.0 : 0.0;
      b.input()[static_cast<std::size_t>(i)] = k < r.size() ? r[k] / 32768.0 : 0.0;
    }
    const auto x = a.process(f);
    const auto y = b.process(f);
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!started && x[i] == 0.0 && y[i] == 0.0) continue;
      started = true;
      out.push_back(to16(x[i]));
      out.push_back(to16(y[i]));
    }
  }
  return out;
}

struct SeekRun {
  test::TempAppDir app;
  SharedSettings store{app.settingsPath()};
  std::vector<std::int16_t> left, right;
  std::unique_ptr<test::Process> worker;

  SeekRun(double seconds, double qt, double qp) {
    const auto frames = static_cast<std::size_t>(seconds * kFs);
    left = tones(frames, 220, 330);
    right = tones(frames, 277, 415);
    writeSamples(app.path("FLeft.dat"), left);
    writeSamples(app.path("FRight.dat"), right);
    store.write(K, P, proto::kStatus, "WAV");
    store.writeInt(K, P, proto::kFs, kFs);
    store.writeInt(K, P, proto::kCh, 2);
    store.writeInt(K, P, proto::kBt, 16);
    store.write(K, P, proto::kMode, "ON");
    store.write(K, P, proto::kCheackPause, "False");
    store.write(K, P, proto::kQT, std::to_string(qt));
    store.write(K, P, proto::kQP, std::to_string(qp));
    // A request left from an earlier run is not for this one.
    store.write(K, P, proto::kSeekTo, "7 0");
  }
  void start() { worker = std::make_unique<test::Process>(test::binDir() + "/Tempowarp"); }
  std::int64_t outBytes() { return static_cast<std::int64_t>(test::readFile(app.path("FOut.dat")).size()); }
  std::optional<SpliceMark> splice() { return parseSplice(store.read(K, P, proto::kSpliceOut, "")); }
};

}  // namespace

// Every case's worker runs at once; each seeks 0.3 s into its run.
TEST(TempowarpSplice, SeekTableHearsTheSourceFromTheTarget) {
  struct Case {
    const char* name;
    double seconds, target, qt;
    bool paused;
  };
  const std::vector<Case> cases{{"to 0", 2.5, 0.0, 1, false},        {"middle", 2.5, 1.25, 1, false},
                                {"1 s before the end", 2.5, 1.5, 1, false}, {"beyond the end", 2.5, 9.0, 1, false},
                                {"paused", 2.5, 1.0, 1, true},      {"speed 0.5", 2.5, 1.25, 2, false},
                                {"speed 2", 2.5, 1.25, 0.5, false}};
  std::vector<std::unique_ptr<SeekRun>> runs;
  for (const auto& c : cases) {
    runs.push_back(std::make_unique<SeekRun>(c.seconds, c.qt, 1.0));
    runs.back()->start();
  }
  ASSERT_TRUE(test::waitFor([&] { return runs.back()->outBytes() > 0; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].paused) {
      runs[i]->store.write(K, P, proto::kCheackPause, "True");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    runs[i]->store.write(K, P, proto::kSeekTo, seekText({8, std::llround(cases[i].target * kFs)}));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    SeekRun& run = *runs[i];
    ASSERT_TRUE(test::waitFor([&] { return run.splice() && run.splice()->seq == 8; }, 3000));
    const SpliceMark mark = *run.splice();
    const auto target = std::min<std::int64_t>(std::llround(cases[i].target * kFs), std::ssize(run.left));
    EXPECT_EQ(mark.frame, target);
    if (cases[i].paused) {
      // Paused, the place moved and nothing more is written until Resume.
      const auto held = run.outBytes();
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      EXPECT_EQ(run.outBytes(), held);
      run.store.write(K, P, proto::kCheackPause, "False");
    }
    // The worker produced at least its lead at once.
    EXPECT_GE(run.outBytes() - mark.offset, target >= std::ssize(run.left) ? 0 : 4 * kFs / 2);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    SeekRun& run = *runs[i];
    const bool beyond = cases[i].target * kFs >= static_cast<double>(run.left.size());
    const std::int64_t offset = run.splice()->offset;
    if (!beyond) {
      ASSERT_TRUE(test::waitFor([&] { return run.outBytes() - offset >= 4 * kFs * 6 / 10; }, 3000));
    }
    run.store.write(K, P, proto::kMode, "OFF");
    ASSERT_TRUE(run.worker->wait(3000).has_value());
    const auto out = readSamples(run.app.path("FOut.dat"));
    const SpliceMark mark = *run.splice();
    const std::vector<std::int16_t> heard(out.begin() + mark.offset / 2, out.end());
    if (beyond) {
      EXPECT_TRUE(std::ranges::all_of(heard, [](std::int16_t v) { return v == 0; }));
      continue;
    }
    const auto want = literalFrom(run.left, run.right, static_cast<std::size_t>(mark.frame), cases[i].qt, 1.0,
                                  heard.size() / 2);
    ASSERT_GT(heard.size(), std::size_t{2 * kFs / 2});
    const std::size_t n = std::min(heard.size(), want.size());
    std::size_t differ = 0;
    for (std::size_t k = 0; k < n; ++k) differ += heard[k] != want[k];
    EXPECT_EQ(differ, 0u) << n / 2 << " frames compared";
    EXPECT_GE(n, 2u * kFs / 2);
  }
}

namespace {

// The largest step between neighbouring samples of one channel (c = 0, 1).
int largestStep(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to, int c) {
  int step = 0;
  for (std::size_t k = 2 * from + 2 + static_cast<std::size_t>(c); k < 2 * to; k += 2)
    step = std::max(step, std::abs(s[k] - s[k - 2]));
  return step;
}

// The longest run of frames whose 2 ms neighbourhood is quieter than `floor`.
std::size_t longestQuiet(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to, int floor) {
  const std::size_t w = kFs / 500;
  std::size_t run = 0, longest = 0;
  for (std::size_t f = from; f + w < to; ++f) {
    int peak = 0;
    for (std::size_t k = f; k < f + w; ++k) peak = std::max({peak, std::abs(int{s[2 * k]}), std::abs(int{s[2 * k + 1]})});
    run = peak < floor ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace

// A 1.5 s span repeated 5 times at speed 1.25 and 3 semitones up: no gap,
// no step larger than the signal's own, where a hard splice makes one.
TEST(TempowarpSplice, LoopRepeatsWithoutGapOrClick) {
  const double qt = 0.8, qp = std::pow(2.0, -3.0 / 12);
  SeekRun run(2.5, qt, qp);
  const std::int64_t a = kFs / 5, b = a + 3 * kFs / 2;
  // A span left from an earlier run is not for this one; a new one is.
  run.store.write(K, P, proto::kLoopSpan, loopText({a, b + 1}));
  run.start();
  ASSERT_TRUE(test::waitFor([&] { return run.outBytes() > 0; }, 5000));
  run.store.write(K, P, proto::kLoopSpan, loopText({a, b}));
  // The first pass to B, then four more of the span, at 1.25.
  const double seconds = (static_cast<double>(b) + 4.0 * static_cast<double>(b - a)) / kFs * qt;
  const auto bytes = static_cast<std::int64_t>(4 * seconds * kFs);
  ASSERT_TRUE(test::waitFor([&] { return run.outBytes() >= bytes; }, static_cast<int>(seconds * 1000) + 4000));
  EXPECT_TRUE(run.worker->running());  // the file alone would have ended
  run.store.write(K, P, proto::kMode, "OFF");
  ASSERT_TRUE(run.worker->wait(3000).has_value());
  const auto out = readSamples(run.app.path("FOut.dat"));
  const auto plain = literalFrom(run.left, run.right, 0, qt, qp, run.left.size());
  const std::size_t start = 4 * kN, frames = out.size() / 2;
  ASSERT_GT(frames, static_cast<std::size_t>(seconds * kFs) - 1);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const int own = largestStep(plain, 0, plain.size() / 2, c);
    EXPECT_LE(largestStep(out, start, frames, c), own);
    // A hard splice at the loop's end, landing where the phases differ
    // most near A, is what this check catches.
    const auto j = static_cast<std::size_t>(static_cast<double>(b) * qt);
    auto k = static_cast<std::size_t>(static_cast<double>(a) * qt);
    for (std::size_t m = k - 40; m < k + 40; ++m)
      if (std::abs(plain[2 * m + c] - plain[2 * j + c]) > std::abs(plain[2 * k + c] - plain[2 * j + c])) k = m;
    std::vector<std::int16_t> hard(plain.begin(), plain.begin() + 2 * static_cast<std::ptrdiff_t>(j + 1));
    hard.insert(hard.end(), plain.begin() + 2 * static_cast<std::ptrdiff_t>(k), plain.end());
    EXPECT_GT(largestStep(hard, 0, hard.size() / 2, c), own);
  }
  EXPECT_LT(longestQuiet(out, start + 2 * kN, frames, 2000), std::size_t{kFs / 1000});
}
