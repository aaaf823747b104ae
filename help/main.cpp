// "Phonoplex _Help": the user guide, started by the main window's help button.
#include <QApplication>

#include "common/posix.h"
#include "help/helpwindow.h"

int main(int argc, char** argv) {
  // Run through XWayland like the main window, which finds this window by
  // its title among the X11 windows.
  orbi::preferX11OnWayland();
  QApplication app(argc, argv);
  orbi::help::HelpWindow window;
  window.show();
  return app.exec();
}
