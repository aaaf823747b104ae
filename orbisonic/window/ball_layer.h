// BallLayer: a widget over the whole window that takes no mouse and draws
// the ball, and nothing else, above everything it covers. The window's
// frames repaint their changes through it (Qt then paints the region from
// the window down, this layer last), so a ball move changes no widget's
// geometry. Over the room the room's own picture draws the ball (drawBall
// as its overlay) and the layer leaves that part alone, so a move inside the
// room costs one painter, not two. GUI thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QWidget>

namespace orbi {

class BallLayer : public QWidget {
  Q_OBJECT

 public:
  explicit BallLayer(QWidget* parent);

  // The ball's picture: the SVG resource at size (pixels), cut to shape (in
  // the ball's own pixels, e.g. its mask). Repaints nothing.
  void setBall(const QString& svg, const QSize& size, const QRegion& shape);
  // Top-left corner in this layer's pixels. Repaints nothing: the caller
  // repaints the old and new place in one go.
  void setBallPos(const QPoint& topLeft) { ball_.moveTopLeft(topLeft); }
  void setBallShown(bool shown) { shown_ = shown; }
  bool ballShown() const { return shown_; }
  // Where the ball is drawn when shown (this layer's pixels).
  const QRect& ballRect() const { return ball_; }
  // Draws the shown ball's part within `region` (the painter's pixels,
  // whose origin lies at `origin` in this layer's pixels).
  void drawBall(QPainter& p, const QRegion& region, const QPoint& origin);
  // Where a picture below draws the ball itself (this layer's pixels).
  void setDrawnBelow(const QRect& area) { drawnBelow_ = area; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString svg_;
  QRegion shape_;
  QRect ball_;
  QRect drawnBelow_;
  // The SVG rendered at the screen's pixel ratio with everything outside
  // the shape cleared: drawn plainly it shows what a clip to the shape shows.
  QPixmap cache_;
  bool shown_ = false;
};

}  // namespace orbi
