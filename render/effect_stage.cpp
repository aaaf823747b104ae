/*
 * Wraps a spatial effect with an optional track that moves a ball across the room picture. create
 * builds the effect and, when a track is given, a TrackPlayer whose starting ball position becomes
 * the home point. placeAt steps the track forward to a frame and interpolates the ball between
 * ticks, relative to home. at() and block() convert samples to float and give the effect a
 * callback to placeAt; since placeAt only steps the track forward, frames are expected in rising
 * order.
 */
#include "render/effect_stage.h"

#include <cmath>

#include "common/dsp/spatial/room_picture.h"

namespace orbi::render {

namespace {
// The room picture in pixels (its metres: common/dsp/spatial/room_picture.h).
constexpr double kPictureWidth = 6350 / 15.0, kPictureHeight = 363;
}  // namespace

std::optional<spatial::Effect> effectNamed(const std::string& name) {
  if (name == "3d") return spatial::Effect::ThreeD;
  if (name == "echo") return spatial::Effect::Echo;
  if (name == "normal") return spatial::Effect::Normal;
  return std::nullopt;
}

// Pixel offsets become fractions of the picture: dx 423.33 (the full width, 6350/15) gives 1.0.
spatial::Place placeOfBall(double dx, double dy, bool threeD) {
  return spatial::placeInPicture(dx / kPictureWidth, dy / kPictureHeight, threeD);
}

std::unique_ptr<EffectStage> EffectStage::create(spatial::Effect effect, int rate, int channels, TrackStep track,
                                                 const KnobValues& knobs, std::string& error) {
  std::unique_ptr<EffectStage> s(new EffectStage);
  // Only the two 3D track kinds select the 3D room; with no track the stage is never 3D.
  s->threeD_ = track == TrackStep::Circle3D || track == TrackStep::FixV8_3D;
  spatial::SpatialEffect::Setup setup;
  setup.effect = effect;
  setup.rate = rate;
  setup.channels = channels;
  setup.room.threeD = s->threeD_;
  s->fx_ = spatial::SpatialEffect::create(setup, error);
  // On failure the caller gets null, with error as create left it.
  if (!s->fx_) return nullptr;
  if (track != TrackStep::None) {
    s->track_ = std::make_unique<TrackPlayer>(track, knobs, rate);
    s->homeLeft_ = s->track_->ballLeft();
    s->homeTop_ = s->track_->ballTop();
    // Both ends start at frame 0 at home, so the first placeAt(0) enters the loop and takes the
    // first tick.
    s->prev_ = {0, s->homeLeft_, s->homeTop_};
    s->next_ = s->prev_;
  }
  s->fx_->reset(s->placeAt(0));
  return s;
}

spatial::Place EffectStage::placeAt(std::int64_t frame) {
  if (!track_) return placeOfBall(0, 0, threeD_);
  const auto f = static_cast<double>(frame);
  // Ticks the track until the next tick lies beyond the frame; prev_ is then the last tick at or
  // before it.
  while (next_.frame <= f) {
    prev_ = next_;
    const double at = track_->nextTickFrame();
    track_->tickNow();
    next_ = {at, track_->ballLeft(), track_->ballTop()};
  }
  // Fraction of the way from prev_ to next_: prev at frame 100, left 10, next at 200, left 30, and
  // frame 150 give t 0.5 and left 20. Equal frames give t 1.
  const double t = next_.frame > prev_.frame ? (f - prev_.frame) / (next_.frame - prev_.frame) : 1.0;
  const double left = prev_.left + t * (next_.left - prev_.left), top = prev_.top + t * (next_.top - prev_.top);
  return placeOfBall(left - homeLeft_, top - homeTop_, threeD_);
}

void EffectStage::at(std::int64_t frame, double& left, double& right) {
  // Processes one frame in place, round-tripping through float.
  auto l = static_cast<float>(left), r = static_cast<float>(right);
  fx_->render(&l, &r, 1, frame, [this](std::int64_t f) { return placeAt(f); });
  left = l;
  right = r;
}

void EffectStage::block(std::int64_t first, const double* left, const double* right, std::size_t n,
                        const float*& outLeft, const float*& outRight) {
  // The scratch buffers only grow, so steady block sizes allocate once.
  if (left_.size() < n) {
    left_.resize(n);
    right_.resize(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    left_[i] = static_cast<float>(left[i]);
    right_[i] = static_cast<float>(right[i]);
  }
  fx_->render(left_.data(), right_.data(), n, first, [this](std::int64_t f) { return placeAt(f); });
  // The outputs point into member buffers and stay valid only until the next block() call.
  outLeft = left_.data();
  outRight = right_.data();
}

}  // namespace orbi::render
