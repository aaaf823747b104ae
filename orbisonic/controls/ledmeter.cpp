#include "orbisonic/controls/ledmeter.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace orbi {
namespace {
constexpr double kPad = 2.0;  // frame to LEDs
constexpr double kGap = 1.0;  // between LEDs and lanes
}  // namespace

LEDMeter::LEDMeter(QWidget* parent, int elements, Qt::Orientation orientation, int segments)
    : QWidget(parent),
      levels_(static_cast<size_t>(std::max(1, elements)), 0.0),
      lit_(static_cast<size_t>(std::max(1, elements)), false),
      orientation_(orientation),
      segments_(std::max(1, segments)) {}

QRect LEDMeter::SetLevel(double level, int element) {
  if (element < 0 || element >= elementCount()) return {};
  const int before = litSegments(element);
  levels_[static_cast<size_t>(element)] = level;
  lit_[static_cast<size_t>(element)] = true;
  const int after = litSegments(element);
  // Only the segments that went on or off: the rest of the meter is the
  // same, and a small rectangle is less to paint and to send.
  if (after == before) return {};
  const QRect changed = segmentsArea(element, std::min(before, after), std::max(before, after));
  update(changed);
  return changed;
}

void LEDMeter::reset() {
  std::fill(levels_.begin(), levels_.end(), static_cast<double>(lower_));
  std::fill(lit_.begin(), lit_.end(), false);
  update();
}

void LEDMeter::setBounds(int lower, int upper) {
  if (lower > upper) std::swap(lower, upper);
  lower_ = lower;
  upper_ = upper;
  update();
}

void LEDMeter::setBackdrop(const QPixmap& under) {
  backdrop_ = under;
  setAttribute(Qt::WA_OpaquePaintEvent, !backdrop_.isNull());
  update();
}

double LEDMeter::level(int element) const {
  if (element < 0 || element >= elementCount()) return lower_;
  return levels_[static_cast<size_t>(element)];
}

int LEDMeter::litSegments(int element) const {
  if (element < 0 || element >= elementCount() || !lit_[static_cast<size_t>(element)]) return 0;
  const double v = levels_[static_cast<size_t>(element)];
  if (std::isnan(v) || upper_ == lower_) return 0;
  const double frac = std::clamp((v - lower_) / (upper_ - lower_), 0.0, 1.0);
  return static_cast<int>(std::lround(frac * segments_));
}

QRectF LEDMeter::segmentRect(int element, int segment) const {
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QRectF inner = frame.adjusted(kPad, kPad, -kPad, -kPad);
  const bool horizontal = orientation_ == Qt::Horizontal;
  const int n = elementCount();
  const double along = horizontal ? inner.width() : inner.height();
  const double across = horizontal ? inner.height() : inner.width();
  const double laneW = (across - kGap * (n - 1)) / n;
  const double segLen = (along - kGap * (segments_ - 1)) / segments_;
  const double a = segment * (segLen + kGap);
  // The highest element comes first (top or left): for a stereo pair
  // element 1 is the left channel and element 0 the right.
  const double b = (n - 1 - element) * (laneW + kGap);
  return horizontal ? QRectF(inner.left() + a, inner.top() + b, segLen, laneW)
                    : QRectF(inner.left() + b, inner.bottom() - a - segLen, laneW, segLen);
}

QRect LEDMeter::segmentsArea(int element, int from, int to) const {
  // The lit run's half gap on each side, and a pixel more for its
  // antialiased edges.
  const QRectF run = segmentRect(element, from).united(segmentRect(element, to - 1));
  return run.adjusted(-kGap / 2, -kGap / 2, kGap / 2, kGap / 2).toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
}

void LEDMeter::drawFace(QPainter& p, bool allLit) const {
  p.setRenderHint(QPainter::Antialiasing);
  // Recessed black window the LEDs sit in.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(QColor(0x3a, 0x3c, 0x42), 1.0));
  p.setBrush(QColor(0x07, 0x08, 0x09));
  p.drawRoundedRect(frame, 2.5, 2.5);

  const bool horizontal = orientation_ == Qt::Horizontal;
  for (int e = 0; e < elementCount(); ++e) {
    for (int s = 0; s < segments_; ++s) {
      const double frac = (s + 0.5) / segments_;
      QColor on = frac > 0.9 ? QColor(0xff, 0x3b, 0x2f) : frac > 0.72 ? QColor(0xff, 0xc4, 0x1f) : QColor(0x3d, 0xf5, 0x6a);
      QColor c = allLit ? on : QColor(on.red() / 7 + 8, on.green() / 7 + 8, on.blue() / 7 + 8);
      const QRectF r = segmentRect(e, s);
      p.setPen(Qt::NoPen);
      if (allLit) {
        QColor glow = on;
        glow.setAlpha(70);
        p.setBrush(glow);
        p.drawRoundedRect(r.adjusted(-0.8, -0.8, 0.8, 0.8), 1.5, 1.5);
      }
      QLinearGradient g(r.topLeft(), horizontal ? r.bottomLeft() : r.topRight());
      g.setColorAt(0.0, allLit ? c.lighter(135) : c);
      g.setColorAt(1.0, allLit ? c.darker(115) : c.darker(120));
      p.setBrush(g);
      p.drawRoundedRect(r, 1.0, 1.0);
    }
  }
}

void LEDMeter::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  paintArea(p, event->rect());
}

void LEDMeter::paintArea(QPainter& p, const QRect& area) {
  const qreal dpr = p.device()->devicePixelRatioF();
  if (dark_.isNull() || dark_.deviceIndependentSize().toSize() != size() || dark_.devicePixelRatio() != dpr) {
    for (QPixmap* face : {&dark_, &litFace_}) {
      *face = QPixmap(size() * dpr);
      face->setDevicePixelRatio(dpr);
      face->fill(Qt::transparent);
      QPainter fp(face);
      drawFace(fp, face == &litFace_);
    }
  }
  // The faces go over the backdrop here, on the window's own surface, so
  // their soft corners blend exactly as they do over the pictures beneath.
  // At a whole pixel ratio only the area's pixels are copied.
  const QRect r = area & rect();
  const bool whole = dpr == std::floor(dpr);
  const QRect source(r.topLeft() * dpr, r.size() * dpr);
  if (!backdrop_.isNull()) {
    if (whole) p.drawPixmap(r, backdrop_, source);
    else p.drawPixmap(0, 0, backdrop_);
  }
  if (whole) p.drawPixmap(r, dark_, source);
  else p.drawPixmap(0, 0, dark_);
  for (int e = 0; e < elementCount(); ++e) {
    const int lit = litSegments(e);
    if (lit == 0) continue;
    // The lit run with half a gap around it, so each LED keeps its glow.
    const QRectF run = segmentRect(e, 0).united(segmentRect(e, lit - 1)).adjusted(-kGap / 2, -kGap / 2, kGap / 2, kGap / 2);
    if (!run.adjusted(-1, -1, 1, 1).intersects(r)) continue;
    const QRectF from(run.topLeft() * dpr, run.size() * dpr);
    p.drawPixmap(run, litFace_, from);
  }
}

}  // namespace orbi
