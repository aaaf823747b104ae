// The window on every usual screen at every usual scale: where the skin at
// the desktop's scale would not fit the available area, the scale Qt
// starts again with makes the whole window fit, and the start position
// keeps it inside. Pure geometry in device pixels, no screen needed.
#include <cmath>

#include <gtest/gtest.h>

#include "orbisonic/window/fit_screen.h"
#include "orbisonic/window/frm_head_sound.h"

namespace orbi {
namespace {

// Qt's logical area of a screen's available device pixels at a scale.
QRect logical(const QSize& device, double scale) {
  return {0, 0, static_cast<int>(device.width() / scale), static_cast<int>(device.height() / scale)};
}

TEST(FitScreenTest, EveryScaleOnEveryScreenFitsTheWholeWindow) {
  const QSize window = skinWindowSize();
  ASSERT_EQ(window, QSize(510, 707));
  constexpr int kPanel = 48;  // a task bar along the bottom, device pixels
  for (const QSize screen : {QSize(1366, 768), QSize(1920, 1080), QSize(3840, 2160)}) {
    const QSize available(screen.width(), screen.height() - kPanel);
    for (double scale : {1.0, 1.25, 1.5, 2.0, 3.0}) {
      SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + " at " +
                   std::to_string(scale));
      const double fitted = fittingScaleFactor(scale, window, logical(available, scale), scale);
      const bool fitsAsIs = std::ceil(window.width() * scale) <= available.width() &&
                            std::ceil(window.height() * scale) <= available.height();
      if (fitsAsIs) {
        EXPECT_EQ(fitted, scale) << "a window that fits keeps the desktop's scale";
      } else {
        EXPECT_LT(fitted, scale);
        // As large as fits: a hundredth more would not.
        EXPECT_GT(std::ceil(window.height() * fitted * 1.01), available.height() - 1);
      }
      const QRect area = logical(available, fitted);
      EXPECT_LE(std::ceil(window.width() * fitted), available.width());
      EXPECT_LE(std::ceil(window.height() * fitted), available.height());
      const QRect frame(FrmHeadSound::startPosition(area, window), window);
      EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " in " << area.width() << "x"
                                        << area.height();
    }
  }
}

TEST(FitScreenTest, AFittingWindowOrAnEmptyAreaChangesNothing) {
  EXPECT_EQ(fitFactor({510, 707}, {0, 0, 510, 707}, 1.0), 1.0);
  EXPECT_EQ(fitFactor({510, 707}, {}, 2.0), 1.0);
  EXPECT_EQ(fitFactor({510, 707}, {0, 0, 10, 10}, 1.0), 0.25) << "never below a quarter";
  EXPECT_EQ(fittingScaleFactor(0, {510, 707}, {0, 0, 600, 800}, 1.0), 1.0) << "unset counts as 1";
}

}  // namespace
}  // namespace orbi
