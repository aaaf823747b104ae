// The engine's two builds of its inner loops (x86-64 baseline and AVX2)
// give the same bits: the kernels on odd sizes, and the whole chain over a
// table of speed and pitch factors at 22.05, 44.1 and 48 kHz blocks. Skipped
// on a CPU without AVX2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/dsp/stretch_chain.h"
#include "common/dsp/wsola.h"
#include "common/dsp/wsola_kernels.h"

namespace orbi {
namespace {

constexpr double kPi = 3.14159265358979323846;

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// Partials, a pulse, noise and a stretch of silence with a faint tone in it.
std::vector<double> Signal(std::size_t frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.02);
  std::vector<double> v(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    double s = 0;
    for (int k = 0; k < 5; ++k) s += 0.12 * std::sin(2 * kPi * (0.0023 + 0.0071 * k) * t + k);
    s *= 0.55 + 0.45 * std::sin(t * 3e-4);
    const bool quiet = i % 20000 > 16000;
    v[i] = std::nearbyint((quiet ? 1e-6 * std::sin(0.01 * t) : s + noise(rng)) * 32767) / 32768;
  }
  return v;
}

// The chain as Tempowarp runs it, one channel, in the given build.
std::vector<double> RunChain(const wsola::Kernels& kernels, int n, double qt, double qp,
                             const std::vector<double>& in) {
  const auto f = checkedFactors(qt, qp);
  EXPECT_TRUE(f.has_value());
  ClsWsolaQuick engine;
  engine.SetUp(static_cast<std::int16_t>(n), 5, 2.0 / 3.0);
  engine.UseKernels(kernels);
  std::vector<double> out, block;
  for (std::size_t pos = 0; pos + n <= in.size(); pos += n) {
    const double previous = engine.LastOutputValue();
    Resample(engine.Wsola_Operation({in.data() + pos, static_cast<std::size_t>(n)}, f->timeFactor()), f->pitch(),
             previous, block);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

TEST(WsolaBuilds, ChosenBuildFollowsTheCpuAndTheSwitch) {
  const char* wide = std::getenv("ORBI_DSP_WIDE");
  if (wide && std::string(wide) == "0") {
    EXPECT_EQ(&wsola::chosenKernels(), &wsola::baselineKernels());
  } else if (wsola::wideKernels()) {
    EXPECT_EQ(&wsola::chosenKernels(), wsola::wideKernels());
  } else {
    EXPECT_EQ(&wsola::chosenKernels(), &wsola::baselineKernels());
  }
}

// Every window length and candidate count up to 40 (whole and partial
// groups of lags), random data with ties forced by repeated windows.
TEST(WsolaBuilds, KernelsAgreeOnEverySize) {
  const wsola::Kernels* wide = wsola::wideKernels();
  if (!wide) GTEST_SKIP() << "no AVX2 on this CPU";
  const wsola::Kernels& base = wsola::baselineKernels();
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int m = 1; m <= 40; ++m) {
    for (int count = 1; count <= 40; ++count) {
      std::vector<double> x(m), y(m + count + wsola::kPad);
      for (double& v : x) v = u(rng);
      for (double& v : y) v = u(rng);
      if (count % 3 == 0)  // a periodic y: equal scores, the first must win
        for (std::size_t i = 1; i < y.size(); ++i) y[i] = y[i % 2];
      std::vector<double> c1(count + wsola::kPad), v1(c1.size()), m1(c1.size());
      std::vector<double> c2(c1), v2(c1), m2(c1);
      const int b1 = base.bestCandidate(x.data(), y.data(), m, count, c1.data(), v1.data(), m1.data());
      const int b2 = wide->bestCandidate(x.data(), y.data(), m, count, c2.data(), v2.data(), m2.data());
      ASSERT_EQ(b1, b2) << "m " << m << " count " << count;
      ASSERT_EQ(std::memcmp(c1.data(), c2.data(), sizeof(double) * count), 0) << "m " << m << " count " << count;
    }
    std::vector<double> out1(m + 3), w(m + 3), in(m + 3);
    for (std::size_t i = 0; i < out1.size(); ++i) out1[i] = u(rng), w[i] = u(rng), in[i] = u(rng);
    std::vector<double> out2 = out1;
    base.overlapAdd(out1.data(), w.data(), in.data(), m);
    wide->overlapAdd(out2.data(), w.data(), in.data(), m);
    ASSERT_TRUE(SameBits(out1, out2)) << "overlap-add, length " << m;
  }
}

TEST(WsolaBuilds, ChainsAgreeBitForBit) {
  const wsola::Kernels* wide = wsola::wideKernels();
  if (!wide) GTEST_SKIP() << "no AVX2 on this CPU";
  const double factors[] = {0.5, 0.8, 1.0, 1.25, 2.0};
  for (const int n : {220, 440, 480}) {
    const auto in = Signal(static_cast<std::size_t>(n) * 120, static_cast<unsigned>(n));
    for (const double qt : factors) {
      for (const double qp : factors) {
        if (!checkedFactors(qt, qp)) continue;
        SCOPED_TRACE(testing::Message() << "N " << n << " QT " << qt << " QP " << qp);
        const auto a = RunChain(wsola::baselineKernels(), n, qt, qp, in);
        const auto b = RunChain(*wide, n, qt, qp, in);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(SameBits(a, b));
      }
    }
  }
}

}  // namespace
}  // namespace orbi
