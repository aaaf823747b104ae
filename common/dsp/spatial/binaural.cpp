#include "common/dsp/spatial/binaural.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbi::spatial {

namespace {
// Every ear's delay sits behind this, so the Lagrange reader always has a
// sample after the one it reads.
constexpr float kBaseDelay = 2;
}  // namespace

float distanceGain(double metres) { return static_cast<float>(1 / std::max(metres, 0.5)); }

float airCoefficient(double metres, int rate) {
  const double cutoff = std::min(20000.0 / (1 + std::max(metres, 0.0) / 8.5), 0.45 * rate);
  return static_cast<float>(1 - std::exp(-2 * std::numbers::pi * cutoff / rate));
}

Binaural::Binaural(const HrtfSet& hrtf, int channels)
    : hrtf_(hrtf), voices_(channels == 2 ? 2 : 1), stepFrames_(stepFramesFor(hrtf.rate())) {
  reset(Place{});
}

float Binaural::Ear::run(float x, float t, bool moving) {
  delay.push(x);
  const float d = kBaseDelay + delayFrom + t * (delayTo - delayFrom);
  const float s = delay.read(d);
  pos = (pos + kHrtfTaps - 1) % kHrtfTaps;
  hist[pos] = hist[pos + kHrtfTaps] = s;
  if (!moving) return dot(to, hist + pos, kHrtfTaps);
  float a, b;
  dot2(from, to, hist + pos, kHrtfTaps, a, b);
  return a + t * (b - a);
}

void Binaural::target(Voice& v, const Place& p, double azimuthOffset) {
  hrtf_.lookup(p.azimuthDeg() + azimuthOffset, p.elevationDeg(), scratch_);
  for (int e = 0; e < 2; ++e) {
    std::copy(scratch_.taps[e].begin(), scratch_.taps[e].end(), v.ears[e].to);
    v.ears[e].delayTo = std::min(scratch_.delay[e], float(kRing - 8) - kBaseDelay);
  }
  // Two speakers of a centred sound add up: keep its power.
  v.gainTo = distanceGain(p.distance()) * (voices_ == 2 ? std::numbers::sqrt2_v<float> / 2 : 1.0f);
  v.airTo = airCoefficient(p.distance(), hrtf_.rate());
}

// Freezes where a transition has got to as the start of the next one.
void Binaural::settle(Voice& v, float t) {
  for (auto& ear : v.ears) {
    for (std::size_t k = 0; k < kHrtfTaps; ++k) ear.from[k] += t * (ear.to[k] - ear.from[k]);
    ear.delayFrom += t * (ear.delayTo - ear.delayFrom);
  }
  v.gainFrom += t * (v.gainTo - v.gainFrom);
  v.airFrom += t * (v.airTo - v.airFrom);
}

void Binaural::reset(const Place& p) {
  for (int i = 0; i < voices_; ++i) {
    Voice& v = voice_[i];
    target(v, p, voices_ == 2 ? (i == 0 ? kSpread : -kSpread) : 0);
    settle(v, 1);
  }
  t_ = stepFrames_;
}

void Binaural::moveTo(const Place& p) {
  const float t = std::min(1.0f, static_cast<float>(t_) / static_cast<float>(stepFrames_));
  for (int i = 0; i < voices_; ++i) {
    Voice& v = voice_[i];
    settle(v, t);
    target(v, p, voices_ == 2 ? (i == 0 ? kSpread : -kSpread) : 0);
    if (hardSwitch_) settle(v, 1);
  }
  t_ = hardSwitch_ ? stepFrames_ : 0;
}

void Binaural::process(const float* inL, const float* inR, float* outL, float* outR, std::size_t n) {
  const float inv = 1.0f / static_cast<float>(stepFrames_);
  for (std::size_t i = 0; i < n; ++i) {
    const bool moving = t_ < stepFrames_;
    const float t = moving ? static_cast<float>(t_) * inv : 1.0f;
    if (moving) ++t_;
    float l = 0, r = 0;
    for (int k = 0; k < voices_; ++k) {
      Voice& v = voice_[k];
      const float x = k == 0 ? inL[i] : inR[i];
      const float g = v.gainFrom + t * (v.gainTo - v.gainFrom);
      const float a = v.airFrom + t * (v.airTo - v.airFrom);
      const float y = v.air.run(x * g, a);
      l += v.ears[0].run(y, t, moving);
      r += v.ears[1].run(y, t, moving);
    }
    outL[i] = l;
    outR[i] = r;
  }
}

}  // namespace orbi::spatial
