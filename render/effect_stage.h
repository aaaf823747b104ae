// orbisonic-render's effect box: "3d", "echo" or "normal" over the output
// frames, the source's place taken from the track at the exact frame each
// 25 ms position step ends (the ball between the track's ticks moves in a
// straight line). One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/dsp/spatial/spatial_effect.h"
#include "render/track_player.h"

namespace orbi::render {

// "3d", "echo", "normal" and the effect each names.
std::optional<spatial::Effect> effectNamed(const std::string& name);

// Pixels of the room picture to metres: the listener at the picture's
// centre, the picture's top ahead. The flat tracks move ahead and aside; the
// 3 Dim tracks aside and up, one metre ahead. Closer than half a metre the
// place is pushed out to that distance (ahead when at the centre).
spatial::Place placeOfBall(double dxPixels, double dyPixels, bool threeD);

class EffectStage {
 public:
  // track: the step of --track (None for the centre or no track). Null and
  // `error` when the effect cannot run (the HRTF data unusable).
  static std::unique_ptr<EffectStage> create(spatial::Effect effect, int rate, int channels, TrackStep track,
                                             const KnobValues& knobs, std::string& error);

  // Frame `frame` in place (called with increasing frames from 0).
  void at(std::int64_t frame, double& left, double& right);
  // n frames from `first` (following the frames before): out points at the
  // rendered frames, valid until the next call.
  void block(std::int64_t first, const double* left, const double* right, std::size_t n, const float*& outLeft,
             const float*& outRight);
  // True when the effect renders the direction itself: the track's pan is
  // then left out and only its volume kept.
  bool rendersDirection() const { return fx_->effect() == spatial::Effect::ThreeD; }

 private:
  struct Tick {
    double frame = 0, left = 0, top = 0;
  };
  spatial::Place placeAt(std::int64_t frame);

  std::unique_ptr<spatial::SpatialEffect> fx_;
  std::unique_ptr<TrackPlayer> track_;  // its own copy of the track's ticks
  bool threeD_ = false;
  double homeLeft_ = 0, homeTop_ = 0;
  Tick prev_, next_;
  std::vector<float> left_, right_;
};

}  // namespace orbi::render
