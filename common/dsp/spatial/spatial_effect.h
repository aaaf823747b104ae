// The effect box's three sounds for one stream, as the player and
// orbisonic-render run them: "3D_effect" (binaural, headphones), "Echo" (the
// room's reflections and tail) and "Normal" (nothing at all: the samples are
// not touched). Samples are floats in -1..1, stereo planar. After create(),
// everything runs on one audio thread without allocation or locks.
//
// A stream is cut into position steps of stepFrames() frames counted from
// its first frame; at the start of each step the effect is told the place
// for the step's end and moves there linearly. render() does that cutting for
// any block: the caller only says which stream frame the block starts at
// and how to find the place at a stream frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/dsp/spatial/place.h"
#include "common/dsp/spatial/room_echo.h"

namespace orbi::spatial {

// The entries of the effect box, in its order (the EffectIndex stored).
enum class Effect : int { ThreeD = 0, Echo = 1, Normal = 2 };

class HrtfSet;
class Binaural;

class SpatialEffect {
 public:
  struct Setup {
    Effect effect = Effect::Normal;
    int rate = 44100;
    int channels = 2;  // of the source: 1 renders a mono fold-down
    std::string sofaPath;  // empty: the packaged default
    // A set already loaded for this rate (loading takes about a second;
    // the set is read-only and may be shared); null: load sofaPath.
    std::shared_ptr<const HrtfSet> hrtf;
    Room room;
  };
  // Null and a one-line `error` when the HRTF data cannot be used; the
  // caller then plays "Normal".
  static std::unique_ptr<SpatialEffect> create(const Setup& setup, std::string& error);
  ~SpatialEffect();
  SpatialEffect(const SpatialEffect&) = delete;
  SpatialEffect& operator=(const SpatialEffect&) = delete;

  Effect effect() const { return effect_; }
  int stepFrames() const { return stepFrames_; }

  // The place before the first frame (no transition).
  void reset(const Place& p);
  // n frames starting at stream frame `first`, in place. placeAt(frame)
  // returns the Place for a stream frame (called once per step, with the
  // frame at the step's end).
  template <class PlaceAt>
  void render(float* left, float* right, std::size_t n, std::int64_t first, PlaceAt&& placeAt) {
    if (effect_ == Effect::Normal) return;
    const std::int64_t step = stepFrames_;
    std::size_t done = 0;
    while (done < n) {
      const std::int64_t at = first + static_cast<std::int64_t>(done);
      const std::int64_t into = at % step;
      if (into == 0) moveTo(placeAt(at + step));
      const auto len = static_cast<std::size_t>(std::min<std::int64_t>(step - into, static_cast<std::int64_t>(n - done)));
      process(left + done, right + done, len);
      done += len;
    }
  }

  // The pieces render() uses, for callers with their own steps.
  void moveTo(const Place& p);
  void process(float* left, float* right, std::size_t n);
  // For comparison tests: the binaural filters jump instead of moving.
  void setHardSwitch(bool on);

 private:
  SpatialEffect() = default;

  Effect effect_ = Effect::Normal;
  int channels_ = 2;
  int stepFrames_ = 1;
  std::shared_ptr<const HrtfSet> hrtf_;
  std::unique_ptr<Binaural> binaural_;
  std::unique_ptr<RoomEcho> echo_;
  float limit_ = 1;  // the limiter's gain
  float release_ = 0;
};

}  // namespace orbi::spatial
