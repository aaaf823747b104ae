/*
 * Builds one of the three effects and runs it. ThreeD reuses or loads an HRTF set at the stream's
 * rate and drives a Binaural renderer, Echo drives a RoomEcho, and Normal builds neither. create
 * builds at most one renderer, so reset, moveTo and process forward to whichever exists, and
 * process then limits the peaks of both channels.
 */
#include "common/dsp/spatial/spatial_effect.h"

#include <algorithm>
#include <cmath>

#include "common/dsp/spatial/binaural.h"
#include "common/dsp/spatial/hrtf_set.h"

namespace orbi::spatial {

namespace {
// The limiter keeps peaks under this; it grabs at once and lets go over
// about 100 ms, so it adds no delay.
constexpr float kCeiling = 0.98f;
}  // namespace

std::unique_ptr<SpatialEffect> SpatialEffect::create(const Setup& s, std::string& error) {
  std::unique_ptr<SpatialEffect> fx(new SpatialEffect);
  fx->effect_ = s.effect;
  fx->channels_ = s.channels == 1 ? 1 : 2;
  fx->stepFrames_ = stepFramesFor(s.rate);
  // The release of a one-pole with a 100 ms time constant: at 48 kHz, 1 - e^(-1/4800) ≈ 0.000208.
  fx->release_ = static_cast<float>(1 - std::exp(-1.0 / (0.1 * s.rate)));
  if (s.effect == Effect::ThreeD) {
    fx->hrtf_ = s.hrtf;
    // A shared set made at another rate is dropped, and the file is loaded instead.
    if (fx->hrtf_ && fx->hrtf_->rate() != s.rate) fx->hrtf_.reset();
    if (!fx->hrtf_) fx->hrtf_ = HrtfSet::load(s.sofaPath.empty() ? HrtfSet::kDefaultPath : s.sofaPath, s.rate, error);
    if (!fx->hrtf_) return nullptr;
    // hrtf_ is declared before binaural_, so under reverse-order destruction the set outlives
    // binaural_.
    fx->binaural_ = std::make_unique<Binaural>(*fx->hrtf_, fx->channels_);
  } else if (s.effect == Effect::Echo) {
    fx->echo_ = std::make_unique<RoomEcho>(s.room, s.rate);
  }
  return fx;
}

SpatialEffect::~SpatialEffect() = default;

void SpatialEffect::reset(const Place& p) {
  if (binaural_) binaural_->reset(p);
  if (echo_) echo_->reset(p);
}

void SpatialEffect::moveTo(const Place& p) {
  if (binaural_) binaural_->moveTo(p);
  if (echo_) echo_->moveTo(p);
}

void SpatialEffect::setHardSwitch(bool on) {
  if (binaural_) binaural_->setHardSwitch(on);
}

void SpatialEffect::process(float* left, float* right, std::size_t n) {
  if (effect_ == Effect::Normal) return;
  const float* inR = channels_ == 2 ? right : nullptr;
  // A mono source feeds left as both of the renderer's inputs.
  if (binaural_) binaural_->process(left, inR ? inR : left, left, right, n);
  if (echo_) echo_->process(left, inR, left, right, n);
  // Nothing near the ceiling and the limiter at rest: nothing to do.
  float most = 0;
  for (std::size_t i = 0; i < n; ++i) most = std::max(most, std::max(std::abs(left[i]), std::abs(right[i])));
  if (limit_ == 1.0f && most <= kCeiling) return;
  for (std::size_t i = 0; i < n; ++i) {
    const float peak = std::max(std::abs(left[i]), std::abs(right[i]));
    const float want = peak > kCeiling ? kCeiling / peak : 1.0f;
    // The attack is immediate, since the smaller gain wins; release moves the gain a fraction
    // release_ toward want each sample. Example: a peak of 1.96 wants 0.5 and comes out at 0.98.
    limit_ = want < limit_ ? want : limit_ + release_ * (want - limit_);
    left[i] *= limit_;
    right[i] *= limit_;
  }
}

}  // namespace orbi::spatial
