// "Phonoplex _Help": the user guide, started by the main window's help button.
#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "help/helpwindow.h"

int main(int argc, char** argv) {
  // Run through XWayland like the main window, which finds this window by
  // its title among the X11 windows.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (!(platform && *platform) &&
      ((wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0))) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  QApplication app(argc, argv);
  orbi::help::HelpWindow window;
  window.show();
  return app.exec();
}
