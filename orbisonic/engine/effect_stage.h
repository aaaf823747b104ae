// The effect box in the player: "3D_effect" and "Echo" over each refill
// segment of Tempowarp's output, "Normal" not touching it. The window sets
// the box's choice at any time (an atomic read at every segment); a change
// cross-fades over one segment. Places come from the ball: a moving track is
// run forward from its last tick to the frames being rendered (stamped with
// the stream frame heard at that tick, so the sound is where the ball is
// seen when it is heard); a still place (Center, Manual) applies from the
// next segment written, a manual ball keeping that lag.
//
// The HRTF set loads on a thread of its own at the run's start (shared by
// later runs); until it is ready, and for good when it cannot be used, the
// 3D effect plays "Normal" and failure() says why once. The audio path
// (process) allocates nothing and takes no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/dsp/spatial/spatial_effect.h"
#include "common/motion/ball_place.h"
#include "common/motion/track_forecast.h"

namespace orbi {

// The box's choice (spatial::Effect as int); "Normal" until set.
void setChosenEffect(int index);
int chosenEffect();

// The SOFA file the 3D effect loads: the store's SofaFile when set, else
// the packaged default.
std::string sofaFileSetting();

class PlayerEffect {
 public:
  // A 16-bit stereo stream at `rate`, refilled `segmentFrames` at a time.
  PlayerEffect(int rate, int segmentFrames, const std::string& sofaPath);
  ~PlayerEffect();
  PlayerEffect(const PlayerEffect&) = delete;
  PlayerEffect& operator=(const PlayerEffect&) = delete;

  // One segment of interleaved 16-bit stereo frames in place; `first` is its
  // stream frame. Nothing is touched while "Normal" plays.
  void process(std::int16_t* frames, std::size_t n, std::int64_t first);
  // The effect this segment was rendered with (the one fading in).
  spatial::Effect playing() const { return playing_; }

  // The ball, stamped with the stream frame heard when it was there.
  void ballTicked(const TrackSnapshot& s, std::int64_t heardFrame);
  void ballStill(const BallOffset& b, std::int64_t nextFrame);

  // Once, after the 3D effect was chosen and its data cannot be used: why.
  bool takeFailure(std::string& why);

 private:
  struct Loader;
  void startLoader(spatial::SpatialEffect::Setup setup, const std::string& sofaPath);
  spatial::SpatialEffect* effectFor(spatial::Effect e);
  void renderWith(spatial::SpatialEffect& fx, float* l, float* r, std::size_t n, std::int64_t first);
  spatial::Place placeAt(std::int64_t frame);

  int rate_;
  std::shared_ptr<Loader> loader_;
  std::unique_ptr<spatial::SpatialEffect> echo_;
  spatial::Effect playing_ = spatial::Effect::Normal;
  bool failureTold_ = false;
  std::vector<float> wetL_, wetR_, oldL_, oldR_;

  // The ball.
  TrackForecast forecast_;
  bool moving_ = false;
  std::int64_t stampFrame_ = 0;
  BallOffset still_;
  std::int64_t stillFrom_ = 0;
  BallOffset before_;  // the still place before stillFrom_
};

}  // namespace orbi
