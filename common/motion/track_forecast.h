// A track run forward from a snapshot without a window: where the ball will
// be a given time after the snapshot's tick, moving in a straight line
// between ticks as the renderer's ball does. No allocation after
// construction; one thread.
#pragma once

#include <memory>

#include "common/motion/ball_place.h"

namespace orbi {

class TrackForecast {
 public:
  TrackForecast();
  ~TrackForecast();
  TrackForecast(const TrackForecast&) = delete;
  TrackForecast& operator=(const TrackForecast&) = delete;

  // Starts again from `s` at time 0 (its tick).
  void start(const TrackSnapshot& s);
  // Starts again from the last snapshot.
  void restart();
  // The ball's offset `ms` after the snapshot's tick; calls must not go back
  // in time between two start() calls.
  BallOffset at(double ms);

 private:
  struct State;
  void tick();
  std::unique_ptr<State> state_;
};

// The offset of a ball drawn at (left, top) from the track's home place.
BallOffset offsetOf(const TrackSnapshot& s, double left, double top);

}  // namespace orbi
