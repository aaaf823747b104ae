// Scopewin: the oscilloscope strip over the main window's waveform area.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>

#include "common/posix.h"
#include "common/program_info.h"
#include "scopewin/scopewindow.h"

namespace {

int gSignalFd = -1;

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(gSignalFd, &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (orbi::answerInfoFlag(argc, argv, "Scopewin",
                           "the waveform strip over Orbisonic's main window during a run (no options)"))
    return 0;
  orbi::preferX11OnWayland();
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the window is hidden while it waits

  orbi::scope::ScopeWindow window;

  // Ended from outside (logout, kill): still publish hw = "0", from the loop.
  int fds[2];
  QSocketNotifier* notifier = nullptr;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
    gSignalFd = fds[0];
    notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] { window.finish(); });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
  }

  window.start();
  return app.exec();
}
