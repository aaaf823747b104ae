// ClsWsolaQuick and Resample on signals generated here: the latency and
// block lengths, pitch kept by time scaling and moved by resampling
// (measured by zero crossings), silence, and sample-for-sample agreement
// with the word-for-word engine in wsola_literal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "common/dsp/wsola.h"
#include "common/dsp/wsola_kernels.h"
#include "tests/common/dsp/wsola_literal.h"

// Counts every allocation of the test program, to check that the engine's
// block call makes none (the sanitizers bring their own operator new).
#if !defined(__SANITIZE_ADDRESS__)
#define ORBI_COUNT_ALLOCATIONS 1
namespace {
std::atomic<long> g_allocations{0};
}
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

namespace orbi {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::int16_t kDecim = 5;
constexpr double kWindPar = 2.0 / 3.0;

std::vector<double> Tone(std::size_t frames, double cyclesPerSample, double amp = 0.5) {
  std::vector<double> v(frames);
  for (std::size_t i = 0; i < frames; ++i) v[i] = amp * std::sin(2 * kPi * cyclesPerSample * static_cast<double>(i));
  return v;
}

// Sines with drifting envelopes plus noise: a stand-in for music.
std::vector<double> MusicLike(std::size_t frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(frames);
  const double f[] = {0.0031, 0.0117, 0.0203, 0.0462};
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    double s = 0;
    for (int k = 0; k < 4; ++k) s += 0.15 * std::sin(2 * kPi * f[k] * t + k) * (0.6 + 0.4 * std::sin(t * 1e-4 * (k + 1)));
    v[i] = s * (0.5 + 0.5 * std::sin(t * 2e-5)) + 0.05 * u(rng);
  }
  return v;
}

// Frequency in cycles per sample from rising zero crossings.
double ZeroCrossingFrequency(const std::vector<double>& v, std::size_t from) {
  long first = -1, last = -1, count = 0;
  for (std::size_t i = from + 1; i < v.size(); ++i) {
    if (v[i - 1] < 0 && v[i] >= 0) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
      ++count;
    }
  }
  return count > 1 ? static_cast<double>(count - 1) / static_cast<double>(last - first) : 0;
}

int ToInt16(double z) { return static_cast<int>(std::nearbyint(z * 32768)); }

// Runs the whole per-block chain (engine then Resample) over `in` and
// returns the output; factors[b % size] is (Time_Factor, P) of block b.
struct Chain {
  std::vector<double> out;
  std::vector<std::size_t> blockLengths;
};

Chain RunQuick(std::int16_t n, const std::vector<double>& in, const std::vector<std::pair<double, double>>& factors,
               const wsola::Kernels& kernels = wsola::chosenKernels()) {
  ClsWsolaQuick engine;
  engine.SetUp(n, kDecim, kWindPar);
  engine.UseKernels(kernels);
  Chain c;
  std::vector<double> block;
  for (std::size_t b = 0; (b + 1) * n <= in.size(); ++b) {
    const auto [tf, p] = factors[b % factors.size()];
    const double previous = engine.LastOutputValue();
    const auto y = engine.Wsola_Operation({in.data() + b * n, static_cast<std::size_t>(n)}, tf);
    EXPECT_EQ(engine.LastOutputValue(), y.back());
    Resample(y, p, previous, block);
    c.out.insert(c.out.end(), block.begin(), block.end());
    c.blockLengths.push_back(block.size());
  }
  return c;
}

Chain RunLiteral(std::int16_t n, const std::vector<double>& in,
                 const std::vector<std::pair<double, double>>& factors) {
  literal::WsolaLiteral engine;
  engine.SetUp(n, kDecim, kWindPar);
  Chain c;
  for (std::size_t b = 0; (b + 1) * n <= in.size(); ++b) {
    const auto [tf, p] = factors[b % factors.size()];
    const double previous = engine.LastOutputValue();
    const auto y = engine.Wsola_Operation({in.data() + b * n, static_cast<std::size_t>(n)}, tf);
    const auto block = literal::ResampleLiteral(y, p, previous);
    c.out.insert(c.out.end(), block.begin(), block.end());
    c.blockLengths.push_back(block.size());
  }
  return c;
}

