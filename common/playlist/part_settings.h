// One play-list item's own settings (a row of PartSettings): the nine
// control values and the item's source text. Window-free, so the play-list
// file and its fuzzer use it too.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace orbi {

struct PartRow {
  // Slot order; slot n of the row is slotValues[n - 1].
  enum Slot { DimIndex, EffectIndex, TrackIndex, BallSpeed, SoundPitch, BallRadius, BallHorizontal, BallVertical,
              SoundSpeed, Count };
  // An empty slot (a row no item filled yet) is nullopt; it counts as 0.
  std::array<std::optional<double>, Count> slotValues{};
  // WAV item: the full path (UTF-8). CD item: "CD <identity> " + track.
  std::string SourceText;

  // The values a new item starts with.
  static PartRow newItem(std::string sourceText);
  // Slots 4 to 9 hold exactly 500, 100, 500, 500, 500, 100 (numerically).
  bool hasDefaultSettings() const;
  double value(Slot s) const { return slotValues[s].value_or(0.0); }
};

// "hh:mm:ss" of a duration in seconds, each part rounded half to even and
// written with at least two digits.
std::string durationText(double seconds);

}  // namespace orbi
