/*
 * Drives a window trajectory offline and turns it into channel gains. OfflineView stands in for
 * the window, with a fixed ball size and room and the four knob values, and records where the
 * trajectory moves the ball. GainEngine receives the trajectory's volume and balance calls and
 * keeps linear gains. State wires the view and gains into one Trajectories object. TrackPlayer
 * schedules its ticks in output frames and copies the gains after each tick.
 */
#include "render/track_player.h"

#include <algorithm>
#include <cmath>

#include "common/motion/movement_view.h"
#include "common/motion/pan_volume.h"
#include "common/motion/trajectories.h"

namespace orbi::render {

namespace {

// The room and ball in the window's standard layout, and the four knobs; the
// trajectories ask for nothing else that matters to the sound.
class OfflineView final : public MovementView {
 public:
  explicit OfflineView(const KnobValues& k) : knobs_{k.ballSpeed, k.radius, k.hor, k.ver} {}
  void moveBall(double left, double top) override {
    ballLeft = left;
    ballTop = top;
  }
  void setBallVisible(bool) override {}
  void raiseBall() override {}
  double ballWidthPixels() const override { return 30; }
  double ballHeightPixels() const override { return 33; }
  std::string ballTag() const override { return "NOT_MOVE"; }
  void setBallTag(const std::string&) override {}
  RoomGeometry roomGeometry() const override { return TrackPlayer::room(); }
  void setRoomCursor(RoomCursor) override {}
  void setMeterLevel(Meter, double) override {}
  // Reads clamp to 0..1000 but setKnobPosition stores any value, so an out-of-range write reads
  // back clamped; the BallKnob's integer value indexes the four-entry array.
  int knobPosition(BallKnob k) const override { return std::clamp(knobs_[static_cast<int>(k)], 0, 1000); }
  void setKnobPosition(BallKnob k, int position) override { knobs_[static_cast<int>(k)] = position; }
  void setKnobLabel(BallKnob, const std::string&) override {}
  void setDimIndex(int) override {}
  void clearTracks() override {}
  void addTrack(const std::string&) override {}
  void setTrackIndex(int) override {}
  WindowRect manualArea() const override { return {}; }
  WindowPoint cursorPosition() const override { return {}; }
  void disableCdPanelTimer() override {}

  double ballLeft = 0, ballTop = 0;

 private:
  std::array<int, 4> knobs_;
};

// The playback engine's pan law as linear gains.
class GainEngine final : public PanVolume {
 public:
  bool DatVolume(std::int32_t v) override {
    // An out-of-range value is refused and the current gains are left unchanged.
    if (v < -10000 || v > 0) return false;
    volume_ = v;
    update();
    return true;
  }
  bool DatBalance(std::int32_t b) override {
    if (b < -10000 || b > 10000) return false;
    pan_ = b;
    update();
    return true;
  }
  double left = 1, right = 1;

 private:
  void update() {
    // Hundredths of a decibel; a positive pan attenuates the left channel.
    const double v = volume_ / 100.0;
    // Example: volume -600 and pan 300 give v = -6, left = 10^(-9/20) ≈ 0.355 and right =
    // 10^(-6/20) ≈ 0.501.
    left = std::pow(10.0, (v - (pan_ > 0 ? pan_ / 100.0 : 0.0)) / 20.0);
    right = std::pow(10.0, (v + (pan_ < 0 ? pan_ / 100.0 : 0.0)) / 20.0);
  }
  std::int32_t volume_ = 0, pan_ = 0;
};

}  // namespace

struct TrackPlayer::State {
  // Members are built in declaration order, so view exists before paths takes it; setEngine routes
  // the trajectory's volume and pan calls into gains.
  explicit State(const KnobValues& k) : view(k), paths(view) { paths.setEngine(&gains); }
  OfflineView view;
  GainEngine gains;
  Trajectories paths;
};

// Returns the first entry whose name matches exactly; the comparison is case-sensitive.
const TrackName* trackNamed(const std::string& name) {
  for (const auto& t : kTrackNames)
    if (name == t.name) return &t;
  return nullptr;
}

RoomGeometry TrackPlayer::room() { return {40, 320, 6350 / 15.0, 363}; }
double TrackPlayer::ballLeft() const { return state_->view.ballLeft; }
double TrackPlayer::ballTop() const { return state_->view.ballTop; }

TrackPlayer::TrackPlayer(TrackStep step, const KnobValues& knobs, int rate)
    : step_(step), state_(std::make_unique<State>(knobs)), rate_(rate) {
  const MovementView& view = state_->view;
  centre_ = trackCentreFor(view.roomGeometry(), view.ballWidthPixels(), view.ballHeightPixels());
  // The ball starts at the track centre before startTrack, which may move it or set gains; left_
  // and right_ then take whatever the engine holds.
  state_->view.ballLeft = centre_.x;
  state_->view.ballTop = centre_.y;
  startTrack(step, state_->paths.shared);
  intervalMs_ = firstIntervalMs(step);
  // The first tick falls after one interval, e.g. 50 ms at 44100 Hz is 2205 frames.
  nextTick_ = framesOf(intervalMs_);
  left_ = state_->gains.left;
  right_ = state_->gains.right;
}

TrackPlayer::~TrackPlayer() = default;

void TrackPlayer::tick() {
  const TrackKnobs knobs = trackKnobsOf(state_->view);
  // With no interval returned, the previous interval stays in force.
  if (const auto ms = tickIntervalMs(step_, knobs)) intervalMs_ = *ms;
  stepTrack(step_, knobs, centre_, state_->paths);
  // A zero interval would tick on every frame: the window's timer still
  // waits for its event loop, about a millisecond.
  intervalMs_ = std::max(intervalMs_, 1);
  left_ = state_->gains.left;
  right_ = state_->gains.right;
}

}  // namespace orbi::render
