/*
 * Paints animation frames past Qt's widget repaint, but only when the given pieces account for
 * every changed pixel. paintFrameDirect first checks the window, its native handle, its backing
 * store and its pixel ratio. Then it clips the change to each piece and refuses if a touched piece
 * is nested, hidden, not opaque, has children, or has a later visible sibling over it other than
 * the ignored one. Only when all of these pass and the parts cover the change does it open the
 * backing store, let each piece draw with its own clip and origin, and flush.
 */
#include "orbisonic/window/frame_painter.h"

#include <QBackingStore>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <cmath>

namespace orbi {

namespace {

// Nothing visible above `w` in the window's stacking covers any of `area`
// (window pixels), `ignored` aside.
bool uncovered(const QWidget* window, const QWidget* w, const QRect& area, const QWidget* ignored) {
  // The children list is in Qt's stacking order, so only siblings after w can lie above it.
  const QObjectList& siblings = window->children();
  const qsizetype at = siblings.indexOf(const_cast<QWidget*>(w));
  // A widget that is not among the window's children cannot be shown to be uncovered.
  if (at < 0) return false;
  for (qsizetype i = at + 1; i < siblings.size(); ++i) {
    if (!siblings[i]->isWidgetType()) continue;
    const auto* above = static_cast<const QWidget*>(siblings[i]);
    if (above == ignored || above->isWindow() || !above->isVisible()) continue;
    // Only the sibling's rectangle is compared, not its mask, so any overlapping rectangle refuses
    // the direct path.
    if (above->geometry().intersects(area)) return false;
  }
  return true;
}

}  // namespace

bool paintFrameDirect(QWidget* window, const QRegion& changed, const std::vector<FramePiece>& pieces,
                      const QWidget* ignored) {
  if (changed.isEmpty() || !window->updatesEnabled() || !window->isVisible()) return false;
  QWindow* handle = window->windowHandle();
  QBackingStore* store = window->backingStore();
  if (!handle || !handle->isExposed() || !store) return false;
  const qreal dpr = handle->devicePixelRatio();
  // Fractional ratios are left to Qt's own repaint.
  if (dpr != std::floor(dpr)) return false;
  std::vector<QRegion> parts(pieces.size());
  QRegion covered;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const QWidget* w = pieces[i].widget;
    // Each piece's part is the change clipped to its geometry; a piece outside the change is
    // skipped and none of its checks apply.
    parts[i] = changed & w->geometry();
    if (parts[i].isEmpty()) continue;
    if (w->parentWidget() != window || !w->isVisible() || !w->updatesEnabled() ||
        !w->testAttribute(Qt::WA_OpaquePaintEvent) || !w->children().isEmpty() ||
        !uncovered(window, w, parts[i].boundingRect(), ignored))
      return false;
    covered += parts[i];
  }
  // A changed pixel that no piece covers would be left stale, so the whole frame falls back to the
  // usual repaint.
  if (!(changed - covered).isEmpty()) return false;
  // The inner block destroys the painter before endPaint, so all drawing ends inside the
  // beginPaint/endPaint pair.
  store->beginPaint(changed);
  {
    QPainter p(store->paintDevice());
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (parts[i].isEmpty()) continue;
      const QPoint at = pieces[i].widget->pos();
      p.setClipRegion(parts[i]);
      p.save();
      p.translate(at);
      // The region is passed in widget pixels, to match the origin translated to the widget's
      // corner.
      pieces[i].draw(p, parts[i].translated(-at));
      p.restore();
    }
  }
  store->endPaint();
  // Sends only the changed region to the display, through the window's native handle.
  store->flush(changed, handle);
  return true;
}

}  // namespace orbi
