// The window by keyboard: Tab and Shift+Tab walk every control in reading
// order (top strip, list, transport, sources, Setting panel, room), Space
// and Enter press the focused picture, and a ring shows the control the
// keyboard is on (the knobs draw their own). The window's own keys
// (frm_head_sound_wiring.cpp) stay as they are: Space plays or pauses
// wherever the focus is not on a picture. GUI thread only.
#pragma once

#include <QStringList>
#include <QWidget>

namespace orbi {

// The controls in Tab order, by object name; a picture pair lies side by
// side (only the shown one of the two takes the focus).
const QStringList& tabOrder();

// Makes every picture with a tool tip take the focus from Tab (not from
// the mouse, so clicks leave the focus where it was), chains the controls
// of window in tabOrder() and adds the focus ring.
void setUpKeyboard(QWidget& window);

// Draws the ring around the control the keyboard moved to. It lies above
// the window's children and takes no mouse.
class FocusRing : public QWidget {
  Q_OBJECT

 public:
  explicit FocusRing(QWidget& window);
  // Puts the ring around w (a child of the window), or hides it.
  void follow(QWidget* w);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* target_ = nullptr;
};

}  // namespace orbi
