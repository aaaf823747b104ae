#include "orbisonic/movement/movement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "common/motion/track_tick.h"

namespace orbi {

namespace {

// A window timer that is already enabled keeps its phase when enabled again
// (QTimer::start would restart it, and a stream of mouse moves would then
// keep the manual timer from ever firing).
void enable(QTimer& t) {
  if (!t.isActive()) t.start();
}

constexpr int kManualIntervalMs = 50;

}  // namespace

MovementDriver::MovementDriver(MovementView& view, QObject* parent)
    : QObject(parent), view_(view), paths_(view) {
  timerTracks_.setObjectName(QStringLiteral("TimerTracks"));
  timerManual_.setObjectName(QStringLiteral("TimerManual"));
  timerTracks_.setTimerType(Qt::PreciseTimer);
  timerTracks_.setInterval(0);
  timerManual_.setInterval(kManualIntervalMs);
  connect(&timerTracks_, &QTimer::timeout, this, &MovementDriver::tickTracks);
  connect(&timerManual_, &QTimer::timeout, this, &MovementDriver::tickManual);
}

BallCenter MovementDriver::ballCenterFor(const RoomGeometry& room, double ballWidthPixels,
                                         double ballHeightPixels) {
  const TrackCentre c = trackCentreFor(room, ballWidthPixels, ballHeightPixels);
  return {c.x, c.y};
}

int MovementDriver::knob(BallKnob k) const {
  // The ball knobs' design range; the tick reads all four at once through
  // trackKnobsOf, which clamps alike.
  return std::clamp(view_.knobPosition(k), 0, 1000);
}

void MovementDriver::setEngine(PanVolume* engine) {
  paths_.setEngine(engine);
  ballSink_ = dynamic_cast<BallPlaceSink*>(engine);
  tellBall(trackKind_ == kTrackNone ? &lastStill_ : nullptr);
}

// The ball to the engine's effects: a still place, or the track as it
// stands after its tick.
void MovementDriver::tellBall(const BallOffset* still) {
  if (still) lastStill_ = *still;
  if (!ballSink_) return;
  if (still) {
    ballSink_->ballStill(*still);
    return;
  }
  TrackSnapshot s;
  s.step = static_cast<TrackStep>(trackKind_);
  s.knobs = trackKnobsOf(view_);
  s.centre = {center_.x, center_.y};
  s.room = view_.roomGeometry();
  s.ballWidth = view_.ballWidthPixels();
  s.ballHeight = view_.ballHeightPixels();
  s.shared = paths_.shared;
  s.instance = paths_.instance;
  s.intervalMs = timerTracks_.interval();
  s.ballLeft = paths_.ballLeft;
  s.ballTop = paths_.ballTop;
  s.threeD = dim3D_;
  ballSink_->ballTicked(s);
}

void MovementDriver::setTracksInterval(int intervalMs) {
  // Setting a running QTimer's interval restarts it; only do it on a change
  // so that a steady speed keeps a steady beat.
  if (timerTracks_.interval() != intervalMs) timerTracks_.setInterval(intervalMs);
}

void MovementDriver::enableTracks(int intervalMs) {
  enable(timerTracks_);
  setTracksInterval(intervalMs);
}

void MovementDriver::chooseDimension(int index) {
  view_.setDimIndex(index);
  if (index == 1) {
    ResetMovement();
    dim3D_ = true;
    view_.clearTracks();
    trackIndex_ = -1;
    for (const char* t : {"Center", "Circle", "Fix8V"}) view_.addTrack(t);
    chooseTrack(0);  // selecting an item is a click of the list
  } else if (index == 0) {
    ResetMovement();
    dim3D_ = false;
    view_.clearTracks();
    trackIndex_ = -1;
    for (const char* t :
         {"Center", "Circle", "HalfCircle", "Fix8H", "Fix8V", "Manual", "PingPongH", "PingPongV"})
      view_.addTrack(t);
    chooseTrack(0);
  }
  if (trackIndex_ == 0 || trackIndex_ == 3) chooseTrack(trackIndex_);
}

namespace {

// What a choice in CmbTrack starts: the track kind (its first interval and
// shared state from the track tick), and for the ping-pongs the knob they
// centre. Manual has no track timer: the room's mouse drives it.
enum class Start { Center, Track, Manual };
struct TrackChoice {
  bool dim3D;
  int index;
  Start start;
  TrackStep step;
  std::optional<BallKnob> centredKnob;
};

void centreKnob(MovementView& view, BallKnob knob) {
  view.setKnobPosition(knob, 500);
  view.setKnobLabel(knob, "500");
  view.setKnobLabel(BallKnob::Speed, "500");
}

constexpr TrackChoice kTrackChoices[] = {
    {false, 0, Start::Center, TrackStep::None, std::nullopt},
    {false, 1, Start::Track, TrackStep::Circle2D, std::nullopt},
    {false, 2, Start::Track, TrackStep::HalfCircle2D, std::nullopt},
    {false, 3, Start::Track, TrackStep::FixH8_2D, std::nullopt},
    {false, 4, Start::Track, TrackStep::FixV8_2D, std::nullopt},
    {false, 5, Start::Manual, TrackStep::None, std::nullopt},
    {false, 6, Start::Track, TrackStep::PingPongH, BallKnob::Ver},
    {false, 7, Start::Track, TrackStep::PingPongV, BallKnob::Hor},
    {true, 0, Start::Center, TrackStep::None, std::nullopt},
    {true, 1, Start::Track, TrackStep::Circle3D, std::nullopt},
    {true, 2, Start::Track, TrackStep::FixV8_3D, std::nullopt},
};

}  // namespace

void MovementDriver::chooseTrack(int index) {
  trackIndex_ = index;
  view_.setTrackIndex(index);

  view_.raiseBall();
  view_.setBallVisible(true);
  view_.setBallTag(kBallTagNotMove);
  manualHolding_ = false;

  const auto* choice = std::find_if(std::begin(kTrackChoices), std::end(kTrackChoices),
                                    [&](const TrackChoice& c) { return c.dim3D == dim3D_ && c.index == index; });
  if (choice != std::end(kTrackChoices)) {
    manualMode_ = choice->start == Start::Manual;
    startTrack(choice->step, paths_.shared);
    if (choice->centredKnob) centreKnob(view_, *choice->centredKnob);
    ResetMovement();
    view_.setBallVisible(!manualMode_);
    switch (choice->start) {
      case Start::Center:
        view_.moveBall(center_.x, center_.y);
        ResetMeters();
        paths_.pan(0);
        paths_.volume(0);
        {
          const BallOffset home{0, 0, dim3D_};
          tellBall(&home);
        }
        break;
      case Start::Track:
        trackKind_ = static_cast<std::int16_t>(choice->step);
        enableTracks(firstIntervalMs(choice->step));
        break;
      case Start::Manual:
        timerManual_.setInterval(kManualIntervalMs);  // enabled by the mouse
        break;
    }
  }

  if (!manualMode_) view_.setRoomCursor(RoomCursor::Arrow);
}

void MovementDriver::ResetMovement() {
  // The transport marks the ball while it switches items, so the track goes on.
  if (view_.ballTag() == kBallTagMove) return;
  paths_.shared.TrackAngle = 0;
  paths_.shared.TrackOffsetY = 0;
  timerManual_.stop();
  trackKind_ = kTrackNone;
  timerTracks_.stop();
  timerTracks_.setInterval(0);
  if (!run().CdSourceOn) view_.disableCdPanelTimer();
}

void MovementDriver::ResetMeters() {
  view_.setMeterLevel(Meter::Volume, 80);
  view_.setMeterLevel(Meter::Right, 80);
  view_.setMeterLevel(Meter::Left, 80);
}

void MovementDriver::tickTracks() {
  const auto step = static_cast<TrackStep>(trackKind_);
  if (step == TrackStep::None) return;
  const TrackKnobs knobs = trackKnobsOf(view_);
  if (const auto ms = tickIntervalMs(step, knobs)) setTracksInterval(*ms);
  stepTrack(step, knobs, {center_.x, center_.y}, paths_);
  tellBall(nullptr);
}

void MovementDriver::roomMouseMove() {
  if (!run().FilePlaybackActive) return;
  if (!manualMode_) view_.setRoomCursor(RoomCursor::Arrow);
  if (manualMode_ && manualHolding_) enable(timerManual_);
}

void MovementDriver::roomMouseUp() {
  if (!manualMode_ || !(run().FilePlaybackActive || run().CdSourceOn)) return;
  if (!manualHolding_) {
    manualHolding_ = true;
    enable(timerManual_);
    view_.setRoomCursor(RoomCursor::Ball);
    view_.setBallVisible(false);
  } else {
    manualHolding_ = false;
    timerManual_.stop();
    view_.setRoomCursor(RoomCursor::Arrow);
    // The cursor in window pixels from Qt puts the ball under it on any
    // screen scale (no twips-per-pixel assumption).
    const WindowPoint c = view_.cursorPosition();
    view_.moveBall(c.x - view_.ballWidthPixels() / 2, c.y - view_.ballHeightPixels() / 2);
    view_.setBallVisible(true);
  }
}

void MovementDriver::tickManual() {
  const WindowRect area = view_.manualArea();
  const WindowPoint c = view_.cursorPosition();
  const double width = static_cast<double>(area.right) - area.left;
  const double height = static_cast<double>(area.bottom) - area.top;
  if (width <= 0 || height <= 0) return;  // no area yet: nothing to divide by

  const double hx = std::nearbyint((c.x - static_cast<double>(area.left)) / width * 100);
  const double hy = std::nearbyint((c.y - static_cast<double>(area.top)) / height * 100);
  if (hx < 0 || hx > 100 || hy < 0 || hy > 100) return;

  const std::int16_t e = static_cast<std::int16_t>(hx - 50);
  const std::int16_t f = static_cast<std::int16_t>(std::nearbyint(std::abs(hy - 50) * (-0.5)));
  paths_.pan(50 * e);
  paths_.volume(50 * f);
  const BallOffset still{(hx - 50) / 100, (hy - 50) / 100, dim3D_};
  tellBall(&still);
  view_.setMeterLevel(Meter::Volume, std::nearbyint((50 - std::abs(f)) * 1.7 + 10));

  const int ae = std::abs(e);
  if (e >= 0) {
    view_.setMeterLevel(Meter::Right, 2 * ae);
    view_.setMeterLevel(Meter::Left, 100 - 2 * ae);
    if (e > 0) return;
  }
  // At e = 0 both pairs run and the second one stays.
  view_.setMeterLevel(Meter::Left, 2 * ae);
  view_.setMeterLevel(Meter::Right, 100 - 2 * ae);
}

}  // namespace orbi
