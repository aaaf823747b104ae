// The window's seek and A-B loop controls for a file run: a click or drag on
// the progress meter seeks to that fraction of the item (the tool tip shows
// "01:23 / 03:07" meanwhile), a drag with Shift selects the A-B span, which
// the meter shows in its own colour; Left/Right jump 5 s (Shift: 30 s) when
// no knob has focus (a knob keeps its arrow keys), [ sets A, ] sets B and
// \ clears both. Everything goes through the transport's PlayPlace, so a CD
// or live run is left as it is.
#pragma once

#include <QPointer>
#include <QWidget>

namespace orbi {

class PlayPlace;

class SeekControls : public QWidget {
  Q_OBJECT

 public:
  // Lies over `meter` (a sibling of it) and adds the keys to `window`.
  SeekControls(QWidget* meter, PlayPlace& place, QWidget* window);

  // The span's colour on the meter.
  static QColor spanColour() { return {64, 160, 255, 120}; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void addKeys(QWidget* window);
  void followMeter();
  double fractionAt(const QPoint& p) const;
  void showTimeAt(const QMouseEvent* event);

  QPointer<QWidget> meter_;
  PlayPlace& place_;
  bool dragging_ = false;
  bool selecting_ = false;
  double from_ = 0, to_ = 0;
};

}  // namespace orbi
