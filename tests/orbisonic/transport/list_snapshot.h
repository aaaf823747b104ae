// A play list's items and settings as plain values, to compare a list
// before and after a change of source.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "orbisonic/playlist/play_list.h"

namespace orbi::test {

struct ListedItem {
  std::string name, time, source;
  std::array<std::optional<double>, PartRow::Count> values;
  bool operator==(const ListedItem&) const = default;
};

inline std::vector<ListedItem> snapshot(const PlayList& list) {
  std::vector<ListedItem> items;
  for (int i = 1; i <= list.count(); ++i)
    items.push_back({list.name(i), list.timeText(i), list.row(i).SourceText, list.row(i).slotValues});
  return items;
}

// Gives every item settings of its own (SAVE with the item selected).
inline void giveDistinctSettings(PlayList& list) {
  for (int i = 1; i <= list.count(); ++i) {
    list.select(i);
    // Dimension, effect, track, then the six knobs, each within its range.
    list.storeSettings({i % 2, 0, i, 400 + i, 100 + i, 450 + i, 500 + i, 510 + i, 100 + i});
  }
  list.select(1);
}

inline std::ostream& operator<<(std::ostream& o, const ListedItem& item) {
  o << item.name << " " << item.time << " " << item.source << " [";
  for (const auto& s : item.values) o << (s ? std::to_string(*s) : std::string("-")) << " ";
  return o << "]";
}

}  // namespace orbi::test
