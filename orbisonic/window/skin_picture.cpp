/*
 * Renders SVG resources to images and draws SkinPicture from a pixmap cache. The cache is rendered
 * again only when the widget's size or the device pixel ratio changes. With a whole-number ratio
 * only the painted region is copied from the cache. Mouse events become signals, and clicked needs
 * a left press and release both inside the picture.
 */
#include "orbisonic/window/skin_picture.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace orbi {

QImage renderSvg(const QString& svg, const QSize& size, qreal devicePixelRatio) {
  // The image is in device pixels: 100x40 at ratio 1.5 gives 150x60, and the ratio set below makes
  // it draw at 100x40 logical size.
  QImage img(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QSvgRenderer renderer(svg);
  // An SVG that fails to load leaves a fully transparent image, not an error.
  if (renderer.isValid()) {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(img.size())));
  }
  img.setDevicePixelRatio(devicePixelRatio);
  return img;
}

SkinPicture::SkinPicture(QWidget* parent, const QString& objectName, const QString& svg,
                         const QRect& geometry, const QString& toolTip)
    : QWidget(parent), svg_(svg) {
  setObjectName(objectName);
  setGeometry(geometry);
  // Tracking sends moved() even without a button held, which hover pairs rely on.
  setMouseTracking(true);
  if (!toolTip.isEmpty()) setToolTip(toolTip);
}

void SkinPicture::setSvg(const QString& svg) {
  svg_ = svg;
  // Dropping the cache forces the next paint to render the new SVG.
  cache_ = QPixmap();
  update();
}

void SkinPicture::paintEvent(QPaintEvent* event) {
  if (svg_.isEmpty() || (coveredBy_ && coveredBy_->isVisible())) return;
  QPainter p(this);
  paintArea(p, event->region());
}

void SkinPicture::paintArea(QPainter& p, const QRegion& region) {
  if (svg_.isEmpty()) return;
  const qreal dpr = p.device()->devicePixelRatioF();
  // The cache's logical size and ratio are compared, so a resize or a move to a screen with
  // another ratio re-renders it.
  if (cache_.isNull() || cache_.deviceIndependentSize().toSize() != size() || cache_.devicePixelRatio() != dpr)
    cache_ = QPixmap::fromImage(renderSvg(svg_, size(), dpr));
  drawCached(p, region, dpr);
  if (overlay_) overlay_(p, region);
}

void SkinPicture::drawCached(QPainter& p, const QRegion& region, qreal dpr) const {
  // With a fractional ratio the scaled source rectangles would be rounded, so the whole cache is
  // drawn under the painter's clip instead.
  if (dpr != std::floor(dpr)) {
    p.drawPixmap(0, 0, cache_);
    return;
  }
  // Only what was asked for: the whole picture under a clip of several
  // rectangles (the ball's old and new place) costs all its rows. A region
  // that mostly fills its bounding rectangle (a round mask: one rectangle
  // per row) is drawn once under the clip instead of row by row.
  const QRect bounds = region.boundingRect();
  qint64 area = 0;
  for (const QRect& r : region) area += qint64(r.width()) * r.height();
  // Two 10x5 rectangles inside a 10x10 bound cover 100 of 100 pixels, so 2 * 100 >= 100 and a
  // single clipped copy is drawn.
  if (region.rectCount() > 1 && 2 * area >= qint64(bounds.width()) * bounds.height()) {
    p.drawPixmap(bounds, cache_, QRect(bounds.topLeft() * dpr, bounds.size() * dpr));
    return;
  }
  for (const QRect& r : region) p.drawPixmap(r, cache_, QRect(r.topLeft() * dpr, r.size() * dpr));
}

void SkinPicture::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) leftDown_ = true;
  emit pressed(event->button());
}

void SkinPicture::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs the left press to have started here and the release to land inside; dragging out
  // and releasing gives no click.
  const bool click = event->button() == Qt::LeftButton && leftDown_ && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) leftDown_ = false;
  emit released(event->button());
  if (click) emit clicked();
}

void SkinPicture::mouseMoveEvent(QMouseEvent*) { emit moved(); }

}  // namespace orbi
