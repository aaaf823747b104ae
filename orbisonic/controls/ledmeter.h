// LEDMeter: a segmented LED bar graph with one or more elements (bars side
// by side, the highest element at the top or left). SetLevel takes any real: the level is kept as given and shown
// clamped between the lower and upper bound, so NaN, negative or huge levels
// never fail. The meter is drawn once all dark and once all lit, and each
// paint puts the lit runs of the second over the first; a new level repaints
// only when it changes what is lit. GUI thread only.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <vector>

namespace orbi {

class LEDMeter : public QWidget {
  Q_OBJECT

 public:
  explicit LEDMeter(QWidget* parent = nullptr, int elements = 1,
                    Qt::Orientation orientation = Qt::Horizontal, int segments = 20);

  // Level of one element on the bounds' scale (0..100 unless changed).
  // Returns the pixels that change (widget coordinates; empty when the lit
  // segments stay the same), which it has also asked to be updated.
  QRect SetLevel(double level, int element = 0);
  // Nothing lit on any element.
  void reset();

  void setBounds(int lower, int upper);
  int lowerBound() const { return lower_; }
  int upperBound() const { return upper_; }

  int elementCount() const { return static_cast<int>(levels_.size()); }
  int segmentCount() const { return segments_; }
  // The level last given (unclamped); the lower bound after a reset.
  double level(int element = 0) const;
  // Segments lit on screen for an element: 0..segmentCount().
  int litSegments(int element = 0) const;

  // What lies under the meter, at its size and the screen's pixel ratio.
  // With one the meter paints every pixel itself (its rounded corners show
  // the backdrop), so a new level repaints the meter alone and not the
  // pictures under it. A null pixmap goes back to a see-through meter.
  void setBackdrop(const QPixmap& under);

  // Draws the meter's pixels within `area` (its own pixels) with p, whose
  // origin is the meter's corner and whose clip keeps to the area: what a
  // paint event for that area draws, for a window that paints a frame itself.
  void paintArea(QPainter& p, const QRect& area);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // One segment's rectangle, pixels.
  QRectF segmentRect(int element, int segment) const;
  // Pixels that change when segments from..to-1 of an element go on or off.
  QRect segmentsArea(int element, int from, int to) const;
  void drawFace(QPainter& p, bool allLit) const;

  QPixmap backdrop_;
  QPixmap dark_, litFace_;  // the whole meter all dark and all lit
  std::vector<double> levels_;
  std::vector<bool> lit_;
  Qt::Orientation orientation_;
  int segments_;
  int lower_ = 0;
  int upper_ = 100;
};

}  // namespace orbi
