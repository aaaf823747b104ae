/*
 * Turns the four knob positions and the room's geometry into the arguments of one Trajectories
 * step, so that a driver with a timer and a renderer without one run the same tick. When a track
 * is chosen, a caller sets up shared state with startTrack and takes the first interval from
 * firstIntervalMs; on each tick it asks tickIntervalMs for the next interval, then calls
 * stepTrack. These functions keep no state of their own: all path state lives in the Trajectories
 * passed in.
 */
#include "common/motion/track_tick.h"

#include <algorithm>

#include "common/rounding.h"

namespace orbi {

TrackKnobs trackKnobsOf(const MovementView& view) {
  // Clamping keeps the int16 products in stepTrack in range: speed*18 is at most 18000 and hor*9
  // at most 9000.
  auto knob = [&](BallKnob k) { return std::clamp(view.knobPosition(k), 0, 1000); };
  return {knob(BallKnob::Speed), knob(BallKnob::Rad), knob(BallKnob::Hor), knob(BallKnob::Ver)};
}

TrackCentre trackCentreFor(const RoomGeometry& room, double ballWidthPixels, double ballHeightPixels) {
  // Example: a room 401 wide at left 100 with a ball 26 wide gives 200.5 + 100 - 13 = 287.5, which
  // rounds half to even to 288.
  return {roundHalfEven(room.width / 2 + room.left - ballWidthPixels / 2),
          roundHalfEven(room.height / 2 + room.top - ballHeightPixels / 2)};
}

int firstIntervalMs(TrackStep step) {
  switch (step) {
    case TrackStep::Circle2D:
    case TrackStep::PingPongH:
    case TrackStep::PingPongV: return 25;
    case TrackStep::HalfCircle2D:
    case TrackStep::FixH8_2D:
    case TrackStep::FixV8_2D: return 100;
    case TrackStep::Circle3D: return 50;
    case TrackStep::FixV8_3D: return 10;
    case TrackStep::None: break;
  }
  return 0;
}

void startTrack(TrackStep step, SharedTrackState& shared) {
  switch (step) {
    case TrackStep::HalfCircle2D: shared.HalfCircleDirection = 1; break;
    case TrackStep::PingPongH:
    case TrackStep::PingPongV: shared.PingPongDirection = 1; break;
    // Radians stored where degrees are read: the first lap starts near 0.
    case TrackStep::Circle3D: shared.Angle3D = -3.141592654 / 2; break;
    // Degrees: -90 is also where both 3D steps restart each lap.
    case TrackStep::FixV8_3D: shared.Angle3D = -90; break;
    default: break;
  }
}

std::optional<int> tickIntervalMs(TrackStep step, const TrackKnobs& k) {
  const int S = k.speed;
  switch (step) {
    case TrackStep::HalfCircle2D:
    // Speed 0 gives 200 ms and speed 1000 gives 1 ms; speed 500 gives 100.5, which rounds to 100.
    case TrackStep::FixV8_3D: return roundHalfEven(200 - S / 1000.0 * 199);
    case TrackStep::FixH8_2D:
    case TrackStep::FixV8_2D: return roundHalfEven(200 - S * 0.199);
    // This is 10 ms longer than the line above: 210 at speed 0, 11 at speed 1000.
    case TrackStep::Circle3D: return roundHalfEven(210 - S / 1000.0 * 199);
    default: return std::nullopt;
  }
}

void stepTrack(TrackStep step, const TrackKnobs& k, TrackCentre c, Trajectories& paths) {
  const int S = k.speed, R = k.rad, H = k.hor, V = k.ver;
  switch (step) {
    case TrackStep::Circle2D: {
      const auto s18 = static_cast<std::int16_t>(S * 18);
      // At speed 500 the angle grows by 9000/1000 + 1 = 10 degrees per tick; the radius is 40 at
      // rad 0 and 180 at rad 1000.
      paths.Circle_2D(roundHalfEven(R * 0.14 + 40), roundHalfEven(s18 / 1000.0 + 1), c.x, c.y);
      break;
    }
    case TrackStep::HalfCircle2D: {
      const auto h9 = static_cast<std::int16_t>(H * 9);
      // Horizontal runs from 10 at hor 0 down to 1 at hor 1000, and is 5.5 at hor 500.
      paths.HalfCircle_2D(static_cast<std::int16_t>(roundHalfEven(R * 0.179 + 1)), 10 - h9 / 1000.0, c.x, c.y);
      break;
    }
    case TrackStep::FixH8_2D:
      // The horizontal knob sizes the loops, the vertical one divides both offsets.
      paths.FixH8_2D(static_cast<std::int16_t>(roundHalfEven(H * 0.079 + 1)),
                     static_cast<std::int16_t>(roundHalfEven(10 - V * 0.008)), c.x, c.y);
      break;
    case TrackStep::FixV8_2D: {
      const std::int32_t rx = roundHalfEven(H * 0.09 + 10);
      const std::int32_t ry = roundHalfEven(V * 0.017 + 5);
      // Both loops use the same radii: x 10..100 and y 5..22 pixels.
      paths.FixV8_2D(rx, ry, rx, ry, c.x, c.y);
      break;
    }
    case TrackStep::PingPongH: paths.PingPongH(roundHalfEven(S / 10.0), roundHalfEven(V / 10.0 - 50)); break;
    case TrackStep::PingPongV: paths.PingPongV(roundHalfEven(S / 10.0), roundHalfEven(H / 10.0 - 50)); break;
    case TrackStep::Circle3D: paths.Circle_3D(roundHalfEven(R * 0.14 + 40), c.x, c.y); break;
    // The radii are fixed, so the knobs reach this track only through its interval.
    case TrackStep::FixV8_3D: paths.FixV8_3D(90, 90, 90, 90, c.x, c.y); break;
    case TrackStep::None: break;
  }
}

}  // namespace orbi
