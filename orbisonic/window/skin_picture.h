// SkinPicture: one picture of the skinned window, drawn from an SVG of the
// skin resources (or nothing, for the invisible hit areas such as ImgHeader).
// It reports the mouse as signals so the window wires each picture's
// press/release/move the way its control table says. The rendering is
// cached at the screen's pixel ratio, so moving the ball over the room does
// not re-render the SVG. GUI thread only.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

namespace orbi {

class SkinPicture : public QWidget {
  Q_OBJECT

 public:
  // svg: a resource path such as ":/skin/room.svg"; empty draws nothing.
  SkinPicture(QWidget* parent, const QString& objectName, const QString& svg, const QRect& geometry,
              const QString& toolTip = {});

  void setSvg(const QString& svg);
  // A highlighted picture lying under its idle twin draws nothing while the
  // twin shows, so the twin's soft edges do not pick up its glow.
  void setCoveredBy(SkinPicture* idle) { coveredBy_ = idle; }
  const QString& svg() const { return svg_; }
  // Drawn over the picture at the end of each paint, with the painter in the
  // picture's pixels and the region being painted (the ball over the room:
  // one paint instead of the room's and a layer's).
  using Overlay = std::function<void(QPainter& painter, const QRegion& region)>;
  void setOverlay(Overlay overlay) { overlay_ = std::move(overlay); }
  // What a paint event for `region` draws, with p (origin at the picture's
  // corner, clipped to the region): for a window that paints a frame itself.
  void paintArea(QPainter& p, const QRegion& region);

 signals:
  void pressed(Qt::MouseButton button);
  void released(Qt::MouseButton button);
  void moved();
  // Left press and release both inside the picture.
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // The cached rendering, only the region's pixels where the ratio allows.
  void drawCached(QPainter& p, const QRegion& region, qreal dpr) const;

  QString svg_;
  QPixmap cache_;
  SkinPicture* coveredBy_ = nullptr;
  Overlay overlay_;
  bool leftDown_ = false;
};

// Renders an SVG resource to an ARGB image of the given size (pixels).
QImage renderSvg(const QString& svg, const QSize& size, qreal devicePixelRatio = 1.0);

}  // namespace orbi
