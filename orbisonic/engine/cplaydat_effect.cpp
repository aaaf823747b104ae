// CPlayDat's part of the effect box: the ball's place goes to the effect
// stamped with the stream frame heard now, and each refill's segment goes
// through the effect before it is written.
#include <cstdint>
#include <string>

#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/effect_stage.h"

namespace orbi {

void CPlayDat::applyEffect() {
  const spatial::Effect before = effect_->playing();
  effect_->process(reinterpret_cast<std::int16_t*>(block_.data()), block_.size() / 4, writeFrame_);
  if ((before == spatial::Effect::ThreeD) != (effect_->playing() == spatial::Effect::ThreeD)) DatBalance(pan_);
  if (std::string why; effect_->takeFailure(why)) view_.effectUnavailable(why);
}

std::int64_t CPlayDat::heardFrame() const {
  std::uint32_t play = 0, write = 0;
  if (!streamBuffer_ || streamBuffer_->getCurrentPosition(&play, &write) != 0 || streamBufferBytes_ <= 0)
    return writeFrame_;
  const std::int64_t ahead = (nextWriteOffset_ - static_cast<std::int64_t>(play) + streamBufferBytes_) % streamBufferBytes_;
  return writeFrame_ - ahead / blockAlign_;
}

void CPlayDat::ballTicked(const TrackSnapshot& track) {
  if (effect_) effect_->ballTicked(track, heardFrame());
}

void CPlayDat::ballStill(const BallOffset& place) {
  if (effect_) effect_->ballStill(place, writeFrame_);
}

}  // namespace orbi
