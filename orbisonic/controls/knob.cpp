/*
 * Implements a painted rotary control whose position is always kept within its limits. Program
 * setters clamp silently, while drag, wheel and key input all go through turnTo, which clamps,
 * repaints, announces to assistive technology and emits positionChanged only when the position
 * moved. A drag keeps its state from press to release, and the wheel keeps partial notches between
 * events. Painting scales a 100 x 100 canvas to the smaller side and draws the scale, skirt, cap
 * and focus ring in that order, all placed by the angle derived from the position's fraction of
 * the range.
 */
#include "orbisonic/controls/knob.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace orbi {
namespace {
// The sweep starts at Qt angle 225 (see paintEvent) and runs clockwise to -45.
constexpr double kSweepDegrees = 270.0;  // 7 o'clock to 5 o'clock
// A drag of 200 pixels covers the whole range: with range 100, a drag 50 pixels right moves 50 *
// 100 / 200 = 25 positions.
constexpr double kDragPixelsForRange = 200.0;
}  // namespace

Knob::Knob(QWidget* parent) : QWidget(parent) {
  // Wheel focus also covers tab and click, so the arrow keys work after any of them.
  setFocusPolicy(Qt::WheelFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Knob::setPosition(int position) {
  const int p = std::clamp(position, minimum_, maximum_);
  // An unchanged position neither repaints nor announces.
  if (p == position_) return;
  position_ = p;
  update();
  announce();
}

void Knob::setLimits(int minimum, int maximum) {
  // For example, (100, 0) becomes minimum 0 and maximum 100.
  if (minimum > maximum) std::swap(minimum, maximum);
  minimum_ = minimum;
  maximum_ = maximum;
  // The clamp is silent: no announce and no signal, even if the position moved.
  position_ = std::clamp(position_, minimum_, maximum_);
  update();
}

void Knob::setColor(const QColor& color) {
  color_ = color;
  update();
}

// For range 0..100, pageStep is 10 and wheelStep is 2; for range 0..20, wheelStep is max(1, 0) =
// 1.
int Knob::pageStep() const { return std::max(1, (maximum_ - minimum_) / 10); }
int Knob::wheelStep() const { return std::max(1, (maximum_ - minimum_) / 50); }

void Knob::turnTo(int position) {
  const int p = std::clamp(position, minimum_, maximum_);
  if (p == position_) return;
  position_ = p;
  update();
  announce();
  emit positionChanged(position_);
}

void Knob::announce() {
  // When no assistive technology is listening, the event is never built.
  if (!QAccessible::isActive()) return;
  QAccessibleValueChangeEvent event(this, position_);
  QAccessible::updateAccessibility(&event);
}

void Knob::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();  // the picture under the knob may want a right-click
    return;
  }
  // Moves are measured from the press point and the start position rather than added step by step,
  // so rounding cannot drift over a long drag.
  dragging_ = true;
  dragOrigin_ = event->position().toPoint();
  dragStartPosition_ = position_;
  setFocus(Qt::MouseFocusReason);
}

void Knob::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const QPoint d = event->position().toPoint() - dragOrigin_;
  // Rightward x and upward movement (y decreasing) both raise the knob; a diagonal drag up and
  // right counts both.
  const double travel = static_cast<double>(d.x() - d.y());
  const double range = maximum_ - minimum_;
  turnTo(dragStartPosition_ + static_cast<int>(std::lround(travel * range / kDragPixelsForRange)));
}

