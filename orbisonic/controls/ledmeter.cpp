#include "orbisonic/controls/ledmeter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace orbi {

LEDMeter::LEDMeter(QWidget* parent, int elements, Qt::Orientation orientation, int segments)
    : QWidget(parent),
      levels_(static_cast<size_t>(std::max(1, elements)), 0.0),
      lit_(static_cast<size_t>(std::max(1, elements)), false),
      orientation_(orientation),
      segments_(std::max(1, segments)) {}

void LEDMeter::SetLevel(double level, int element) {
  if (element < 0 || element >= elementCount()) return;
  levels_[static_cast<size_t>(element)] = level;
  lit_[static_cast<size_t>(element)] = true;
  update();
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

void LEDMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Recessed black window the LEDs sit in.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(QColor(0x3a, 0x3c, 0x42), 1.0));
  p.setBrush(QColor(0x07, 0x08, 0x09));
  p.drawRoundedRect(frame, 2.5, 2.5);

  const bool horizontal = orientation_ == Qt::Horizontal;
  const int n = elementCount();
  const double pad = 2.0;
  const double gap = 1.0;
  const QRectF inner = frame.adjusted(pad, pad, -pad, -pad);
  const double along = horizontal ? inner.width() : inner.height();
  const double across = horizontal ? inner.height() : inner.width();
  const double laneW = (across - gap * (n - 1)) / n;
  const double segLen = (along - gap * (segments_ - 1)) / segments_;

  for (int e = 0; e < n; ++e) {
    const int lit = litSegments(e);
    for (int s = 0; s < segments_; ++s) {
      const double frac = (s + 0.5) / segments_;
      QColor on = frac > 0.9 ? QColor(0xff, 0x3b, 0x2f) : frac > 0.72 ? QColor(0xff, 0xc4, 0x1f) : QColor(0x3d, 0xf5, 0x6a);
      const bool isOn = s < lit;
      QColor c = isOn ? on : QColor(on.red() / 7 + 8, on.green() / 7 + 8, on.blue() / 7 + 8);
      const double a = s * (segLen + gap);
      // The highest element comes first (top or left): for a stereo pair
      // element 1 is the left channel and element 0 the right.
      const double b = (n - 1 - e) * (laneW + gap);
      QRectF r = horizontal ? QRectF(inner.left() + a, inner.top() + b, segLen, laneW)
                            : QRectF(inner.left() + b, inner.bottom() - a - segLen, laneW, segLen);
      p.setPen(Qt::NoPen);
      if (isOn) {
        QColor glow = on;
        glow.setAlpha(70);
        p.setBrush(glow);
        p.drawRoundedRect(r.adjusted(-0.8, -0.8, 0.8, 0.8), 1.5, 1.5);
      }
      QLinearGradient g(r.topLeft(), horizontal ? r.bottomLeft() : r.topRight());
      g.setColorAt(0.0, isOn ? c.lighter(135) : c);
      g.setColorAt(1.0, isOn ? c.darker(115) : c.darker(120));
      p.setBrush(g);
      p.drawRoundedRect(r, 1.0, 1.0);
    }
  }
}

}  // namespace orbi
