// The room picture as a room: the listener at the picture's centre, the
// picture's top ahead, 8 m wide and 7 m deep. The flat tracks move the ball
// ahead and aside; the 3 Dim tracks aside and up (the picture seen from
// behind), one metre ahead. The player and orbisonic-render place the sound
// with the same rule.
#pragma once

#include "common/dsp/spatial/place.h"

namespace orbi::spatial {

inline constexpr double kRoomWidthMetres = 8, kRoomDepthMetres = 7;
// Closer than this the place is pushed out to it (ahead at the centre).
inline constexpr double kNearestMetres = 0.5;

// x, y: the ball's offset from the picture's centre in fractions of its
// width and height (right and down positive).
inline Place placeInPicture(double x, double y, bool threeD) {
  Place p;
  p.right = x * kRoomWidthMetres;
  if (threeD) {
    p.ahead = 1;
    p.up = -y * kRoomDepthMetres;
  } else {
    p.ahead = -y * kRoomDepthMetres;
    p.up = 0;
  }
  const double d = p.distance();
  if (d < 1e-9) return {0, kNearestMetres, 0};
  if (d < kNearestMetres) p = {p.right * kNearestMetres / d, p.ahead * kNearestMetres / d, p.up * kNearestMetres / d};
  return p;
}

}  // namespace orbi::spatial
