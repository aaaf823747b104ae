// What the player's effects need to know of the ball: for a moving track
// everything to run it forward from its last tick (a track is a function of
// time, so the sound can follow the ball exactly where it will be heard),
// otherwise a still place. The movement driver hands these to the engine
// after every tick; the engine stamps them with the stream frame heard at
// that moment. GUI thread.
#pragma once

#include "common/motion/movement_view.h"
#include "common/motion/track_tick.h"
#include "common/motion/trajectories.h"

namespace orbi {

// A track just after one of its ticks.
struct TrackSnapshot {
  TrackStep step = TrackStep::None;
  TrackKnobs knobs;
  TrackCentre centre;
  RoomGeometry room;
  double ballWidth = 30, ballHeight = 33;
  SharedTrackState shared;
  InstanceTrackState instance;
  int intervalMs = 0;  // until the next tick
  double ballLeft = 0, ballTop = 0;
  bool threeD = false;
};

// The ball's offset from the room's centre as fractions of the room's
// width and height (-0.5..0.5, right and down positive).
struct BallOffset {
  double x = 0, y = 0;
  bool threeD = false;
};

class BallPlaceSink {
 public:
  virtual ~BallPlaceSink() = default;
  virtual void ballTicked(const TrackSnapshot& track) = 0;
  // Center, Manual, or no track: the ball stays here until told otherwise.
  virtual void ballStill(const BallOffset& place) = 0;
};

}  // namespace orbi
