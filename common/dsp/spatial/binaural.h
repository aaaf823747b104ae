// Headphone rendering of a moving source through an HRTF set: one voice per
// virtual speaker (a mono source, or a stereo source's two channels at +-30
// degrees around its direction), each ear a cubic-Lagrange fractional delay
// feeding a minimum-phase FIR. A new place starts a transition over one
// position step in which filters, delays and the
// air-absorption low-pass move linearly, sample by sample. Audio thread after
// construction: no allocation, no lock.
#pragma once

#include <cstddef>

#include "common/dsp/spatial/hrtf_set.h"
#include "common/dsp/spatial/kernels.h"
#include "common/dsp/spatial/place.h"

namespace orbi::spatial {

class Binaural {
 public:
  // `hrtf` must outlive this and be prepared for the stream's rate.
  // channels: 1 (one voice) or 2 (two virtual speakers).
  Binaural(const HrtfSet& hrtf, int channels);

  // Jumps to a place at once (the start of a stream).
  void reset(const Place& p);
  // The place to reach at the end of the next position step.
  void moveTo(const Place& p);
  // A hard switch for comparison tests: the next place applies at once.
  void setHardSwitch(bool on) { hardSwitch_ = on; }
  // Renders n frames: in holds one or two channels (inR ignored for mono);
  // out gets left and right. in and out may be the same buffers.
  void process(const float* inL, const float* inR, float* outL, float* outR, std::size_t n);

  // Spread of the two virtual speakers, degrees either side.
  static constexpr double kSpread = 30;

 private:
  static constexpr std::size_t kRing = 512;
  // Frames rendered in one pass: each ear's delayed signal of a block lies in
  // one line after the taps' history, so every output is a dot product over
  // contiguous samples.
  static constexpr std::size_t kBlock = 256;
  struct Ear {
    float line[kHrtfTaps - 1 + kBlock] = {};  // oldest first, after its delay
    // The filters reversed (oldest tap first), as the line runs.
    float from[kHrtfTaps] = {}, to[kHrtfTaps] = {};
    float delayFrom = 0, delayTo = 0;
    void filter(const float* t, std::size_t moving, float* acc, std::size_t n);
  };
  struct Voice {
    DelayRing<kRing> delay;  // both ears read it, each at its own delay
    Ear ears[2];
    OnePole air;
    float gainFrom = 1, gainTo = 1, airFrom = 1, airTo = 1;
  };
  void target(Voice& v, const Place& p, double azimuthOffset);
  void settle(Voice& v, float t);
  void block(const float* inL, const float* inR, float* outL, float* outR, std::size_t n);
  void delays(const float* t, std::size_t n);

  const HrtfSet& hrtf_;
  int voices_;
  Voice voice_[2];
  HrtfFilter scratch_;
  int stepFrames_;
  int t_ = 0;  // frames into the current step
  bool hardSwitch_ = false;
};

// The coefficient of the air-absorption one-pole at `rate` for a distance
// (gentle: about 18 kHz at 1 m, 9 kHz at 10 m). Distance as gain is the
// trajectory's volume (see target()).
float airCoefficient(double metres, int rate);

}  // namespace orbi::spatial
