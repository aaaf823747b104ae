// One tick of the track timer without the timer: what a track sets up when
// it is chosen, the interval it starts with and the one its tick asks for,
// the ball's home place, and the trajectory step with its arguments from
// the four ball knobs. The movement driver runs it on its QTimer and
// orbisonic-render on output frames, so both move the sound alike.
//
// Units: intervals in milliseconds, places in window pixels, knobs 0..1000.
// GUI thread (or the renderer's one thread); no allocation.
#pragma once

#include <cstdint>
#include <optional>

#include "common/motion/movement_view.h"
#include "common/motion/trajectories.h"

namespace orbi {

// The moving tracks, numbered as the driver's TrackKind values; None for
// Center, Manual and no track.
enum class TrackStep : std::int16_t {
  Circle2D = 0,
  HalfCircle2D = 1,
  FixH8_2D = 2,
  FixV8_2D = 3,
  PingPongH = 4,
  PingPongV = 5,
  Circle3D = 6,
  FixV8_3D = 7,
  None = 10,
};

// The four ball knobs, each clamped to 0..1000 (the 16-bit products of the
// steps rely on that range).
struct TrackKnobs {
  int speed = 500, rad = 500, hor = 500, ver = 500;
};
TrackKnobs trackKnobsOf(const MovementView& view);

// The ball's home place: the room's centre less half the ball, rounded half
// to even (237, 485 in the standard layout); the steps' MoveX_0/MoveY_0.
struct TrackCentre {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
TrackCentre trackCentreFor(const RoomGeometry& room, double ballWidthPixels, double ballHeightPixels);

// The timer's interval when the track is chosen (0 for None).
int firstIntervalMs(TrackStep step);

// The shared state a chosen track starts from (before the movement reset).
void startTrack(TrackStep step, SharedTrackState& shared);

// The interval this tick sets from the speed knob, for the tracks whose
// speed is their beat; nullopt for the others (their interval stays).
std::optional<int> tickIntervalMs(TrackStep step, const TrackKnobs& knobs);

// One step of the track with the knobs' arguments.
void stepTrack(TrackStep step, const TrackKnobs& knobs, TrackCentre centre, Trajectories& paths);

}  // namespace orbi
