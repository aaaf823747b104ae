/*
 * Builds the accessible interfaces that Qt gets from the factory. Skin pictures get
 * PictureAccessible, and knobs and meters get the classes from accessible_controls. The digit
 * ghosts, the ball layer and the focus ring get a blank, invisible interface. A picture counts as
 * a button only while it has a tool tip, and its spoken name is that tip with a trailing key in
 * brackets cut off. Its checked state comes from the fixed kToggles table, looked up by object
 * name. A press from assistive technology goes through pressPicture, the same path as a click.
 */
#include "orbisonic/window/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>

#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/window/accessible_controls.h"
#include "orbisonic/window/ball_layer.h"
#include "orbisonic/window/keyboard.h"
#include "orbisonic/window/layout.h"
#include "orbisonic/window/picture_press.h"
#include "orbisonic/window/skin_picture.h"

namespace orbi {
namespace {

// One picture of a toggle pair: its object name, and the checked state it stands for while it is
// the picture on top.
struct Toggle {
  const char* name;
  bool checked;
};
// Each switched-on picture lies where its idle twin lies; one of the two
// shows, so a screen reader finds the state in whichever is visible.
constexpr Toggle kToggles[] = {
    {"Image1_0", true},   {"ImgMclose", false}, {"Image1_1", true},  {"ImgSclose", false},
    {"Image1_2", true},   {"ImgRclose", false}, {"ImgWav", false},   {"ImgWavOff", true},
    {"ImgCD", false},     {"ImgCDoff", true},   {"ImgMIC", false},   {"ImgMicOff", true},
    {"ImgAUX", false},    {"ImgAuxOff", true},  {"ImgLoopW", false}, {"ImgLoopMv", true},
};

class PictureAccessible : public QAccessibleWidget {
 public:
  // The role given here follows the tool tip at construction, but role() checks it again on each
  // call, so a tool tip set later turns a graphic into a button.
  explicit PictureAccessible(SkinPicture* p)
      : QAccessibleWidget(p, p->toolTip().isEmpty() ? QAccessible::Graphic : QAccessible::Button) {}

  SkinPicture* picture() const { return static_cast<SkinPicture*>(object()); }
  bool isButton() const { return !picture()->toolTip().isEmpty(); }

  QAccessible::Role role() const override { return isButton() ? QAccessible::Button : QAccessible::Graphic; }

  QString text(QAccessible::Text t) const override {
    // Only buttons get their name from pictureName; a plain graphic falls back to the widget's own
    // name text.
    if (t == QAccessible::Name && isButton()) return pictureName(*picture());
    // An empty description keeps the tool tip, which QAccessibleWidget uses as a description, from
    // being read a second time after the name.
    if (t == QAccessible::Description) return {};
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // A twin under its idle picture is not seen and cannot be clicked.
    if (!pictureOnTop(*picture())) {
      s.invisible = true;
      s.focusable = false;
    }
    bool checked = false;
    // The checked value comes from the table, not from the widget: whichever twin is on top
    // decides, e.g. ImgWavOff on top reads as checked.
    if (isButton() && isTogglePicture(picture()->objectName(), &checked)) {
      s.checkable = true;
      s.checked = checked;
    }
    return s;
  }

  QStringList actionNames() const override {
    // A hidden twin or a plain graphic offers no action, so nothing can press a picture the user
    // does not see.
    if (!isButton() || !pictureOnTop(*picture())) return {};
    QStringList names{pressAction()};
    if (isTogglePicture(picture()->objectName())) names << toggleAction();
    return names;
  }

  void doAction(const QString& action) override {
    // Both action names lead to the one press, the same as a click on the picture.
    if (action == pressAction() || action == toggleAction()) pressPicture(*picture());
  }
};

// The unlit segments behind a readout: not something to read out.
class DecorationAccessible : public QAccessibleWidget {
 public:
  explicit DecorationAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    return s;
  }
  QString text(QAccessible::Text) const override { return {}; }
};

}  // namespace

QString pictureName(const SkinPicture& picture) {
  // Example: "Play (Space)" gives "Play". A tip that does not end in ')' is kept whole, and so is
  // a tip beginning with " (", because open must be above 0.
  QString name = picture.toolTip();
  // "Play (Space)": the key is the accelerator, not the name.
  if (const qsizetype open = name.lastIndexOf(QLatin1String(" (")); open > 0 && name.endsWith(QLatin1Char(')')))
    name.truncate(open);
  return name;
}

bool isTogglePicture(const QString& objectName, bool* checked) {
  // Scans the sixteen entries in order; the first matching name decides, and checked is written
  // only on a match.
  for (const Toggle& t : kToggles) {
    if (objectName != QLatin1String(t.name)) continue;
    if (checked) *checked = t.checked;
    return true;
  }
  return false;
}

// The class name is ignored and the object's own type picks the interface; returning null leaves
// the object to Qt's other factories or its default interface.
QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
  // Non-widgets are refused first, which is also what makes the static_cast to QWidget below hold.
  if (!object || !object->isWidgetType()) return nullptr;
  if (auto* p = qobject_cast<SkinPicture*>(object)) return new PictureAccessible(p);
  if (auto* k = qobject_cast<Knob*>(object)) return new KnobAccessible(k);
  if (auto* m = qobject_cast<LEDMeter*>(object)) return new MeterAccessible(m);
  // The unlit digits, the layer that draws the ball and the focus ring.
  if (qobject_cast<layout::DigitGhost*>(object) || qobject_cast<BallLayer*>(object) || qobject_cast<FocusRing*>(object))
    return new DecorationAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

void installAccessibility() {
  // A function-local flag, so the factory is registered once for the whole program, however many
  // windows call this.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(&accessibleFor);
}

}  // namespace orbi
