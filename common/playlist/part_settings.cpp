#include "common/playlist/part_settings.h"

#include <cmath>
#include <cstdio>

namespace orbi {

PartRow PartRow::newItem(std::string sourceText) {
  PartRow r;
  const double v[Count] = {0, 2, 0, 500, 100, 500, 500, 500, 100};
  for (int i = 0; i < Count; ++i) r.slotValues[i] = v[i];
  r.SourceText = std::move(sourceText);
  return r;
}

bool PartRow::hasDefaultSettings() const {
  const double v[] = {500, 100, 500, 500, 500, 100};
  for (int i = 0; i < 6; ++i)
    if (value(static_cast<Slot>(BallSpeed + i)) != v[i]) return false;
  return true;
}

std::string durationText(double t) {
  const auto r = [](double v) { return static_cast<long long>(std::nearbyint(v)); };
  const long long h = r(t) / 3600;
  const long long m = r(t - h * 3600.0) / 60;
  const long long s = r(t - h * 3600.0 - m * 60.0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", h, m, s);
  return buf;
}

}  // namespace orbi
