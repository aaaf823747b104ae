// The window's movement for orbisonic-render: the track box's names, and
// the track timer's ticks over output frames, each one step of the shared
// track tick (common/motion/track_tick.h) turned into channel gains by the
// playback engine's pan law. One thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/motion/track_tick.h"

namespace orbi::render {

struct TrackName {
  const char* name;
  TrackStep step;  // None for the centre
};

// The window's track box: "2 Dim" names, then "3 Dim" ones with a prefix
// (the two lists share names). "Manual" follows the mouse and has no place here.
inline constexpr std::array<TrackName, 10> kTrackNames{{
    {"Center", TrackStep::None},
    {"Circle", TrackStep::Circle2D},
    {"HalfCircle", TrackStep::HalfCircle2D},
    {"Fix8H", TrackStep::FixH8_2D},
    {"Fix8V", TrackStep::FixV8_2D},
    {"PingPongH", TrackStep::PingPongH},
    {"PingPongV", TrackStep::PingPongV},
    {"3D:Center", TrackStep::None},
    {"3D:Circle", TrackStep::Circle3D},
    {"3D:Fix8V", TrackStep::FixV8_3D},
}};

// nullptr for a name not in the list.
const TrackName* trackNamed(const std::string& name);

// The ball knobs as given on the command line, 0..1000.
struct KnobValues {
  int ballSpeed = 500, radius = 500, hor = 500, ver = 500;
};

class TrackPlayer {
 public:
  // A moving track (not None) at `rate` output frames per second.
  TrackPlayer(TrackStep step, const KnobValues& knobs, int rate);
  ~TrackPlayer();
  TrackPlayer(const TrackPlayer&) = delete;
  TrackPlayer& operator=(const TrackPlayer&) = delete;

  // The next tick's output frame; tickNow() runs it at once. With ballLeft()
  // and ballTop() (the ball's place after the last tick, window pixels) the
  // effect stage follows the ball between ticks.
  double nextTickFrame() const { return nextTick_; }
  void tickNow() {
    tick();
    nextTick_ += framesOf(intervalMs_);
  }
  double ballLeft() const;
  double ballTop() const;
  // The room picture the ball moves in.
  static RoomGeometry room();

  // Gains for output frame `frame` (called with increasing frames). Inline:
  // the writer asks for every frame, and only a tick does any work.
  void at(std::int64_t frame, double& left, double& right) {
    while (intervalMs_ > 0 && static_cast<double>(frame) >= nextTick_) {
      tick();
      nextTick_ += framesOf(intervalMs_);
    }
    left = left_;
    right = right_;
  }

 private:
  struct State;
  double framesOf(int ms) const { return ms * static_cast<double>(rate_) / 1000.0; }
  void tick();

  TrackStep step_;
  std::unique_ptr<State> state_;
  int rate_;
  TrackCentre centre_;
  int intervalMs_ = 0;
  double nextTick_ = 0;
  double left_ = 1, right_ = 1;  // the engine's gains after the last tick
};

}  // namespace orbi::render
