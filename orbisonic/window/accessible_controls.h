// The knobs as sliders and the level meters as progress bars, for
// assistive technology (accessible.h installs them). GUI thread only.
#pragma once

#include <QAccessibleWidget>

namespace orbi {

class Knob;
class LEDMeter;

// Value: the knob's position between its limits; setting it turns the knob
// as the user would. Name: the caption and the readout, "SOUND SPEED 150".
class KnobAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit KnobAccessible(Knob* knob);
  void* interface_cast(QAccessible::InterfaceType t) override;
  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;

  QVariant currentValue() const override;
  void setCurrentValue(const QVariant& value) override;
  QVariant maximumValue() const override;
  QVariant minimumValue() const override;
  QVariant minimumStepSize() const override;

 private:
  Knob* knob() const;
  QString readout() const;
};

// Value: the level in percent of the meter's range (the first element; the
// value text names both of a stereo meter). Read only.
class MeterAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit MeterAccessible(LEDMeter* meter);
  void* interface_cast(QAccessible::InterfaceType t) override;
  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;

  QVariant currentValue() const override;
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

  // A level on the meter's bounds as a whole percentage, clamped.
  static int percent(double level, int lower, int upper);

 private:
  LEDMeter* meter() const;
};

}  // namespace orbi
