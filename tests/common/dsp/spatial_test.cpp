// The effect box's sounds measured on the packaged HRTF data: interaural
// time and level differences against the full measured responses, spurious
// energy while a source circles, the echo's first reflection against the
// room's geometry, the bypass and the failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>
#include <vector>

#include "common/dsp/spatial/binaural.h"
#include "common/dsp/spatial/hrtf_set.h"
#include "common/dsp/spatial/spatial_effect.h"

namespace orbi::spatial {
namespace {

constexpr int kRate = 44100;
using Signal = std::vector<float>;

class HrtfData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (access(HrtfSet::kDefaultPath, R_OK) != 0) return;
    std::string error;
    set_ = HrtfSet::load(HrtfSet::kDefaultPath, kRate, error).release();
    ASSERT_NE(set_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete set_;
    set_ = nullptr;
  }
  void SetUp() override {
    if (!set_) GTEST_SKIP() << HrtfSet::kDefaultPath << " is missing (Debian package libmysofa1): HRTF tests skipped";
  }
  static HrtfSet* set_;
};
HrtfSet* HrtfData::set_ = nullptr;

Signal noise(std::size_t n) {
  std::mt19937 gen(29);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  Signal s(n);
  for (auto& x : s) x = d(gen);
  return s;
}

Signal convolve(const Signal& x, const float* h, std::size_t taps) {
  Signal y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double s = 0;
    for (std::size_t k = 0; k < taps && k <= i; ++k) s += h[k] * x[i - k];
    y[i] = static_cast<float>(s);
  }
  return y;
}

// Interaural time (ms, positive when the left ear leads) by the cross-
// correlation's peak refined by a parabola, and level (dB, left over right).
void interaural(const Signal& l, const Signal& r, double& itdMs, double& ildDb) {
  const int maxLag = kRate / 1000 * 2;
  const std::size_t from = 2048;
  std::vector<double> c(2 * maxLag + 1);
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double s = 0;
    for (std::size_t i = from; i + maxLag < l.size(); ++i) s += double(l[i]) * r[i + lag];
    c[lag + maxLag] = s;
  }
  int best = 0;
  for (int i = 1; i < int(c.size()); ++i)
    if (c[i] > c[best]) best = i;
  double shift = 0;
  if (best > 0 && best + 1 < int(c.size())) {
    const double a = c[best - 1], b = c[best], d = c[best + 1];
    shift = 0.5 * (a - d) / (a - 2 * b + d);
  }
  itdMs = (best - maxLag + shift) * 1000.0 / kRate;
  double el = 0, er = 0;
  for (std::size_t i = from; i < l.size(); ++i) el += double(l[i]) * l[i], er += double(r[i]) * r[i];
  ildDb = 10 * std::log10(el / er);
}

TEST_F(HrtfData, StaticSourceKeepsTheMeasuredInterauralDifferences) {
  const Signal x = noise(kRate / 4);
  for (double az : {-90.0, -30.0, 0.0, 60.0, 90.0, 150.0}) {
    const std::size_t m = set_->nearest(az, 0);
    const Signal refL = convolve(x, set_->fullResponse(m, 0), set_->fullLength());
    const Signal refR = convolve(x, set_->fullResponse(m, 1), set_->fullLength());
    Binaural b(*set_, 1);
    b.reset(placeAt(az, 0, 1));
    Signal l(x.size()), r(x.size());
    b.process(x.data(), x.data(), l.data(), r.data(), x.size());
    // The full responses' interaural delay: where each ear's response starts.
    const double itdRef = (onsetOf(set_->fullResponse(m, 1), set_->fullLength()) -
                           onsetOf(set_->fullResponse(m, 0), set_->fullLength())) * 1000.0 / kRate;
    double unused, ildRef, itd, ild;
    interaural(refL, refR, unused, ildRef);
    interaural(l, r, itd, ild);
    std::printf("azimuth %6.1f: ITD %.3f ms (full %.3f), ILD %.2f dB (full %.2f)\n", az, itd, itdRef, ild, ildRef);
    EXPECT_NEAR(itd, itdRef, 0.05) << "azimuth " << az;
    EXPECT_NEAR(ild, ildRef, 1.0) << "azimuth " << az;
  }
}

// The worst frame's energy outside the tone, dB against the tone, over
// 46 ms frames (2048 samples) with a 4-term Blackman-Harris window. The tone
// is its bin +-10 (+-215 Hz): a source going round changes the tone's level
// and phase in each ear, which widens it that far (-70 dB at +-6 bins);
// clicks and zipper noise spread over the whole band.
double worstSpuriousDb(const Signal& s, double toneHz) {
  constexpr std::size_t kN = 2048;
  double worst = -400;
  for (std::size_t at = kN; at + kN <= s.size(); at += kN) {
    std::vector<std::complex<double>> a(kN);
    for (std::size_t i = 0; i < kN; ++i) {
      const double p = 2 * std::numbers::pi * double(i) / kN;
      a[i] = s[at + i] * (0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p));
    }
    for (std::size_t i = 1, j = 0; i < kN; ++i) {  // in-place radix-2
      std::size_t bit = kN >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= kN; len <<= 1)
      for (std::size_t i = 0; i < kN; i += len)
        for (std::size_t j = 0; j < len / 2; ++j) {
          const auto w = std::polar(1.0, -2 * std::numbers::pi * double(j) / double(len));
          const auto u = a[i + j], v = a[i + j + len / 2] * w;
          a[i + j] = u + v;
          a[i + j + len / 2] = u - v;
        }
    const double toneBin = toneHz * kN / kRate;
    double tone = 0, rest = 0;
    for (std::size_t k = 0; k <= kN / 2; ++k) (std::abs(double(k) - toneBin) <= 10 ? tone : rest) += std::norm(a[k]);
    worst = std::max(worst, 10 * std::log10(rest / tone + 1e-40));
  }
  return worst;
}

