/*
 * Copies a play list's items in order, numbered from 1, and later adds them back and forgets them.
 */
#include "orbisonic/transport/kept_list.h"

#include "orbisonic/playlist/play_list.h"

namespace orbi {

void KeptList::keep(const PlayList& list) {
  items_.clear();
  for (int i = 1; i <= list.count(); ++i) items_.push_back({list.name(i), list.timeText(i), list.row(i)});
}

void KeptList::restoreTo(PlayList& list) {
  // Rows are moved out because the items are cleared right after.
  for (Item& item : items_) list.addItem(item.text, item.time, std::move(item.row));
  items_.clear();
}

}  // namespace orbi
