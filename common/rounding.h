// The one rounding rule of the house: nearest, halves to even (the
// processor's default mode), as every stored and computed figure uses it.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace orbi {

// Nearest integer, halves to even. The caller keeps v inside the target's
// range (a track figure, a pixel, a sample count); out of range is undefined.
inline std::int32_t roundHalfEven(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }
inline std::int64_t roundHalfEven64(double v) { return static_cast<std::int64_t>(std::nearbyint(v)); }

// The same, clamped to the 32-bit range (NaN gives 0): for values read
// from outside, such as the store's texts.
inline std::int32_t roundToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::nearbyint(value);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

}  // namespace orbi
