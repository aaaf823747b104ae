// The window on any screen at any scale: when the skin at the desktop's
// scale would not fit the screen's available area, the program starts Qt at
// a smaller scale, so the whole skin (SVG artwork) is drawn uniformly
// smaller. Pure geometry here; startup.cpp applies it. Any thread.
#pragma once

#include <QRect>
#include <QSize>

namespace orbi {

// The window at the skin's own size, logical pixels (7650 x 10605 twips).
QSize skinWindowSize();

// How much smaller a window of `window` logical pixels must be drawn to fit
// `available` (logical pixels): 1 when it fits, else the largest factor that
// fits whole device pixels of the given pixel ratio, never below 0.25.
double fitFactor(const QSize& window, const QRect& available, double devicePixelRatio);

// The QT_SCALE_FACTOR that fits: `current` (1 when unset) times fitFactor.
double fittingScaleFactor(double current, const QSize& window, const QRect& available, double devicePixelRatio);

}  // namespace orbi
