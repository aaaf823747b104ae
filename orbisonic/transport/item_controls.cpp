/*
 * Reads and sets an item's nine settings through three combo boxes and six knobs. values() reads
 * the three box indexes and the knob positions. apply() clamps and rounds each stored value into
 * its control's range. It routes the dimension and track choices through the movement driver.
 * After setting each knob it calls the knobs' changed(), so whatever listens to the controls
 * reacts.
 */
#include "orbisonic/transport/item_controls.h"

#include <QComboBox>
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/rounding.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/movement/movement.h"

namespace orbi {

ItemControls::ItemControls(SoundKnobs& knobs, MovementDriver& movement, QComboBox& dim, QComboBox& effect,
                           QComboBox& track)
    : knobs_(knobs), movement_(movement), dim_(dim), effect_(effect), track_(track) {}

// The first three entries are plain box indexes. Qt gives -1 for a box with no current entry.
std::array<int, PartRow::Count> ItemControls::values() const {
  auto pos = [this](SoundKnobs::Index i) { return knobs_.knob(i)->position(); };
  return {dim_.currentIndex(),         effect_.currentIndex(),      track_.currentIndex(),
          pos(SoundKnobs::Speed),      pos(SoundKnobs::Pitch),      pos(SoundKnobs::Rad),
          pos(SoundKnobs::Hor),        pos(SoundKnobs::Ver),        pos(SoundKnobs::SoundSpeed)};
}

void ItemControls::apply(const PartRow& row) {
  // The values a fresh item gets; they are used only when a slot holds NaN or infinity.
  const PartRow start = PartRow::newItem({});
  auto value = [&](PartRow::Slot s, int lo, int hi) {
    // An empty slot reads as 0, which is then clamped into range, so it lands on the control's
    // minimum when 0 is out of range.
    double v = row.slotValues[s].value_or(0.0);
    if (!std::isfinite(v)) v = start.value(s);
    // Clamp first, then round: 7.5 with a range of 0..5 gives 5; 2.5 gives 2; 3.5 gives 4.
    return roundHalfEven(std::clamp(v, double(lo), double(hi)));
  };
  movement_.chooseDimension(value(PartRow::DimIndex, 0, dim_.count() - 1));
  effect_.setCurrentIndex(value(PartRow::EffectIndex, 0, effect_.count() - 1));
  // max(0, …) keeps the upper bound at or above 0 when the track box is empty, so std::clamp never
  // gets hi below lo.
  movement_.chooseTrack(value(PartRow::TrackIndex, 0, std::max(0, track_.count() - 1)));

  const std::pair<SoundKnobs::Index, PartRow::Slot> order[] = {
      {SoundKnobs::Speed, PartRow::BallSpeed},    {SoundKnobs::Pitch, PartRow::SoundPitch},
      {SoundKnobs::Rad, PartRow::BallRadius},     {SoundKnobs::Hor, PartRow::BallHorizontal},
      {SoundKnobs::Ver, PartRow::BallVertical},   {SoundKnobs::SoundSpeed, PartRow::SoundSpeed}};
  // Each pair ties a knob to the row slot it is set from.
  for (const auto& [k, slot] : order) {
    Knob* knob = knobs_.knob(k);
    knob->setPosition(value(slot, knob->minimum(), knob->maximum()));
    // Setting the position alone notifies nothing; changed() makes the knob's dependents react.
    knobs_.changed(k);
  }
}

void ItemControls::setBoxesEnabled(bool enabled) {
  dim_.setEnabled(enabled);
  track_.setEnabled(enabled);
}

int ItemControls::trackIndex() const { return track_.currentIndex(); }

// Manual mode is decided by the entry's text, so renaming that entry changes this result.
bool ItemControls::manualTrack() const { return track_.currentText() == QLatin1String("Manual"); }

}  // namespace orbi
