#include "orbisonic/movement/movement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace orbi {

namespace {

std::int32_t roundHalfEven(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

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
  return {roundHalfEven(room.width / 2 + room.left - ballWidthPixels / 2),
          roundHalfEven(room.height / 2 + room.top - ballHeightPixels / 2)};
}

int MovementDriver::knob(BallKnob k) const {
  // The ball knobs' design range; the 16-bit products below rely on it.
  return std::clamp(view_.knobPosition(k), 0, 1000);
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

// What a choice in CmbTrack starts: the track kind, the timer interval it
// starts with (the tick then follows SlidSpeed for most kinds) and what it
// sets up first. Manual has no track timer: the room's mouse drives it.
enum class Start { Center, Track, Manual };
struct TrackChoice {
  bool dim3D;
  int index;
  Start start;
  std::int16_t kind;
  int intervalMs;
  void (*setUp)(SharedTrackState&, MovementView&);
};

void centreKnob(MovementView& view, BallKnob knob) {
  view.setKnobPosition(knob, 500);
  view.setKnobLabel(knob, "500");
  view.setKnobLabel(BallKnob::Speed, "500");
}

constexpr TrackChoice kTrackChoices[] = {
    {false, 0, Start::Center, kTrackNone, 0, nullptr},
    {false, 1, Start::Track, kTrackCircle2D, 25, nullptr},
    {false, 2, Start::Track, kTrackHalfCircle2D, 100,
     [](SharedTrackState& s, MovementView&) { s.HalfCircleDirection = 1; }},
    {false, 3, Start::Track, kTrackFixH8_2D, 100, nullptr},
    {false, 4, Start::Track, kTrackFixV8_2D, 100, nullptr},
    {false, 5, Start::Manual, kTrackNone, 0, nullptr},
    {false, 6, Start::Track, kTrackPingPongH, 25,
     [](SharedTrackState& s, MovementView& v) {
       s.PingPongDirection = 1;
       centreKnob(v, BallKnob::Ver);
     }},
    {false, 7, Start::Track, kTrackPingPongV, 25,
     [](SharedTrackState& s, MovementView& v) {
       s.PingPongDirection = 1;
       centreKnob(v, BallKnob::Hor);
     }},
    {true, 0, Start::Center, kTrackNone, 0, nullptr},
    // Radians stored where degrees are read: the first lap starts near 0.
    {true, 1, Start::Track, kTrackCircle3D, 50,
     [](SharedTrackState& s, MovementView&) { s.Angle3D = -3.141592654 / 2; }},
    {true, 2, Start::Track, kTrackFixV8_3D, 10, [](SharedTrackState& s, MovementView&) { s.Angle3D = -90; }},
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
    if (choice->setUp) choice->setUp(paths_.shared, view_);
    ResetMovement();
    view_.setBallVisible(!manualMode_);
    switch (choice->start) {
      case Start::Center:
        view_.moveBall(center_.x, center_.y);
        ResetMeters();
        paths_.pan(0);
        paths_.volume(0);
        break;
      case Start::Track:
        trackKind_ = choice->kind;
        enableTracks(choice->intervalMs);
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
  if (!view_.cdSourceOn()) view_.disableCdPanelTimer();
}

void MovementDriver::ResetMeters() {
  view_.setMeterLevel(Meter::Volume, 80);
  view_.setMeterLevel(Meter::Right, 80);
  view_.setMeterLevel(Meter::Left, 80);
}

void MovementDriver::tickTracks() {
  const std::int32_t cx = center_.x;
  const std::int32_t cy = center_.y;
  switch (trackKind_) {
    case kTrackCircle2D: {
      const int S = knob(BallKnob::Speed);
      const int R = knob(BallKnob::Rad);
      const std::int16_t s18 = static_cast<std::int16_t>(S * 18);
      paths_.Circle_2D(roundHalfEven(R * 0.14 + 40), roundHalfEven(s18 / 1000.0 + 1), cx, cy);
      break;
    }
    case kTrackHalfCircle2D: {
      const int S = knob(BallKnob::Speed);
      setTracksInterval(roundHalfEven(200 - S / 1000.0 * 199));
      const int R = knob(BallKnob::Rad);
      const int H = knob(BallKnob::Hor);
      const std::int16_t h9 = static_cast<std::int16_t>(H * 9);
      paths_.HalfCircle_2D(static_cast<std::int16_t>(roundHalfEven(R * 0.179 + 1)), 10 - h9 / 1000.0,
                           cx, cy);
      break;
    }
    case kTrackFixH8_2D: {
      const int S = knob(BallKnob::Speed);
      setTracksInterval(roundHalfEven(200 - S * 0.199));
      // The horizontal knob sizes the loops, the vertical one divides both offsets.
      const int H = knob(BallKnob::Hor);
      const int V = knob(BallKnob::Ver);
      paths_.FixH8_2D(static_cast<std::int16_t>(roundHalfEven(H * 0.079 + 1)),
                      static_cast<std::int16_t>(roundHalfEven(10 - V * 0.008)), cx, cy);
      break;
    }
    case kTrackFixV8_2D: {
      const int S = knob(BallKnob::Speed);
      setTracksInterval(roundHalfEven(200 - S * 0.199));
      const std::int32_t rx = roundHalfEven(knob(BallKnob::Hor) * 0.09 + 10);
      const std::int32_t ry = roundHalfEven(knob(BallKnob::Ver) * 0.017 + 5);
      paths_.FixV8_2D(rx, ry, rx, ry, cx, cy);
      break;
    }
    case kTrackPingPongH:
      paths_.PingPongH(roundHalfEven(knob(BallKnob::Speed) / 10.0),
                       roundHalfEven(knob(BallKnob::Ver) / 10.0 - 50));
      break;
    case kTrackPingPongV:
      paths_.PingPongV(roundHalfEven(knob(BallKnob::Speed) / 10.0),
                       roundHalfEven(knob(BallKnob::Hor) / 10.0 - 50));
      break;
    case kTrackCircle3D: {
      const int S = knob(BallKnob::Speed);
      setTracksInterval(roundHalfEven(210 - S / 1000.0 * 199));
      paths_.Circle_3D(roundHalfEven(knob(BallKnob::Rad) * 0.14 + 40), cx, cy);
      break;
    }
    case kTrackFixV8_3D: {
      const int S = knob(BallKnob::Speed);
      setTracksInterval(roundHalfEven(200 - S / 1000.0 * 199));
      paths_.FixV8_3D(90, 90, 90, 90, cx, cy);
      break;
    }
    default:
      break;
  }
}

void MovementDriver::roomMouseMove() {
  if (!view_.filePlaybackActive()) return;
  if (!manualMode_) view_.setRoomCursor(RoomCursor::Arrow);
  if (manualMode_ && manualHolding_) enable(timerManual_);
}

void MovementDriver::roomMouseUp() {
  if (!manualMode_ || !(view_.filePlaybackActive() || view_.cdSourceOn())) return;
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
