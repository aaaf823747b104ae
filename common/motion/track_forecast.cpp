#include "common/motion/track_forecast.h"

#include <algorithm>
#include <array>

namespace orbi {

namespace {

// The window as far as a track step asks it: the room, the ball's size and
// the knobs; the ball's moves are kept, everything else is dropped.
class ForecastView final : public MovementView {
 public:
  void moveBall(double left, double top) override {
    ballLeft = left;
    ballTop = top;
  }
  void setBallVisible(bool) override {}
  void raiseBall() override {}
  double ballWidthPixels() const override { return snap->ballWidth; }
  double ballHeightPixels() const override { return snap->ballHeight; }
  std::string ballTag() const override { return "NOT_MOVE"; }
  void setBallTag(const std::string&) override {}
  RoomGeometry roomGeometry() const override { return snap->room; }
  void setRoomCursor(RoomCursor) override {}
  void setMeterLevel(Meter, double) override {}
  int knobPosition(BallKnob k) const override {
    const TrackKnobs& n = snap->knobs;
    const std::array<int, 4> v{n.speed, n.rad, n.hor, n.ver};
    return v[static_cast<std::size_t>(k)];
  }
  void setKnobPosition(BallKnob, int) override {}
  void setKnobLabel(BallKnob, const std::string&) override {}
  void setDimIndex(int) override {}
  void clearTracks() override {}
  void addTrack(const std::string&) override {}
  void setTrackIndex(int) override {}
  WindowRect manualArea() const override { return {}; }
  WindowPoint cursorPosition() const override { return {}; }
  void disableCdPanelTimer() override {}

  const TrackSnapshot* snap = nullptr;
  double ballLeft = 0, ballTop = 0;
};

}  // namespace

struct TrackForecast::State {
  State() : paths(view) { view.snap = &snap; }
  TrackSnapshot snap, origin;
  ForecastView view;
  Trajectories paths;
  double prevMs = 0, nextMs = 0;
  double prevLeft = 0, prevTop = 0, nextLeft = 0, nextTop = 0;
};

TrackForecast::TrackForecast() : state_(std::make_unique<State>()) {}
TrackForecast::~TrackForecast() = default;

BallOffset offsetOf(const TrackSnapshot& s, double left, double top) {
  BallOffset o;
  o.threeD = s.threeD;
  if (s.room.width > 0) o.x = (left - s.centre.x) / s.room.width;
  if (s.room.height > 0) o.y = (top - s.centre.y) / s.room.height;
  return o;
}

void TrackForecast::start(const TrackSnapshot& s) {
  State& st = *state_;
  st.origin = s;
  st.snap = s;
  st.paths.shared = s.shared;
  st.paths.instance = s.instance;
  st.view.ballLeft = st.prevLeft = st.nextLeft = s.ballLeft;
  st.view.ballTop = st.prevTop = st.nextTop = s.ballTop;
  st.prevMs = st.nextMs = 0;
  if (s.step != TrackStep::None && s.intervalMs > 0) tick();
}

void TrackForecast::restart() {
  const TrackSnapshot s = state_->origin;
  start(s);
}

// Runs the track's next tick and makes it the segment's end.
void TrackForecast::tick() {
  State& st = *state_;
  st.prevMs = st.nextMs;
  st.prevLeft = st.nextLeft;
  st.prevTop = st.nextTop;
  // The interval in force until this tick, then the one it sets.
  st.nextMs += std::max(st.snap.intervalMs, 1);
  if (const auto ms = tickIntervalMs(st.snap.step, st.snap.knobs)) st.snap.intervalMs = *ms;
  stepTrack(st.snap.step, st.snap.knobs, st.snap.centre, st.paths);
  st.nextLeft = st.view.ballLeft;
  st.nextTop = st.view.ballTop;
}

BallOffset TrackForecast::at(double ms) {
  State& st = *state_;
  if (st.snap.step == TrackStep::None || st.snap.intervalMs <= 0)
    return offsetOf(st.snap, st.snap.ballLeft, st.snap.ballTop);
  // A bound on the work: a segment ahead at the fastest beat is a few
  // hundred ticks.
  for (int guard = 0; st.nextMs < ms && guard < 100000; ++guard) tick();
  const double span = st.nextMs - st.prevMs;
  const double t = span > 0 ? std::clamp((ms - st.prevMs) / span, 0.0, 1.0) : 1.0;
  return offsetOf(st.snap, st.prevLeft + t * (st.nextLeft - st.prevLeft), st.prevTop + t * (st.nextTop - st.prevTop));
}

}  // namespace orbi
