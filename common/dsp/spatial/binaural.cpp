#include "common/dsp/spatial/binaural.h"
#include "common/dsp/spatial/fir.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>

namespace orbi::spatial {

namespace {
// Every ear's delay sits behind this, so the Lagrange reader always has a
// sample after the one it reads.
constexpr float kBaseDelay = 2;
}  // namespace

float airCoefficient(double metres, int rate) {
  const double cutoff = std::min(20000.0 / (1 + std::max(metres, 0.0) / 8.5), 0.45 * rate);
  return static_cast<float>(1 - std::exp(-2 * std::numbers::pi * cutoff / rate));
}

Binaural::Binaural(const HrtfSet& hrtf, int channels)
    : hrtf_(hrtf), voices_(channels == 2 ? 2 : 1), stepFrames_(stepFramesFor(hrtf.rate())) {
  reset(Place{});
}

// One block of the voice's signal x through this ear into acc: the
// fractional delay sample by sample, then the filter (moving between from
// and to for the first `moving` frames) as one dot product per frame.
void Binaural::Ear::run(const float* x, const float* t, std::size_t moving, float* acc, std::size_t n) {
  constexpr std::size_t kHistory = kHrtfTaps - 1;
  for (std::size_t i = 0; i < n; ++i) {
    delay.push(x[i]);
    line[kHistory + i] = delay.read(kBaseDelay + delayFrom + t[i] * (delayTo - delayFrom));
  }
  const FirKernels& fir = firKernels();
  fir.run2(from, to, line, kHrtfTaps, t, acc, moving);
  fir.run(to, line + moving, kHrtfTaps, acc + moving, n - moving);
  std::memmove(line, line + n, kHistory * sizeof(float));
}

void Binaural::target(Voice& v, const Place& p, double azimuthOffset) {
  hrtf_.lookup(p.azimuthDeg() + azimuthOffset, p.elevationDeg(), scratch_);
  for (int e = 0; e < 2; ++e) {
    std::reverse_copy(scratch_.taps[e].begin(), scratch_.taps[e].end(), v.ears[e].to);
    v.ears[e].delayTo = std::min(scratch_.delay[e], float(kRing - 8) - kBaseDelay);
  }
  // Two speakers of a centred sound add up: keep its power. No distance gain
  // of its own: the trajectory's volume, applied after the effect in the
  // player and the render, already falls with the ball's distance (both
  // together made a Circle about 19 dB quieter than "Normal").
  v.gainTo = voices_ == 2 ? std::numbers::sqrt2_v<float> / 2 : 1.0f;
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
  for (std::size_t done = 0; done < n; done += kBlock) {
    const std::size_t m = std::min(kBlock, n - done);
    block(inL + done, inR + done, outL + done, outR + done, m);
  }
}

void Binaural::block(const float* inL, const float* inR, float* outL, float* outR, std::size_t n) {
  // Where each frame is in the transition, and how many frames still move.
  float t[kBlock], y[kBlock], acc[2][kBlock] = {};
  const std::size_t moving = static_cast<std::size_t>(std::clamp(stepFrames_ - t_, 0, static_cast<int>(n)));
  const float inv = 1.0f / static_cast<float>(stepFrames_);
  for (std::size_t i = 0; i < n; ++i) t[i] = i < moving ? static_cast<float>(t_ + static_cast<int>(i)) * inv : 1.0f;
  for (int k = 0; k < voices_; ++k) {
    Voice& v = voice_[k];
    const float* x = k == 0 ? inL : inR;
    for (std::size_t i = 0; i < n; ++i) {
      const float g = v.gainFrom + t[i] * (v.gainTo - v.gainFrom);
      const float a = v.airFrom + t[i] * (v.airTo - v.airFrom);
      y[i] = v.air.run(x[i] * g, a);
    }
    v.ears[0].run(y, t, moving, acc[0], n);
    v.ears[1].run(y, t, moving, acc[1], n);
  }
  t_ += static_cast<int>(moving);
  std::copy_n(acc[0], n, outL);
  std::copy_n(acc[1], n, outR);
}

}  // namespace orbi::spatial
