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

// The block's delayed signal (in the line) through this ear's filter into
// acc, moving between from and to for the first `moving` frames.
void Binaural::Ear::filter(const float* t, std::size_t moving, float* acc, std::size_t n) {
  const FirKernels& fir = firKernels();
  fir.run2(from, to, line, kHrtfTaps, t, acc, moving);
  fir.run(to, line + moving, kHrtfTaps, acc + moving, n - moving);
  std::memmove(line, line + n, (kHrtfTaps - 1) * sizeof(float));
}

namespace {
using Vec4i = int __attribute__((vector_size(16)));
}  // namespace

// Every ear's fractional delay over the block, the four ears of two voices
// in one vector (cubic Lagrange as DelayRing::read). The voices' rings hold
// the whole block already: frame i reads n - 1 - i samples further back.
void Binaural::delays(const float* t, std::size_t n) {
  constexpr std::size_t kMask = kRing - 1, kHistory = kHrtfTaps - 1;
  Vec4 d0, dd;
  for (int j = 0; j < 4; ++j) {
    const Ear& e = voice_[j / 2 % voices_].ears[j % 2];
    d0[j] = kBaseDelay + e.delayFrom + static_cast<float>(n - 1);
    dd[j] = e.delayTo - e.delayFrom;
  }
  const float* ring[2] = {voice_[0].delay.buf, voice_[voices_ - 1].delay.buf};
  const std::size_t pos[2] = {voice_[0].delay.pos, voice_[voices_ - 1].delay.pos};
  for (std::size_t i = 0; i < n; ++i) {
    const Vec4 d = d0 - static_cast<float>(i) + t[i] * dd;
    const Vec4i whole = __builtin_convertvector(d, Vec4i);
    const Vec4 f = d - __builtin_convertvector(whole, Vec4);
    Vec4 xm1, x0, x1, x2;
    for (int j = 0; j < 4; ++j) {
      const float* buf = ring[j / 2];
      const std::size_t at = pos[j / 2] - static_cast<std::size_t>(whole[j]);
      xm1[j] = buf[(at + 1) & kMask];
      x0[j] = buf[at & kMask];
      x1[j] = buf[(at - 1) & kMask];
      x2[j] = buf[(at - 2) & kMask];
    }
    const Vec4 fm1 = f - 1, fm2 = f - 2, fp1 = f + 1, ffm1 = f * fm1, fp1fm2 = fp1 * fm2;
    constexpr float kSixth = 1.0f / 6;
    const Vec4 s = (-kSixth * ffm1 * fm2) * xm1 + (0.5f * fp1fm2 * fm1) * x0 + (-0.5f * fp1fm2 * f) * x1 +
                   (kSixth * fp1 * ffm1) * x2;
    for (int j = 0; j < 2 * voices_; ++j) voice_[j / 2].ears[j % 2].line[kHistory + i] = s[j];
  }
}

void Binaural::target(Voice& v, const Place& p, double azimuthOffset) {
  hrtf_.lookup(p.azimuthDeg() + azimuthOffset, p.elevationDeg(), scratch_);
  for (int e = 0; e < 2; ++e) {
    std::reverse_copy(scratch_.taps[e].begin(), scratch_.taps[e].end(), v.ears[e].to);
    v.ears[e].delayTo = std::min(scratch_.delay[e], float(kRing - 8 - kBlock) - kBaseDelay);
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
  float t[kBlock] = {}, acc[2][kBlock] = {};
  const std::size_t moving = static_cast<std::size_t>(std::clamp(stepFrames_ - t_, 0, static_cast<int>(n)));
  const float inv = 1.0f / static_cast<float>(stepFrames_);
  for (std::size_t i = 0; i < n; ++i) t[i] = i < moving ? static_cast<float>(t_ + static_cast<int>(i)) * inv : 1.0f;
  for (int k = 0; k < voices_; ++k) {
    Voice& v = voice_[k];
    const float* x = k == 0 ? inL : inR;
    for (std::size_t i = 0; i < n; ++i) {
      const float g = v.gainFrom + t[i] * (v.gainTo - v.gainFrom);
      const float a = v.airFrom + t[i] * (v.airTo - v.airFrom);
      v.delay.push(v.air.run(x[i] * g, a));
    }
  }
  delays(t, n);
  for (int k = 0; k < voices_; ++k) {
    voice_[k].ears[0].filter(t, moving, acc[0], n);
    voice_[k].ears[1].filter(t, moving, acc[1], n);
  }
  t_ += static_cast<int>(moving);
  std::copy_n(acc[0], n, outL);
  std::copy_n(acc[1], n, outR);
}

}  // namespace orbi::spatial
