#include "common/playlist/part_settings.h"

#include <cstdio>
#include <utility>

#include "common/rounding.h"

namespace orbi {

PartRow PartRow::newItem(std::string sourceText) {
  PartRow row;
  row.slotValues = {0.0, 2.0, 0.0, 500.0, 100.0, 500.0, 500.0, 500.0, 100.0};
  row.SourceText = std::move(sourceText);
  return row;
}

bool PartRow::hasDefaultSettings() const {
  static constexpr double kDefaults[] = {500.0, 100.0, 500.0, 500.0, 500.0, 100.0};
  for (int i = 0; i < 6; ++i)
    if (value(static_cast<Slot>(BallSpeed + i)) != kDefaults[i]) return false;
  return true;
}

std::string durationText(double seconds) {
  // Durations come from frame counts; anything a long long cannot hold
  // (or NaN) is no duration at all.
  if (!(seconds >= 0.0 && seconds < 9.0e15)) seconds = 0.0;
  const long long h = roundHalfEven64(seconds) / 3600;
  const long long m = roundHalfEven64(seconds - h * 3600.0) / 60;
  const long long s = roundHalfEven64(seconds - h * 3600.0 - m * 60.0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", h, m, s);
  return buf;
}

}  // namespace orbi
