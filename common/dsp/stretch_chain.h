// The speed and pitch chain Tempowarp runs and orbisonic-render repeats
// offline: per channel one ClsWsolaQuick (time scale) followed by the
// linear resampler (pitch), block by block, with Tempowarp's engine
// settings (decimation 5, template two thirds of the window).
//
// Units: a block is N frames of one channel (N samples, since a channel has
// one sample per frame); output lengths are frames of one channel too.
// Factors: the time factor is the engine's (output/input duration before the
// resampler), the pitch factor the resampler's (above 1 stretches and lowers
// the pitch); their product is the duration factor QT.
//
// Limits are enforced in one place: a StretchFactors is only made by
// clampedFactors (values from the store, which any SQLite client may write)
// or checkedFactors (values a user typed, refused when out of range), so
// the engine never sees a factor its buffers cannot hold.
//
// Threads and allocation: setUp allocates; process and processInto allocate
// nothing. Each StretchChannel is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/dsp/wsola.h"

namespace orbi {

// The engine's time factor range (its buffers hold Nout = 0.5N..2N) and the
// resampler's guard against a non-positive or absurd pitch factor.
inline constexpr double kMinTimeFactor = 0.5;
inline constexpr double kMaxTimeFactor = 2.0;
inline constexpr double kMinPitchFactor = 0.25;
inline constexpr double kMaxPitchFactor = 4.0;

// Block sizes the engine's 16-bit positions allow.
inline constexpr int kMinBlockFrames = 8;
inline constexpr int kMaxBlockFrames = 2000;

// Frames per block at `rate` Hz: round(rate * 220 / 22050), halves to even
// (220 at 22050 Hz, 440 at 44100 Hz). Check with blockFramesSupported.
int blockFrames(int rate);
bool blockFramesSupported(int n);

// The two factors of one block, within the limits above.
class StretchFactors {
 public:
  StretchFactors() = default;
  double timeFactor() const { return time_; }
  double pitch() const { return pitch_; }
  // QT: how much longer the output lasts than the input.
  double duration() const { return time_ * pitch_; }

 private:
  friend StretchFactors clampedFactors(double qt, double qp);
  friend std::optional<StretchFactors> checkedFactors(double qt, double qp);
  StretchFactors(double time, double pitch) : time_(time), pitch_(pitch) {}
  double time_ = 1, pitch_ = 1;
};

// Tempowarp's rule for the store's QT and QP: time factor QT / QP clamped to
// 0.5..2 (1 when not finite), pitch QP clamped to 0.25..4.
StretchFactors clampedFactors(double qt, double qp);
// orbisonic-render's rule: QT / QP within 0.5..2 give or take 1e-12 (the
// rounding of 1/tempo and 2^(-semitones/12)), passed on unclamped so the
// blocks keep their lengths; QP within 0.25..4. nullopt otherwise.
std::optional<StretchFactors> checkedFactors(double qt, double qp);

// The chain's start-up, in output frames: the engine's first 4N samples
// are silent, which the resampler makes round(4N * pitch) (halves away from
// zero). At time factor 1 the source's first frame comes out there (within
// 2 frames, from the rounding of the block lengths). At other time factors
// the first searches move it: up to one block (N * pitch frames) later, or
// a third of one earlier.
std::int64_t startupFrames(int n, double pitch);

// An upper bound on the frames one block yields with these factors: the
// room processInto needs.
std::size_t maxBlockOutput(int n, const StretchFactors& f);

// The end of a stream: after the input, silent blocks flush the engine's
// latency (4N samples, and more of the source when stretching) so the source
// comes out whole. The flush is complete once more than kMinFlushBlocks of
// them were fed and a block comes out silent at 16 bits, or at the cap; that
// silent last block is not kept.
inline constexpr int kMinFlushBlocks = 4;
inline constexpr int kMaxFlushBlocks = 64;
inline bool flushComplete(int flushBlocks, bool silentBlock) {
  return flushBlocks > kMinFlushBlocks && (silentBlock || flushBlocks >= kMaxFlushBlocks);
}

class StretchChannel {
 public:
  // Allocates the engine and the block buffers and starts from silence.
  void setUp(int n);
  int blockFrames() const { return n_; }

  // The next block's N input samples, in -1..1, to fill before processing.
  std::span<double> input() { return in_; }

  // Time-scales input() and resamples it into out, which must have room for
  // maxBlockOutput(n, f) frames; returns the frames written.
  std::size_t processInto(const StretchFactors& f, double* out);
  // The same into the channel's own buffer (sized by setUp for the largest
  // factors); the view is valid until the next call.
  std::span<const double> process(const StretchFactors& f);

 private:
  ClsWsolaQuick engine_;
  std::vector<double> in_, out_;
  int n_ = 0;
};

}  // namespace orbi
