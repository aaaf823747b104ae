// Where a sound is, seen from the listener: metres to the right, ahead and
// up. The renderers take one place per position step.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbi::spatial {

struct Place {
  double right = 0, ahead = 1, up = 0;

  double distance() const { return std::sqrt(right * right + ahead * ahead + up * up); }
  // SOFA's azimuth: degrees counter-clockwise from ahead (90 = left).
  double azimuthDeg() const { return std::atan2(-right, ahead) * 180 / std::numbers::pi; }
  double elevationDeg() const { return std::atan2(up, std::hypot(right, ahead)) * 180 / std::numbers::pi; }
};

// A place at a direction and distance (SOFA's angles).
inline Place placeAt(double azimuthDeg, double elevationDeg, double distance) {
  const double az = azimuthDeg * std::numbers::pi / 180, el = elevationDeg * std::numbers::pi / 180;
  return {-distance * std::cos(el) * std::sin(az), distance * std::cos(el) * std::cos(az),
          distance * std::sin(el)};
}

// A position step lasts 25 ms: long enough that a filter's move leaves no
// audible trace, short enough to follow the ball.
inline int stepFramesFor(int rate) { return std::max(1, static_cast<int>(std::lround(rate * 0.025))); }

}  // namespace orbi::spatial
