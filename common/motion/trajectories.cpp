/*
 * Holds the four 2D steps and the helpers that every step goes through. Each step updates its path
 * state in `shared` or `instance` and computes the ball's offset from its home place. It then
 * sends pan, volume and meter levels through the private helpers, which drop values that are not
 * finite; pan and volume are also rounded and clamped before they reach the engine. The steps also
 * run without an engine: the ball and the meters still move and ballLeft/ballTop still follow.
 * Because setEngine zeroes `instance`, per-run positions restart while directions and angles in
 * `shared` carry over.
 */
#include "common/motion/trajectories.h"

#include <algorithm>
#include <cmath>

#include "common/rounding.h"

namespace orbi {

namespace {

// The same ranges PanVolume accepts, so clamping here means the engine never sees a value it would
// reject.
constexpr std::int32_t kPanMin = -10000;
constexpr std::int32_t kPanMax = 10000;
constexpr std::int32_t kVolumeMin = -10000;
constexpr std::int32_t kVolumeMax = 0;

}  // namespace

void Trajectories::setEngine(PanVolume* engine) {
  engine_ = engine;
  instance = InstanceTrackState{};
}

void Trajectories::pan(double balance) {
  // Non-finite values come from zero divisors, for example a Horizontal of 0 in HalfCircle_2D.
  if (!engine_ || !std::isfinite(balance)) return;
  engine_->DatBalance(std::clamp(roundToInt32(balance), kPanMin, kPanMax));
}

void Trajectories::volume(double vol) {
  if (!engine_ || !std::isfinite(vol)) return;
  engine_->DatVolume(std::clamp(roundToInt32(vol), kVolumeMin, kVolumeMax));
}

void Trajectories::moveBall(double left, double top) {
  // A position that is not finite leaves the view and ballLeft/ballTop at the last place.
  if (!std::isfinite(left) || !std::isfinite(top)) return;
  view_.moveBall(left, top);
  ballLeft = left;
  ballTop = top;
}

void Trajectories::meter(Meter m, double level) {
  if (!std::isfinite(level)) return;
  view_.setMeterLevel(m, level);
}

void Trajectories::PingPongH(std::int32_t Speed, std::int32_t Ver) {
  const RoomGeometry room = view_.roomGeometry();
  const double row = room.top + room.height / 2 - view_.ballHeightPixels() / 2;
  view_.setBallVisible(true);

  std::int32_t& p = instance.pingPongH;
  // Example: Speed 50 moves 50/2.5 + 2 = 22 pixels per tick in the current direction.
  p = roundToInt32((Speed / 2.5 + 2) * shared.PingPongDirection + p);
  p = std::clamp(p, 0, 400);

  moveBall(room.left + p, row + Ver * 3.5);

  // This maps p 0..400 linearly to pan -3000..3000, with 0 at p 200.
  pan(p * 15.0 - 3000);
  // At Ver -50 the volume is -175 * 7 = -1225, and the volume meter is 0.
  volume(-std::abs(Ver * 3.5) * 7);
  meter(Meter::Volume, 100 - std::abs(Ver * 3.5) / 1.75);

  // Only the side the ball is on changes; the other keeps its level.
  if ((p - 200) / 2.0 >= 0)
    meter(Meter::Right, std::abs(p - 200) / 2.0);
  else
    meter(Meter::Left, std::abs(p - 200) / 2.0);

  // The clamp puts any overshoot exactly on a bound, so this test catches every turn.
  if (p == 0 || p == 400) shared.PingPongDirection = static_cast<std::int16_t>(-shared.PingPongDirection);
}

void Trajectories::PingPongV(std::int32_t Speed, std::int32_t Hor) {
  const RoomGeometry room = view_.roomGeometry();
  const double column = room.left + room.width / 2 - view_.ballWidthPixels() / 2;
  view_.setBallVisible(true);

  std::int32_t& p = instance.pingPongV;
  p = roundToInt32((Speed / 2.5 + 2) * shared.PingPongDirection + p);
  // The turn test below uses > 334, so landing on 335 reverses the ball.
  if (p >= 336) p = 335;
  if (p < 0) p = 0;

  moveBall(column + Hor * 3.5, room.top + p);

  pan(Hor * 3.5 * 15);
  // The ball is loudest at p 180; p 0 gives -1260.
  volume(-7.0 * std::abs(p - 180));
  meter(Meter::Volume, 100 - std::abs(p - 180) / 1.75);

  const int h = view_.knobPosition(BallKnob::Hor);
  if (h == 500) {
    meter(Meter::Right, 100);
    meter(Meter::Left, 100);
  }
  // Example: knob 700 gives side 40, so Right 40 and Left 60.
  const double side = std::abs(h - 500.0) / 5;
  if (h >= 500) {
    meter(Meter::Right, side);
    meter(Meter::Left, 100 - side);
  } else {
    meter(Meter::Left, side);
    meter(Meter::Right, 100 - side);
  }

  if (p == 0 || p > 334) shared.PingPongDirection = static_cast<std::int16_t>(-shared.PingPongDirection);
}

void Trajectories::Circle_2D(std::int32_t Rad, std::int32_t SpeedBall, std::int32_t MoveX_0,
                             std::int32_t MoveY_0) {
  // The angle accumulates in float. It is reset only after the position at the overshoot angle has
  // been used, so with step 10 the angle 370 is drawn and the next tick restarts at 0.
  shared.CircleAngle = static_cast<float>(shared.CircleAngle + static_cast<double>(SpeedBall));
  const double r = Rad;
  shared.CircleOffsetX = static_cast<float>(r * std::cos(shared.CircleAngle * kTrackDeg));
  // The sine is negated so that growing angles move the ball up the window.
  shared.CircleOffsetY = static_cast<float>(-r * std::sin(shared.CircleAngle * kTrackDeg));
  const double x = shared.CircleOffsetX;
  const double y = shared.CircleOffsetY;
  if (shared.CircleAngle > 360) shared.CircleAngle = 0;

  // At Rad 180 the pan reaches ±3000.
  pan(x * 50 / 3);
  // Volume depends only on the radius: 0 at Rad 40, -1000 at Rad 180.
  volume((4000 - 100.0 * Rad) / 14);
  meter(Meter::Volume, (4000 - 100.0 * Rad) / 140 + 100);

  if (x >= 0) {
    meter(Meter::Right, x * 10 / 18);
    meter(Meter::Left, 0);
  } else {
    meter(Meter::Right, 0);
    meter(Meter::Left, std::abs(x * 10 / 18));
  }

  moveBall(x + MoveX_0, y + MoveY_0);
}

void Trajectories::HalfCircle_2D(std::int16_t Rad, double Horizontal, std::int32_t MoveX_0,
                                 std::int32_t MoveY_0) {
  std::int16_t& dir = shared.HalfCircleDirection;
  // In steps of 10 from 0 the float angle lands exactly on ±90, where the direction turns.
  if (shared.TrackAngle == 90 || shared.TrackAngle == -90) dir = static_cast<std::int16_t>(-dir);
  if (dir == 1) shared.TrackAngle += 10;
  if (dir == -1) shared.TrackAngle -= 10;

  const double a = shared.TrackAngle;
  shared.TrackOffsetY = static_cast<float>(-Rad * std::cos(a * kTrackDeg * dir));
  const double y = shared.TrackOffsetY;

  moveBall(2 * a / Horizontal + MoveX_0, y + MoveY_0);

  // The pan depends only on the side of the head, not on the angle.
  const double sidePan = (30000 - 3000 * Horizontal) / 9;
  // Horizontal 1 gives pan 3000 and meter 100; Horizontal 10 gives 0 for both.
  const double sideMeter = (100 - 100 * Horizontal) / 9 + 100;
  if (a >= 0) {
    pan(sidePan);
    meter(Meter::Right, sideMeter);
    meter(Meter::Left, 0);
  } else {
    pan(-sidePan);
    meter(Meter::Left, sideMeter);
    meter(Meter::Right, 0);
  }

  // Within ±90 degrees y = -Rad*cos(a) is never positive, so the volume stays at or below 0, for
  // example -1000 at angle 0 with Rad 180.
  volume(y * 100 / 18);
  meter(Meter::Volume, y * 3 / 5 + 100);
}

void Trajectories::FixH8_2D(std::int16_t Rad, std::int16_t Horizontal, std::int32_t MoveX_0,
                            std::int32_t MoveY_0) {
  // This lies between 40.26 at Rad 1 and 19.47 at Rad 80.
  const double b = (Rad / 2.0 - 1) * (-20) / 38 + 40;
  shared.CircleAngle = 0;

  float& angle = shared.TrackAngle;
  std::uint8_t& phase = instance.eightPhase;
  const double a = angle;  // every formula below uses the angle before the step
  const double s = Rad * std::sin(a * kTrackDeg);

  int row = 0;
  // Phase 1 goes up 0→180 and phase 2 back to 0 with the offset mirrored; phases 3 and 4 do the
  // same over 0..-180. A fresh instance (phase 0) joins phase 1. Any other pairing of phase and
  // angle returns without moving the ball or the sound.
  if ((phase == 0 || phase == 1) && a >= 0 && a <= 180) {
    row = 1;
    phase = 1;
    shared.TrackOffsetY = static_cast<float>(-s);
  } else if (phase == 2 && a >= 0 && a <= 180) {
    row = 2;
    shared.TrackOffsetY = static_cast<float>(s);
  } else if (phase == 3 && a >= -180 && a <= 0) {
    row = 3;
    shared.TrackOffsetY = static_cast<float>(s);
  } else if (phase == 4 && a >= -180 && a <= 0) {
    row = 4;
    shared.TrackOffsetY = static_cast<float>(-s);
  } else {
    return;
  }
  const double y = shared.TrackOffsetY;

  // The angle maps to u and the offset to w on a 20..40 grid centred at 30. The volume falls with
  // the distance from that centre, divided by b; for example a = 180 gives u = 40.
  const double u = a / 18 + 30;
  const double w = (y / Rad + 1) * 10 + 20;
  const double d = std::sqrt((u - 30) * (u - 30) + (w - 30) * (w - 30));
  const double v = -d * 1000 / b;
  meter(Meter::Volume, 2 * v / 5 + 100);
  volume(v);

  const std::int16_t nineH = static_cast<std::int16_t>(9 * Horizontal);
  // Example: Horizontal 10 gives nineH 90, so angle 180 pans to 600.
  const double panValue = 300 * a / nineH;
  pan(panValue);
  if (row <= 2)
    meter(Meter::Left, panValue / 15 - 100);
  else
    meter(Meter::Right, -100 - panValue / 15);

  moveBall(2 * a / Horizontal + MoveX_0, 4 * y / Horizontal + MoveY_0);

  switch (row) {
    case 1:
      // Steps of 24 reach 168, then 192, which is clamped to 180 and switches the phase.
      angle += 24;
      if (angle > 180) {
        angle = 180;
        phase = 2;
      }
      break;
    case 2:
      angle -= 24;
      if (!(angle > 0)) {
        angle = 0;
        phase = 3;
      }
      break;
    case 3:
      angle -= 24;
      if (angle < -180) {
        angle = -180;
        phase = 4;
      }
      break;
    default:
      angle += 24;
      if (angle >= 0) {
        angle = 0;
        phase = 1;
      }
      break;
  }
}

void Trajectories::fixV8Common(double x, double y, std::int32_t RX1, std::int32_t RX2,
                               std::int32_t RY1, std::int32_t RY2, double b) {
  // This normalises x by the larger x radius to 0..1, so u runs over 20..40.
  const double n = RX1 < RX2 ? (x + RX2) / (2.0 * RX2) : (x + RX1) / (2.0 * RX1);
  const double u = 20 * n + 20;
  const double e = (y - 2.0 * RY2) / (2.0 * RY2 + 2.0 * RY1);
  const double w = 20 - 20 * e;
  const double vReal = -std::sqrt((u - 30) * (u - 30) + (w - 30) * (w - 30)) * 1000 / b;
  // The check skips both the volume and its meter when b is 0 and the distance is 0 (0/0).
  if (!std::isnan(vReal)) {
    const std::int32_t v = roundToInt32(vReal);
    volume(v);
    meter(Meter::Volume, 0.4 * v + 100);
  }
  if (x / RX1 > 0) {
    meter(Meter::Right, 2.5 * x - 100);
    meter(Meter::Left, -50);
  } else {
    meter(Meter::Left, -2.5 * x - 100);
    meter(Meter::Right, -50);
  }
  // With RX 100, x spans ±100, so the pan reaches ±3000.
  pan(30 * x);
}

void Trajectories::FixV8_2D(std::int32_t RX1, std::int32_t RY1, std::int32_t RX2, std::int32_t RY2,
                            std::int32_t MoveX_0, std::int32_t MoveY_0) {
  // b is 40 at RY1 5 and 19.47 at RY1 22.
  const double b = ((RY1 * 39.0 - 195) / 17) * (-20) / 38 + 40;
  float& c = shared.Fix8VAngle;

  if (instance.eightLoop == 0) {
    // Angle 0 gives t = -π/2, so the loop starts at offset (0, 0), the home place; 18 steps of 20
    // degrees complete it.
    const double t = c * kTrackDeg - kTrackPi / 2;
    shared.TrackAngle = static_cast<float>(RX1 * std::cos(t));
    shared.TrackOffsetY = static_cast<float>(-RY1 * std::sin(t) - RY1);
    const double x = shared.TrackAngle;
    const double y = shared.TrackOffsetY;
    c += 20;
    fixV8Common(x, y, RX1, RX2, RY1, RY2, b);
    moveBall(x + MoveX_0, 4 * y + MoveY_0);
    if (c >= 360) instance.eightLoop = 1;
  } else {
    // The lower loop runs backwards through the same angles.
    const double t = (c - 360.0) * kTrackDeg + kTrackPi / 2;
    shared.TrackAngle = static_cast<float>(RX2 * std::cos(t));
    shared.TrackOffsetY = static_cast<float>(-RY2 * std::sin(t) + RY2);
    const double x = shared.TrackAngle;
    const double y = shared.TrackOffsetY;
    moveBall(x + MoveX_0, 4 * y + MoveY_0);
    fixV8Common(x, y, RX1, RX2, RY1, RY2, b);
    c -= 20;
    // Reaching 0 or below clamps the angle and hands back to the upper loop.
    if (!(c > 0)) {
      c = 0;
      instance.eightLoop = 0;
    }
  }
}

}  // namespace orbi