class EngineAtN : public ::testing::TestWithParam<std::int16_t> {};
INSTANTIATE_TEST_SUITE_P(BothRates, EngineAtN, ::testing::Values(std::int16_t{220}, std::int16_t{440}));

TEST_P(EngineAtN, FactorOneDelaysByFourBlocks) {
  const std::int16_t n = GetParam();
  const auto in = MusicLike(40 * static_cast<std::size_t>(n), 7);
  const auto c = RunQuick(n, in, {{1.0, 1.0}});
  ASSERT_EQ(c.out.size(), in.size());
  for (std::size_t i = 0; i < 4u * n; ++i) ASSERT_EQ(c.out[i], 0.0) << i;
  for (std::size_t i = 4u * n; i < in.size(); ++i) ASSERT_NEAR(c.out[i], in[i - 4u * n], 1e-12) << i;
}

TEST_P(EngineAtN, TimeScalingKeepsLengthsAndPitch) {
  const std::int16_t n = GetParam();
  const double f = 441.0 / (n * 100.0);  // 441 Hz at either rate
  const auto in = Tone(200 * static_cast<std::size_t>(n), f);
  for (const double tf : {0.5, 0.75, 1.0025, 2.0}) {
    SCOPED_TRACE(tf);
    const auto c = RunQuick(n, in, {{tf, 1.0}});
    for (const std::size_t len : c.blockLengths) ASSERT_EQ(len, static_cast<std::size_t>(std::nearbyint(n * tf)));
    EXPECT_NEAR(ZeroCrossingFrequency(c.out, 8u * n), f, f * 0.01);
  }
}

TEST_P(EngineAtN, PitchFactorTwoHalvesTheFrequency) {
  const std::int16_t n = GetParam();
  const double f = 882.0 / (n * 100.0);
  const auto in = Tone(200 * static_cast<std::size_t>(n), f);
  // QT = 1, QP = 2: the engine halves the duration, Resample doubles it back.
  const auto c = RunQuick(n, in, {{0.5, 2.0}});
  for (const std::size_t len : c.blockLengths) ASSERT_EQ(len, static_cast<std::size_t>(n));
  EXPECT_NEAR(ZeroCrossingFrequency(c.out, 8u * n), f / 2, f * 0.01);
}

TEST_P(EngineAtN, SilenceAndConstantStayFinite) {
  const std::int16_t n = GetParam();
  for (const double level : {0.0, 0.25, -1.0}) {
    const std::vector<double> in(60 * static_cast<std::size_t>(n), level);
    const auto c = RunQuick(n, in, {{0.5, 1.0}, {2.0, 1.0}, {0.8, 1.0}, {1.0, 2.0}});
    for (const double z : c.out) {
      ASSERT_TRUE(std::isfinite(z));
      if (level == 0.0) {
        ASSERT_EQ(z, 0.0);
      }
      ASSERT_LE(std::fabs(z), std::fabs(level) + 1e-12);
    }
  }
}

// Both builds of the engine's loops this CPU can run.
std::vector<const wsola::Kernels*> KernelBuilds() {
  std::vector<const wsola::Kernels*> builds{&wsola::baselineKernels()};
  if (const wsola::Kernels* wide = wsola::wideKernels()) builds.push_back(wide);
  return builds;
}

