// Starting the help program and finding its window. The help window is
// recognised by its title, whichever process showed it (one we started, or
// one started from the desktop menu): on X11 by the top-level windows'
// _NET_WM_NAME / WM_NAME, elsewhere among this program's own windows.
// GUI thread only.
#pragma once

#include <QObject>

namespace orbi {

inline constexpr const char* kHelpWindowTitle = "Title of this help project";

class HelpLauncher : public QObject {
  Q_OBJECT

 public:
  explicit HelpLauncher(QObject* parent = nullptr);

  // True while a window titled kHelpWindowTitle exists.
  bool helpWindowOpen() const;
  // Raises an open help window; otherwise starts the help program from the
  // application folder. A program that cannot be started is reported once,
  // never retried.
  void start();

 private:
  // The help program we started last: while it runs without a window yet,
  // a second click starts no second copy.
  qint64 startedPid_ = 0;
};

}  // namespace orbi
