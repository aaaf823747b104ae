// One QApplication for the whole test program (offscreen platform). It is
// never destroyed: a static one would outlive Qt's own globals at exit.
// pumpUntil runs the event loop of the calling thread until a condition
// holds, without sleeping: it blocks in the loop until the next event.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace orbi::test {

inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs events until cond() is true (checked after each batch) or timeoutMs
// has passed; returns the last cond(). Needs a Q(Core)Application.
template <class F>
bool pumpUntil(F cond, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // Wakes the loop at the bound when nothing else would.
  QTimer bound;
  // Never early: a coarse timer may fire before the deadline, and the loop
  // would then sleep until some other event came.
  bound.setTimerType(Qt::PreciseTimer);
  bound.setSingleShot(true);
  bound.start(timeoutMs);
  while (!cond()) {
    if (deadline.hasExpired()) return cond();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace orbi::test
