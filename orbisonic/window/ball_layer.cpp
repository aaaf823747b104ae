/*
 * Draws the ball from a cached pixmap, either in the layer's own paintEvent or when a picture
 * below calls drawBall for its overlay. setBall stores the SVG, size and shape and drops the
 * cache. drawBall rebuilds the cache when needed, at the painter's pixel ratio, with the pixels
 * outside the shape cleared. The area in drawnBelow_ is left to the picture below: paintEvent
 * subtracts it, and skips painting altogether when it holds the whole ball.
 */
#include "orbisonic/window/ball_layer.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "orbisonic/window/skin_picture.h"

namespace orbi {

// Mouse events pass through to the widgets beneath, since the layer lies over the whole window.
BallLayer::BallLayer(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void BallLayer::setBall(const QString& svg, const QSize& size, const QRegion& shape) {
  svg_ = svg;
  shape_ = shape;
  ball_.setSize(size);
  cache_ = QPixmap();
}

void BallLayer::paintEvent(QPaintEvent* event) {
  if (!shown_ || svg_.isEmpty() || !event->rect().intersects(ball_)) return;
  // An empty region, used when drawnBelow_ holds the whole ball, makes the check below return at
  // once.
  const QRegion region = drawnBelow_.contains(ball_) ? QRegion() : event->region() - drawnBelow_;
  if (!region.boundingRect().intersects(ball_)) return;
  QPainter p(this);
  drawBall(p, region, QPoint());
}

void BallLayer::drawBall(QPainter& p, const QRegion& region, const QPoint& origin) {
  const QRect ball = ball_.translated(-origin);
  if (!shown_ || svg_.isEmpty() || !region.boundingRect().intersects(ball)) return;
  const qreal dpr = p.device()->devicePixelRatioF();
  // The cache is rebuilt after setBall and whenever the painter's ratio differs from it, e.g.
  // after the window moves to a screen at 2x.
  if (cache_.isNull() || cache_.devicePixelRatio() != dpr) {
    QImage img = renderSvg(svg_, ball_.size(), dpr);
    if (!shape_.isEmpty()) {
      QPainter clear(&img);
      clear.setCompositionMode(QPainter::CompositionMode_Clear);
      for (const QRect& r : QRegion(QRect(QPoint(), ball_.size())) - shape_) clear.fillRect(r, Qt::transparent);
    }
    cache_ = QPixmap::fromImage(img);
  }
  // At a fractional ratio the per-piece source rectangles, scaled by dpr, would not fall on whole
  // pixels, so the whole pixmap is drawn in one call.
  if (dpr != std::floor(dpr)) {
    p.drawPixmap(ball.topLeft(), cache_);
    return;
  }
  // Only the asked-for parts of the ball's rectangle, each from its own
  // piece of the picture (a clip of several rectangles costs all rows).
  for (const QRect& r : region & ball)
    p.drawPixmap(r, cache_, QRect((r.topLeft() - ball.topLeft()) * dpr, r.size() * dpr));
}

}  // namespace orbi
