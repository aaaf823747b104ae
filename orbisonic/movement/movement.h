// The movement driver: the dimension and track lists' handlers, the track
// timer TimerTracks that runs one trajectory step per tick with arguments
// from the four ball knobs, manual positioning with the mouse over the room
// picture (TimerManual), the movement reset and the meter reset.
//
// Wiring by the main window (frmHeadSound implements MovementView):
//   MovementDriver move(view);                         // one per window
//   move.setBallCenter(MovementDriver::ballCenterFor(  // start-up, after
//       view.roomGeometry(), view.ballWidthPixels(),   // the layout is set
//       view.ballHeightPixels()));
//   CmbDim   activated(int)  -> move.chooseDimension(int)
//   CmbTrack activated(int)  -> move.chooseTrack(int)
//   Image2   mouse move      -> move.roomMouseMove()   (mouse tracking on:
//                               moves without a button must arrive)
//   Image2   mouse release   -> move.roomMouseUp()     (any button)
//   new CPlayDat for a run   -> move.setEngine(engine) (zeroes the path
//                               state kept per engine instance)
//   before deleting it       -> move.releaseEngine()
//   transport / play list    -> move.ResetMovement(), move.ResetMeters(),
//                               move.chooseDimension(i), move.chooseTrack(i)
// The driver owns both timers (object names "TimerTracks", "TimerManual");
// their ticks call tickTracks() and tickManual(), which tests may call
// directly.
//
// GUI thread only. Handlers are not reentrant with each other (they never
// are on one thread: the view must not call back, see movement_view.h).
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

#include "common/motion/ball_place.h"
#include "common/motion/movement_view.h"
#include "common/motion/pan_volume.h"
#include "common/motion/track_tick.h"
#include "common/motion/trajectories.h"
#include "orbisonic/engine/run_state.h"

namespace orbi {

// TrackKind values: the shared track tick's steps.
enum : std::int16_t {
  kTrackCircle2D = static_cast<std::int16_t>(TrackStep::Circle2D),
  kTrackHalfCircle2D = static_cast<std::int16_t>(TrackStep::HalfCircle2D),
  kTrackFixH8_2D = static_cast<std::int16_t>(TrackStep::FixH8_2D),
  kTrackFixV8_2D = static_cast<std::int16_t>(TrackStep::FixV8_2D),
  kTrackPingPongH = static_cast<std::int16_t>(TrackStep::PingPongH),
  kTrackPingPongV = static_cast<std::int16_t>(TrackStep::PingPongV),
  kTrackCircle3D = static_cast<std::int16_t>(TrackStep::Circle3D),
  kTrackFixV8_3D = static_cast<std::int16_t>(TrackStep::FixV8_3D),
  kTrackNone = static_cast<std::int16_t>(TrackStep::None),
};

inline constexpr const char* kBallTagMove = "MOVE";
inline constexpr const char* kBallTagNotMove = "NOT_MOVE";

struct BallCenter {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class MovementDriver : public QObject {
  Q_OBJECT

 public:
  explicit MovementDriver(MovementView& view, QObject* parent = nullptr);

  // The ball's home place: the room's centre less half the ball, rounded
  // half to even (237, 485 in the standard layout).
  static BallCenter ballCenterFor(const RoomGeometry& room, double ballWidthPixels,
                                  double ballHeightPixels);
  void setBallCenter(BallCenter c) { center_ = c; }
  std::int32_t BallCenterX() const { return center_.x; }
  std::int32_t BallCenterY() const { return center_.y; }

  // The engine the steps and the manual ticks set pan and volume on. A new
  // engine is a new run: the per-instance path state starts from zero.
  // Null is allowed (the ball still moves and the meters still show).
  // An engine that also takes the ball's places (BallPlaceSink) is told the
  // ball after every tick, for its effects.
  void setEngine(PanVolume* engine);
  // The run's state, which the driver reads (its source, whether a file
  // plays); none set reads as nothing playing.
  void setRunState(const RunState* state) { run_ = state; }
  // Call before destroying the current engine; path state is kept.
  void releaseEngine() {
    paths_.releaseEngine();
    ballSink_ = nullptr;
  }

  std::int16_t TrackKind() const { return trackKind_; }
  bool Dim3D() const { return dim3D_; }
  bool ManualMode() const { return manualMode_; }
  void setManualMode(bool on) { manualMode_ = on; }
  bool ManualHolding() const { return manualHolding_; }
  // Last index selected in CmbTrack by chooseTrack (-1: list empty).
  int trackIndex() const { return trackIndex_; }

  Trajectories& trajectories() { return paths_; }
  QTimer& TimerTracks() { return timerTracks_; }
  QTimer& TimerManual() { return timerManual_; }

 public slots:
  // CmbDim click: index 0 "2 Dim", 1 "3 Dim". Selects the index in CmbDim,
  // resets the movement, refills CmbTrack and chooses "Center".
  void chooseDimension(int index);
  // CmbTrack click: selects index in CmbTrack and starts that track.
  void chooseTrack(int index);
  // Stops both timers and forgets the track; does nothing while FramBall's
  // tag is "MOVE".
  void ResetMovement();
  // The three level meters to 80.
  void ResetMeters();
  // Image2's mouse handlers (positions are read from the view).
  void roomMouseMove();
  void roomMouseUp();
  // One tick of TimerTracks / TimerManual.
  void tickTracks();
  void tickManual();

 private:
  int knob(BallKnob k) const;
  void enableTracks(int intervalMs);
  void setTracksInterval(int intervalMs);
  void tellBall(const BallOffset* still);

  const RunState& run() const {
    static const RunState idle;
    return run_ ? *run_ : idle;
  }

  MovementView& view_;
  const RunState* run_ = nullptr;
  Trajectories paths_;
  QTimer timerTracks_;
  QTimer timerManual_;
  BallCenter center_;
  std::int16_t trackKind_ = kTrackNone;
  bool dim3D_ = false;
  bool manualMode_ = false;
  bool manualHolding_ = false;
  int trackIndex_ = -1;
  BallPlaceSink* ballSink_ = nullptr;
  BallOffset lastStill_;
};

}  // namespace orbi
