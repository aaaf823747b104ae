#include "orbisonic/window/fit_screen.h"

#include <algorithm>
#include <cmath>

#include "common/store/protocol.h"

namespace orbi {

QSize skinWindowSize() { return {7650 / proto::kTwipsPerPixel, 10605 / proto::kTwipsPerPixel}; }

double fitFactor(const QSize& window, const QRect& available, double devicePixelRatio) {
  if (window.isEmpty() || available.isEmpty() || devicePixelRatio <= 0) return 1.0;
  // In device pixels: the window is a whole number of them, rounded up.
  const double availW = std::floor(available.width() * devicePixelRatio);
  const double availH = std::floor(available.height() * devicePixelRatio);
  const double needW = std::ceil(window.width() * devicePixelRatio);
  const double needH = std::ceil(window.height() * devicePixelRatio);
  if (needW <= availW && needH <= availH) return 1.0;
  double f = std::min(availW / needW, availH / needH);
  // Room for the rounding up of a smaller window's pixels.
  while (f > 0.25 && (std::ceil(window.width() * devicePixelRatio * f) > availW ||
                      std::ceil(window.height() * devicePixelRatio * f) > availH))
    f -= 0.001;
  return std::max(0.25, f);
}

double fittingScaleFactor(double current, const QSize& window, const QRect& available, double devicePixelRatio) {
  return (current > 0 ? current : 1.0) * fitFactor(window, available, devicePixelRatio);
}

}  // namespace orbi
