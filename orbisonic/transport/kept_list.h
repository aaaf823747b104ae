// The WAV play list kept while another source is chosen: each item's text,
// "Time" and row of settings, put back as they were when WAV is chosen again.
#pragma once

#include <string>
#include <vector>

#include "common/playlist/part_settings.h"

namespace orbi {

class PlayList;

class KeptList {
 public:
  // Replaces what was kept with the list's items.
  void keep(const PlayList& list);
  bool empty() const { return items_.empty(); }
  // Adds the kept items to the list and forgets them.
  void restoreTo(PlayList& list);

 private:
  struct Item {
    std::string text;
    std::string time;
    PartRow row;
  };
  std::vector<Item> items_;
};

}  // namespace orbi