// The fast engine, in each build, against the word-for-word one: same
// lengths, and the same 16-bit output, sample for sample.
TEST_P(EngineAtN, MatchesLiteralEngine) {
  const std::int16_t n = GetParam();
  std::vector<double> changing;  // a new factor every block, both ways
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  for (int i = 0; i < 64; ++i) changing.push_back(u(rng));
  std::vector<std::pair<double, double>> everyBlock;
  for (const double tf : changing) everyBlock.emplace_back(tf, 1.0);

  // Silence, then a tone rising from far below 1 LSB: scores cross the
  // variance floor of the correlation.
  auto faint = Tone(300u * n, 0.013, 1.0);
  for (std::size_t i = 0; i < faint.size(); ++i) faint[i] *= i < 40u * n ? 0.0 : 1e-7 * std::pow(1.05, (i - 40u * n) / 200.0);

  const struct {
    const char* name;
    std::vector<double> in;
    std::vector<std::pair<double, double>> factors;
  } cases[] = {
      {"music 0.5", MusicLike(300u * n, 1), {{0.5, 1.0}}},
      {"music 0.8", MusicLike(300u * n, 2), {{0.8, 1.0}}},
      {"music 1.25", MusicLike(300u * n, 3), {{1.25, 1.0}}},
      {"music 2", MusicLike(300u * n, 4), {{2.0, 1.0}}},
      {"music pitch 0.5", MusicLike(300u * n, 5), {{2.0, 0.5}}},
      {"music pitch 2", MusicLike(300u * n, 6), {{0.5, 2.0}}},
      {"music every block", MusicLike(300u * n, 7), everyBlock},
      {"sweep 0.5/2", Tone(300u * n, 0.01), {{0.5, 1.0}, {2.0, 1.0}, {0.5, 1.0}, {1.0, 1.0}}},
      {"noise every block", MusicLike(300u * n, 8), {{0.5, 1.0}, {2.0, 1.0}, {1.5, 1.0}, {0.7, 1.0}}},
      {"faint after silence", faint, {{2.0, 1.0}, {0.5, 1.0}, {1.25, 1.0}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto lit = RunLiteral(n, tc.in, tc.factors);
    for (const wsola::Kernels* kernels : KernelBuilds()) {
      SCOPED_TRACE(kernels->name);
      const auto quick = RunQuick(n, tc.in, tc.factors, *kernels);
      ASSERT_EQ(quick.blockLengths, lit.blockLengths);
      int worst = 0;
      std::size_t differing = 0;
      for (std::size_t i = 0; i < lit.out.size(); ++i) {
        const int d = std::abs(ToInt16(quick.out[i]) - ToInt16(lit.out[i]));
        worst = std::max(worst, d);
        differing += d != 0;
      }
      EXPECT_EQ(worst, 0) << differing << " samples differ";
    }
  }
}

// SetUp restarts the stream from silence, and the block call allocates
// nothing whatever the factor does.
TEST_P(EngineAtN, SetUpRestartsAndBlocksDoNotAllocate) {
  const std::int16_t n = GetParam();
  const auto in = MusicLike(40u * n, 9);
  ClsWsolaQuick engine;
  std::vector<double> first, second;
  for (auto* out : {&first, &second}) {
    engine.SetUp(n, kDecim, kWindPar);
    out->reserve(2 * in.size());
#ifdef ORBI_COUNT_ALLOCATIONS
    const long before = g_allocations.load();
#endif
    for (std::size_t b = 0; b < 40; ++b) {
      const auto y = engine.Wsola_Operation({in.data() + b * n, static_cast<std::size_t>(n)}, b % 2 ? 2.0 : 0.5);
      out->insert(out->end(), y.begin(), y.end());
    }
#ifdef ORBI_COUNT_ALLOCATIONS
    EXPECT_EQ(g_allocations.load(), before);
#endif
  }
  EXPECT_EQ(first, second);
}

TEST(Resample, SmallCaseByHand) {
  // x = (0.2, 0.4, 0.8), P = 2.5: L = round(7.5) = 8, floor(P) = 2 samples
  // from Previous, then x(k) + (x(k+1) - x(k)) (i/P - k), last = x(3).
  const std::vector<double> x = {0.2, 0.4, 0.8};
  std::vector<double> y;
  Resample(x, 2.5, -0.3, y);
  const std::vector<double> want = {-0.3 + 0.5 * 1 / 2.5, -0.3 + 0.5 * 2 / 2.5, 0.2 + 0.2 * 0.2, 0.2 + 0.2 * 0.6,
                                    0.4 + 0.4 * 0.0,      0.4 + 0.4 * 0.4,      0.4 + 0.4 * 0.8, 0.8};
  ASSERT_EQ(y.size(), want.size());
  for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], want[i], 1e-15) << i;

  // P = 0.5: L = round(1.5) = 2 (halves to even), no Previous samples.
  Resample(x, 0.5, 9.0, y);
  ASSERT_EQ(y.size(), 2u);
  EXPECT_DOUBLE_EQ(y[0], 0.4);  // i = 1: c = 2, x(2)
  EXPECT_DOUBLE_EQ(y[1], 0.8);
}

}  // namespace
}  // namespace orbi
