// What assistive technology (a screen reader over AT-SPI) sees of the
// skinned window: every picture that takes a click is a button named by its
// tool tip and pressed by the press action (a toggle where it shows a
// switched-on state), the knobs are sliders with their value and readout,
// the meters progress bars in percent, the unlit "8888" behind the digital
// readouts is left out. Interfaces come from a factory, so the widgets
// themselves know nothing of it. GUI thread only.
#pragma once

#include <QString>

class QObject;
class QAccessibleInterface;

namespace orbi {

class SkinPicture;

// Installs the factory once per program; later calls do nothing.
void installAccessibility();

// The factory itself (for QAccessible::installFactory).
QAccessibleInterface* accessibleFor(const QString& className, QObject* object);

// A button's spoken name: its tool tip without the key in brackets.
QString pictureName(const SkinPicture& picture);

// True for pictures that show a switched-on state (the panel buttons, the
// sources, Loop); checked is the state the picture stands for.
bool isTogglePicture(const QString& objectName, bool* checked = nullptr);

}  // namespace orbi