double circlingWorstDb(const HrtfSet& set, double toneHz, bool hardSwitch) {
  const std::size_t n = 2 * kRate;
  Signal x(n), l(n), r(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 0.5f * float(std::sin(2 * std::numbers::pi * toneHz * double(i) / kRate));
  Binaural b(set, 1);
  b.setHardSwitch(hardSwitch);
  // One turn per 2 s; each step aims at the place of its end.
  const auto placeOf = [](std::size_t frame) { return placeAt(360.0 * double(frame) / (2.0 * kRate), 0, 1.5); };
  b.reset(placeOf(0));
  const auto step = static_cast<std::size_t>(stepFramesFor(kRate));
  for (std::size_t at = 0; at < n; at += step) {
    const std::size_t len = std::min(step, n - at);
    b.moveTo(placeOf(at + step));
    b.process(x.data() + at, x.data() + at, l.data() + at, r.data() + at, len);
  }
  return std::max(worstSpuriousDb(l, toneHz), worstSpuriousDb(r, toneHz));
}

TEST_F(HrtfData, CirclingSourceLeavesNoSpuriousEnergyAndAHardSwitchWould) {
  for (double hz : {440.0, 150.0}) {
    const double smooth = circlingWorstDb(*set_, hz, false), hard = circlingWorstDb(*set_, hz, true);
    std::printf("%g Hz circling: worst frame %.1f dB, hard switch %.1f dB\n", hz, smooth, hard);
    EXPECT_LT(smooth, -75) << hz << " Hz";
    EXPECT_GT(hard, -75) << hz << " Hz: the measure cannot see a hard switch";
  }
}

TEST(SpatialEffect, NormalIsBitExact) {
  std::string error;
  auto fx = SpatialEffect::create({Effect::Normal, kRate, 2, "/nowhere.sofa", nullptr, {}}, error);
  ASSERT_NE(fx, nullptr) << error;
  Signal l = noise(5000), r = noise(5000);
  std::reverse(r.begin(), r.end());
  const Signal l0 = l, r0 = r;
  fx->render(l.data(), r.data(), l.size(), 0, [](std::int64_t) { return placeAt(70, 20, 3); });
  EXPECT_EQ(0, std::memcmp(l.data(), l0.data(), l.size() * sizeof(float)));
  EXPECT_EQ(0, std::memcmp(r.data(), r0.data(), r.size() * sizeof(float)));
}

TEST(SpatialEffect, EchoFirstReflectionArrivesWhenTheGeometrySays) {
  // Listener at (4, 3.5) in the default 8 x 7 m room, the source ahead: the
  // front wall's image comes first, its extra path twice the source's
  // distance to that wall.
  struct Case {
    double ahead;
    double expected;  // samples
  };
  for (const Case c : {Case{2, 3.0 / 343 * kRate}, Case{1, 5.0 / 343 * kRate}}) {
    ASSERT_NEAR(2 * (7 - 3.5 - c.ahead), c.expected / kRate * 343, 1e-9);
    std::string error;
    auto fx = SpatialEffect::create({Effect::Echo, kRate, 1, "", nullptr, {}}, error);
    ASSERT_NE(fx, nullptr) << error;
    fx->reset({0, c.ahead, 0});
    Signal l(2000, 0.0f), r(2000, 0.0f);
    l[0] = 0.5f;
    fx->render(l.data(), r.data(), l.size(), 0, [&](std::int64_t) { return Place{0, c.ahead, 0}; });
    // The first arrival after the direct sound, then its top.
    const auto level = [&](std::size_t i) { return std::abs(l[i]) + std::abs(r[i]); };
    std::size_t peak = 50;
    while (peak < 1200 && level(peak) < 0.04) ++peak;
    for (std::size_t i = peak + 1; i < peak + 4; ++i)
      if (level(i) > level(peak)) peak = i;
    EXPECT_NEAR(double(peak), c.expected, 1.0) << "source " << c.ahead << " m ahead";
  }
}

TEST(SpatialEffect, MissingOrCorruptHrtfFileIsRefusedWithItsName) {
  char path[] = "/tmp/orbi-sofa-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string junk(4096, 'x');
  ASSERT_EQ(write(fd, junk.data(), junk.size()), ssize_t(junk.size()));
  close(fd);
  for (const std::string& p : {std::string("/nonexistent/orbi.sofa"), std::string(path)}) {
    std::string error;
    EXPECT_EQ(SpatialEffect::create({Effect::ThreeD, kRate, 2, p, nullptr, {}}, error), nullptr);
    EXPECT_NE(error.find(p), std::string::npos) << error;
  }
  unlink(path);
}

}  // namespace
}  // namespace orbi::spatial