void Knob::mouseReleaseEvent(QMouseEvent* event) {
  // A release of another button leaves a left-button drag going.
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

void Knob::wheelEvent(QWheelEvent* event) {
  // High-resolution wheels send fractions of a notch; keep the rest.
  wheelRemainder_ += event->angleDelta().y() + event->angleDelta().x();
  // Integer division truncates toward zero, so the remainder keeps its sign: 200 gives 1 notch
  // with 80 kept, and -200 gives -1 notch with -80 kept. Horizontal deltas count too.
  const int notches = wheelRemainder_ / 120;
  wheelRemainder_ -= notches * 120;
  if (notches != 0) turnTo(position_ + notches * wheelStep());
  // Accepted even without a whole notch, so the parent never scrolls.
  event->accept();
}

void Knob::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right: turnTo(position_ + 1); break;
    case Qt::Key_Down:
    case Qt::Key_Left: turnTo(position_ - 1); break;
    case Qt::Key_PageUp: turnTo(position_ + pageStep()); break;
    case Qt::Key_PageDown: turnTo(position_ - pageStep()); break;
    case Qt::Key_Home: turnTo(minimum_); break;
    case Qt::Key_End: turnTo(maximum_); break;
    // Other keys go to the base class and are not accepted here.
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

namespace {

// The knob is drawn on a 100 x 100 canvas centred on the origin. Qt angles:
// 0 at 3 o'clock, counter-clockwise, in 1/16 degree.
void drawScale(QPainter& p, double startDeg, double sweepDeg, double frac) {
  // Eleven ticks at tenths of the sweep; ticks 0, 5 and 10 start further in, at radius 41. y is
  // negated because Qt's y axis points down.
  p.setPen(QPen(QColor(0xb4, 0xb8, 0xc0), 2.4, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i <= 10; ++i) {
    const double a = qDegreesToRadians(startDeg - i * sweepDeg / 10.0);
    const double r1 = (i % 5 == 0) ? 41.0 : 43.5;
    p.drawLine(QPointF(r1 * std::cos(a), -r1 * std::sin(a)), QPointF(47.5 * std::cos(a), -47.5 * std::sin(a)));
  }
  // Value arc: a dim track and the lit part up to the position.
  const QRectF arcRect(-37.5, -37.5, 75, 75);
  p.setPen(QPen(QColor(0x1b, 0x1d, 0x20), 4.2, Qt::SolidLine, Qt::FlatCap));
  // A negative span draws clockwise, matching the sweep direction.
  p.drawArc(arcRect, static_cast<int>(startDeg * 16), static_cast<int>(-sweepDeg * 16));
  if (frac > 0.0) {
    p.setPen(QPen(QColor(0xff, 0x9a, 0x2e), 4.0, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arcRect, static_cast<int>(startDeg * 16), static_cast<int>(-frac * sweepDeg * 16));
  }
}

// Drop shadow and the knurled skirt, its grip lines turned with the knob.
void drawSkirt(QPainter& p, const QColor& color, double valueDeg) {
  QRadialGradient shadow(QPointF(2, 4), 36);
  shadow.setColorAt(0.75, QColor(0, 0, 0, 170));
  shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shadow);
  p.drawEllipse(QPointF(2, 4), 36, 36);

  QLinearGradient skirt(QPointF(0, -32), QPointF(0, 32));
  skirt.setColorAt(0.0, color.lighter(150));
  skirt.setColorAt(0.5, color);
  skirt.setColorAt(1.0, color.darker(260));
  p.setBrush(skirt);
  p.setPen(QPen(QColor(0x0c, 0x0c, 0x0e), 1.2));
  p.drawEllipse(QPointF(0, 0), 31, 31);

  p.save();
  // The grip lines start at the top (Qt angle 90); rotating clockwise by 90 - valueDeg brings that
  // line to the pointer's angle. At valueDeg 225 this is a 135 degree counter-clockwise turn.
  p.rotate(-valueDeg + 90);
  p.setPen(QPen(QColor(0, 0, 0, 110), 1.3));
  for (int i = 0; i < 36; ++i) {
    p.drawLine(QPointF(0, -30.5), QPointF(0, -26.5));
    p.rotate(10);
  }
  p.restore();
}

// Cap: brushed metal disc with a soft top-left highlight, and the pointer.
void drawCap(QPainter& p, const QColor& base, double valueDeg) {
  QConicalGradient brushed(QPointF(0, 0), 45);
  brushed.setColorAt(0.00, base.lighter(160));
  brushed.setColorAt(0.25, base.darker(125));
  brushed.setColorAt(0.50, base.lighter(160));
  brushed.setColorAt(0.75, base.darker(125));
  brushed.setColorAt(1.00, base.lighter(160));
  p.setBrush(brushed);
  p.setPen(QPen(base.darker(220), 1.0));
  p.drawEllipse(QPointF(0, 0), 24, 24);
  QRadialGradient gloss(QPointF(-8, -10), 26);
  gloss.setColorAt(0.0, QColor(255, 255, 255, 70));
  gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
  p.setBrush(gloss);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(0, 0), 24, 24);

  const double a = qDegreesToRadians(valueDeg);
  const QPointF tip(28.5 * std::cos(a), -28.5 * std::sin(a));
  const QPointF tail(13.0 * std::cos(a), -13.0 * std::sin(a));
  // A wider dark stroke is drawn first and a narrower light one over it, which gives the pointer
  // an outline.
  p.setPen(QPen(QColor(0, 0, 0, 170), 6.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(tail, tip);
  p.setPen(QPen(QColor(0xff, 0xc8, 0x80), 3.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(tail, tip);
}

}  // namespace

void Knob::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The smaller side keeps the round knob whole and centred in a non-square widget.
  const double side = std::min(width(), height());
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(side / 100.0, side / 100.0);

  // With equal limits, span becomes 1 and frac is 0, so there is no division by zero.
  const double span = maximum_ > minimum_ ? maximum_ - minimum_ : 1;
  const double frac = (position_ - minimum_) / span;
  const double startDeg = 225.0;
  // For range 0..100 at position 50, frac is 0.5 and valueDeg is 225 - 135 = 90, so the pointer is
  // straight up; at 100 it is -45.
  const double valueDeg = startDeg - frac * kSweepDegrees;
  // The order matters: the skirt and cap cover the inner part of the scale.
  drawScale(p, startDeg, kSweepDegrees, frac);
  drawSkirt(p, color_, valueDeg);
  drawCap(p, color_, valueDeg);

  // Keyboard focus: a lit ring round the skirt, plain enough to see at a
  // glance which knob the arrow keys turn.
  if (hasFocus()) {
    p.setPen(QPen(QColor(0xff, 0xc8, 0x80, 235), 3.2));
    p.setBrush(Qt::NoBrush);
    // Radius 33.6 lies just outside the skirt's 31.
    p.drawEllipse(QPointF(0, 0), 33.6, 33.6);
  }
}

}  // namespace orbi
