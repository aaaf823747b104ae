// The controls an item's settings are made of: the dimension, effect and
// track boxes and the six knobs. SAVE copies their values into the selected
// items (values()); choosing an item puts its row back (apply()), each
// control's own handling running as after a user's change. The window
// creates it over its widgets and hands it to the transport. GUI thread only.
#pragma once

#include <array>

#include "common/playlist/part_settings.h"

class QComboBox;

namespace orbi {

class MovementDriver;
class SoundKnobs;

class ItemControls {
 public:
  ItemControls(SoundKnobs& knobs, MovementDriver& movement, QComboBox& dim, QComboBox& effect, QComboBox& track);

  // The nine values in slot order.
  std::array<int, PartRow::Count> values() const;
  // Values outside a control's range are clamped, an empty or unusable
  // value takes the control's start value; rounding halves to even.
  void apply(const PartRow& row);

  // The dimension and track boxes, enabled while a run can move the ball.
  void setBoxesEnabled(bool enabled);
  int trackIndex() const;
  // The chosen track is the one the user drives with the mouse.
  bool manualTrack() const;

 private:
  SoundKnobs& knobs_;
  MovementDriver& movement_;
  QComboBox& dim_;
  QComboBox& effect_;
  QComboBox& track_;
};

}  // namespace orbi
