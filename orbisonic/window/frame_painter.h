// paintFrameDirect: one animation frame's changed pixels painted straight
// into the window's backing store with one painter and sent to the display,
// instead of through Qt's widget repaint (which walks every widget of the
// window and sets up a painter per widget). It only does so when the
// pieces given are the whole truth about the region: each piece's widget is
// a visible, opaque direct child of the window with nothing visible stacked
// above it there but the ignored layer, and the pieces cover the region.
// Otherwise it paints nothing and returns false, and the caller repaints the
// usual way. GUI thread only.
#pragma once

#include <QRegion>
#include <functional>
#include <vector>

class QPainter;
class QWidget;

namespace orbi {

struct FramePiece {
  QWidget* widget = nullptr;
  // Draws the widget's pixels within the region (widget pixels); the
  // painter's origin is the widget's corner and its clip the region.
  std::function<void(QPainter& painter, const QRegion& region)> draw;
};

// `changed` in the window's pixels; `ignored` is a see-through widget over
// the pieces whose drawing there the pieces include.
bool paintFrameDirect(QWidget* window, const QRegion& changed, const std::vector<FramePiece>& pieces,
                      const QWidget* ignored);

}  // namespace orbi
