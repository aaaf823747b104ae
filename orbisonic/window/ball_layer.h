// BallLayer: a widget over the whole window that takes no mouse and draws
// the ball, and nothing else, above everything it covers. The window's
// frames repaint their changes through it (Qt then paints the region from
// the window down, this layer last), so a ball move changes no widget's
// geometry. GUI thread only.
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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString svg_;
  QRegion shape_;
  QRect ball_;
  // The SVG rendered at the screen's pixel ratio with everything outside
  // the shape cleared: drawn plainly it shows what a clip to the shape shows.
  QPixmap cache_;
  bool shown_ = false;
};

}  // namespace orbi
