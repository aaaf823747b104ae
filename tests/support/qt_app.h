// One QApplication for the whole test program (offscreen platform). It is
// never destroyed: a static one would outlive Qt's own globals at exit.
#pragma once

#include <QApplication>

namespace orbi::test {

inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace orbi::test
