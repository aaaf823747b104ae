// Knob: a painted rotary control with whole positions between two limits.
// The user turns it by dragging (up/right raises it), with the mouse wheel
// and with the arrow, page, Home and End keys. Only user turns raise
// positionChanged; positions set by the program are silent, so handlers that
// move other knobs cannot loop through this signal. GUI thread only.
#pragma once

#include <QColor>
#include <QWidget>

namespace orbi {

class Knob : public QWidget {
  Q_OBJECT

 public:
  explicit Knob(QWidget* parent = nullptr);

  int position() const { return position_; }
  // Clamped into [minimum, maximum]; silent.
  void setPosition(int position);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  // Sets both limits (swapped when given the wrong way round) and clamps the
  // position into them; silent.
  void setLimits(int minimum, int maximum);
  void setMinimum(int minimum) { setLimits(minimum, maximum_); }
  void setMaximum(int maximum) { setLimits(minimum_, maximum); }
  // A turn as the user's (assistive technology sets values through it):
  // clamped, positionChanged when it moved.
  void turnByUser(int position) { turnTo(position); }

  // The cap colour; the panel grey by default.
  QColor color() const { return color_; }
  void setColor(const QColor& color);

  // Positions per wheel notch and per Page key: a tenth and a fiftieth of the
  // range, at least one.
  int pageStep() const;
  int wheelStep() const;

  QSize sizeHint() const override { return {48, 48}; }

 signals:
  // A user turn moved the knob to a new position.
  void positionChanged(int position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void turnTo(int position);  // user turn: clamps, emits when it moved
  void announce();            // the new position to assistive technology

  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  QColor color_{0x63, 0x5F, 0x5F};
  bool dragging_ = false;
  QPoint dragOrigin_;
  int dragStartPosition_ = 0;
  int wheelRemainder_ = 0;  // eighths of a degree not yet turned into notches
};

}  // namespace orbi
