/*
 * Implements the knob and meter interfaces. Both are QAccessibleWidgets that also serve
 * QAccessibleValueInterface through interface_cast. Both report themselves invisible and
 * unfocusable when cutOff finds their centre outside the top-level window. A knob's value is its
 * position, and its name joins the tool tip with the text of the readout label that layout::kKnobs
 * names for it; setting the value turns the knob as a user would. A meter's value is the first
 * element's level as a percentage of its bounds, and its value text names both channels of a
 * two-element meter.
 */
#include "orbisonic/window/accessible_controls.h"

#include <QCoreApplication>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/window/layout.h"

namespace orbi {
namespace {

// A panel the window's height cuts off hides what lies in it.
QAccessible::State cutOff(QAccessible::State s, const QWidget& w) {
  const QWidget* window = w.window();
  // Only the widget's centre is tested, so a widget whose centre lies past the window's edge
  // counts as hidden even while part of it still shows.
  if (!window->rect().contains(w.mapTo(window, w.rect().center()))) {
    s.invisible = true;
    s.focusable = false;
  }
  return s;
}

}  // namespace

KnobAccessible::KnobAccessible(Knob* knob) : QAccessibleWidget(knob, QAccessible::Slider) {}

Knob* KnobAccessible::knob() const { return static_cast<Knob*>(object()); }

void* KnobAccessible::interface_cast(QAccessible::InterfaceType t) {
  // Handing out this cast is what lets assistive technology read and set the knob through
  // currentValue and setCurrentValue.
  if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
  return QAccessibleWidget::interface_cast(t);
}

QString KnobAccessible::readout() const {
  // The knob's object name picks its label's name from the layout table, and the label is searched
  // for among the window's descendants on every call. A knob not in the table, or one whose label
  // is missing, has an empty readout.
  for (const layout::KnobNames& k : layout::kKnobs) {
    if (knob()->objectName() != QLatin1String(k.knob)) continue;
    if (auto* label = knob()->window()->findChild<QLabel*>(QString::fromLatin1(k.label))) return label->text();
  }
  return {};
}

QString KnobAccessible::text(QAccessible::Text t) const {
  // The caption is the knob's tool tip.
  if (t == QAccessible::Name) {
    const QString value = readout();
    // Example: tool tip "SOUND SPEED" with readout "150" gives "SOUND SPEED 150"; with no readout
    // the name is just the tool tip.
    return value.isEmpty() ? knob()->toolTip() : knob()->toolTip() + QLatin1Char(' ') + value;
  }
  if (t == QAccessible::Value) return readout();
  if (t == QAccessible::Description) return {};
  return QAccessibleWidget::text(t);
}

QAccessible::State KnobAccessible::state() const { return cutOff(QAccessibleWidget::state(), *knob()); }

QVariant KnobAccessible::currentValue() const { return knob()->position(); }
// QVariant::toInt gives 0 for a value that is not a number, so such a request asks the knob to
// turn to 0 rather than being refused.
void KnobAccessible::setCurrentValue(const QVariant& value) { knob()->turnByUser(value.toInt()); }
QVariant KnobAccessible::maximumValue() const { return knob()->maximum(); }
QVariant KnobAccessible::minimumValue() const { return knob()->minimum(); }
QVariant KnobAccessible::minimumStepSize() const { return 1; }

MeterAccessible::MeterAccessible(LEDMeter* meter) : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

LEDMeter* MeterAccessible::meter() const { return static_cast<LEDMeter*>(object()); }

void* MeterAccessible::interface_cast(QAccessible::InterfaceType t) {
  if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
  return QAccessibleWidget::interface_cast(t);
}

int MeterAccessible::percent(double level, int lower, int upper) {
  // An empty or inverted range and a NaN level both read as 0, so no division by zero or NaN
  // reaches lround.
  if (upper <= lower || std::isnan(level)) return 0;
  // Example: level -20 on bounds -40..0 gives (-20 + 40) * 100 / 40 = 50, and level 5 is clamped
  // to 0, which gives 100.
  const double p = (std::clamp(level, double(lower), double(upper)) - lower) * 100.0 / (upper - lower);
  return static_cast<int>(std::lround(p));
}

QAccessible::State MeterAccessible::state() const { return cutOff(QAccessibleWidget::state(), *meter()); }

QVariant MeterAccessible::currentValue() const {
  // Only the first element counts for the numeric value; the value text below covers both
  // channels.
  return percent(meter()->level(0), meter()->lowerBound(), meter()->upperBound());
}

QString MeterAccessible::text(QAccessible::Text t) const {
  const QString name = meter()->objectName();
  if (t == QAccessible::Name) {
    // The names are fixed per object name and translated in the "Meters" context; any other meter
    // gets an empty name.
    if (name == QLatin1String("LEDMeter2")) return QCoreApplication::translate("Meters", "Left and right");
    if (name == QLatin1String("LEDMeter1")) return QCoreApplication::translate("Meters", "Volume");
    if (name == QLatin1String("LEDtimer")) return QCoreApplication::translate("Meters", "Progress");
    return {};
  }
  if (t == QAccessible::Value) {
    auto pc = [this](int e) { return percent(meter()->level(e), meter()->lowerBound(), meter()->upperBound()); };
    // Exactly two elements read as left and right; any other count reads only the first element.
    if (meter()->elementCount() == 2)
      return QCoreApplication::translate("Meters", "left %1%, right %2%").arg(pc(0)).arg(pc(1));
    return QCoreApplication::translate("Meters", "%1%").arg(pc(0));
  }
  return QAccessibleWidget::text(t);
}

}  // namespace orbi
