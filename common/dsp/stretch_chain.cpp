/*
 * Holds the factor rules and the per-channel chain. setUp sizes a StretchChannel's WSOLA engine
 * and buffers for the largest factors. Each processInto then time-scales the N input samples and
 * resamples the result into the caller's buffer.
 */
#include "common/dsp/stretch_chain.h"

#include <algorithm>
#include <cmath>

#include "common/rounding.h"

namespace orbi {

namespace {

constexpr std::int16_t kDecimation = 5;
constexpr double kWindowPar = 2.0 / 3.0;
// Slack on the time factor's range for factors computed from other figures.
constexpr double kFactorSlack = 1e-12;

}  // namespace

// At 48000 Hz this is 478.91, so 479 frames.
int blockFrames(int rate) { return roundHalfEven(rate * 220.0 / 22050.0); }

bool blockFramesSupported(int n) { return n >= kMinBlockFrames && n <= kMaxBlockFrames; }

StretchFactors clampedFactors(double qt, double qp) {
  double time = std::clamp(qt / qp, kMinTimeFactor, kMaxTimeFactor);
  // Only NaN reaches this line: an infinite quotient (qp 0) has already been clamped to 2.
  if (!std::isfinite(time)) time = 1.0;
  // time comes from the unclamped qp, so a clamped qp changes the duration: qt 1 and qp 8 give
  // time 0.5, pitch 4 and duration 2.
  return {time, std::clamp(qp, kMinPitchFactor, kMaxPitchFactor)};
}

std::optional<StretchFactors> checkedFactors(double qt, double qp) {
  const double time = qt / qp;
  // The ranges are written negated so that NaN fails them.
  if (!(time >= kMinTimeFactor - kFactorSlack && time <= kMaxTimeFactor + kFactorSlack)) return std::nullopt;
  if (!(qp >= kMinPitchFactor && qp <= kMaxPitchFactor)) return std::nullopt;
  return StretchFactors(time, qp);
}

// Example: n 440 and pitch 1.5 give 2640 frames.
std::int64_t startupFrames(int n, double pitch) { return std::llround(4.0 * n * pitch); }

std::size_t maxBlockOutput(int n, const StretchFactors& f) {
  // The engine gives round(N * time factor) samples, the resampler round(that * pitch).
  return static_cast<std::size_t>(std::ceil((std::ceil(n * f.timeFactor()) + 1) * f.pitch())) + 2;
}

void StretchChannel::setUp(int n) {
  n_ = n;
  engine_.SetUp(static_cast<std::int16_t>(n), kDecimation, kWindowPar);
  in_.assign(static_cast<std::size_t>(n), 0.0);
  // (8, 4) clamps to time 2 and pitch 4, the largest bound; for n 440 that is ceil(881·4) + 2 =
  // 3526 frames.
  out_.assign(maxBlockOutput(n, clampedFactors(kMaxTimeFactor * kMaxPitchFactor, kMaxPitchFactor)), 0.0);
}

std::size_t StretchChannel::processInto(const StretchFactors& f, double* out) {
  // The resampler starts from the sample before this block's first.
  const double previous = engine_.LastOutputValue();
  return ResampleInto(engine_.Wsola_Operation(in_, f.timeFactor()), f.pitch(), previous, out);
}

std::span<const double> StretchChannel::process(const StretchFactors& f) {
  return {out_.data(), processInto(f, out_.data())};
}

}  // namespace orbi
