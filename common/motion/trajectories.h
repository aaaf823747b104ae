// The eight trajectory steps that move the ball over the room picture and
// place the sound: each call advances its path by one tick, moves FramBall,
// sets pan and volume on the engine and sets the three level meters.
//
// Arithmetic: angles in degrees, turned into radians with the constant
// 3.141592654 / 180 (not a more precise pi); path state in 32-bit reals
// (float) where the window kept it so, the 3D angles and tilts in double;
// pan and volume rounded half to even (std::nearbyint) and clamped to the
// engine's ranges; meter levels passed as computed, also outside 0..100.
//
// State: `shared` is the window's track state (the driver resets parts of
// it when a track is chosen); `instance` belongs to the current engine and
// is zeroed by setEngine, since every run makes a new engine.
//
// GUI thread only; not reentrant. Does not own the view or the engine.
#pragma once

#include <cstdint>

#include "common/motion/movement_view.h"
#include "common/motion/pan_volume.h"

namespace orbi {

// Main-window track state.
// The window's constant for pi; the paths depend on it to the last digit.
inline constexpr double kTrackPi = 3.141592654;
inline constexpr double kTrackDeg = kTrackPi / 180;

struct SharedTrackState {
  float TrackAngle = 0;        // half circle, horizontal eight; FixV8_2D's x
  float TrackOffsetY = 0;      // last vertical offset of the ball
  float CircleAngle = 0;       // flat circle; zeroed by every FixH8_2D step
  float CircleOffsetX = 0;     // last x and y of the flat circle
  float CircleOffsetY = 0;
  std::int16_t HalfCircleDirection = 1;  // +1 / -1
  std::int16_t PingPongDirection = 1;    // +1 / -1
  float Fix8VAngle = 0;        // 0..360 and back; never reset from outside
  double Angle3D = 0;          // 3D paths; set when the track is chosen
};

// Per-engine-instance state; zero in a new instance.
struct InstanceTrackState {
  std::int32_t pingPongH = 0;  // 0..400
  std::int32_t pingPongV = 0;  // 0..335
  std::uint8_t eightPhase = 0;  // FixH8_2D, 0..4
  std::uint8_t eightLoop = 0;   // FixV8_2D, 0 or 1

  // Circle_3D
  double circleTilt = 0;        // degrees, +10 per lap
  bool circleLapStarted = false;
  double circleTiltCos = 0;
  std::int32_t circleLastPan = 0;

  // FixV8_3D
  double eightTilt1 = 0;
  bool eightLap1Started = false;
  double eightTiltCos1 = 0;
  double eightTilt2 = 0;
  bool eightLap2Started = false;
  double eightTiltCos2 = 0;
  bool eightSecondLoop = false;
  std::int32_t eightLastPan = 0;
};

class Trajectories {
 public:
  explicit Trajectories(MovementView& view) : view_(view) {}

  // A new engine instance for a new run (may be null: no engine yet). Zeroes
  // `instance`; `shared` is kept.
  void setEngine(PanVolume* engine);
  // The current engine is about to be destroyed: forget it, keep the state.
  void releaseEngine() { engine_ = nullptr; }
  PanVolume* engine() const { return engine_; }

  // Pan and volume to the engine, rounded half to even and clamped to
  // -10000..10000 and -10000..0. Nothing without an engine, nor for a value
  // that is not finite.
  void pan(double balance);
  void volume(double vol);

  // The steps. Arguments in the ranges the driver supplies:
  // Speed 0..100, Ver/Hor -50..50 (ping-pong); Circle_2D Rad 40..180,
  // SpeedBall 1..19; HalfCircle_2D Rad 1..180, Horizontal 1..10; FixH8_2D
  // Rad 1..80, Horizontal 2..10; FixV8_2D RX 10..100, RY 5..22; Circle_3D
  // RX1 40..180; FixV8_3D all 90. MoveX_0/MoveY_0: BallCenterX/Y, pixels.
  // Outside those ranges nothing fails: pan and volume are clamped and a
  // value that is not finite (a zero divisor) is not passed on.
  void PingPongH(std::int32_t Speed, std::int32_t Ver);
  void PingPongV(std::int32_t Speed, std::int32_t Hor);
  void Circle_2D(std::int32_t Rad, std::int32_t SpeedBall, std::int32_t MoveX_0, std::int32_t MoveY_0);
  void HalfCircle_2D(std::int16_t Rad, double Horizontal, std::int32_t MoveX_0, std::int32_t MoveY_0);
  void FixH8_2D(std::int16_t Rad, std::int16_t Horizontal, std::int32_t MoveX_0, std::int32_t MoveY_0);
  void FixV8_2D(std::int32_t RX1, std::int32_t RY1, std::int32_t RX2, std::int32_t RY2,
                std::int32_t MoveX_0, std::int32_t MoveY_0);
  void Circle_3D(std::int32_t RX1, std::int32_t MoveX_0, std::int32_t MoveY_0);
  void FixV8_3D(std::int32_t RX1, std::int32_t RY1, std::int32_t RX2, std::int32_t RY2,
                std::int32_t MoveX_0, std::int32_t MoveY_0);

  SharedTrackState shared;
  InstanceTrackState instance;
  // Where the last step put the ball (window pixels), for the player's effects.
  double ballLeft = 0, ballTop = 0;

 private:
  void moveBall(double left, double top);
  void meter(Meter m, double level);
  void metersFromPan3D(std::int32_t p);
  void fixV8Common(double x, double y, std::int32_t RX1, std::int32_t RX2, std::int32_t RY1,
                   std::int32_t RY2, double b);

  MovementView& view_;
  PanVolume* engine_ = nullptr;
};

}  // namespace orbi
