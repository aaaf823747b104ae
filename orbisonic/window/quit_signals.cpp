#include "orbisonic/window/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace orbi {
namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

// The handler may only write(); the pair carries the signal's number to the
// event loop. One pair for the process, as signal handlers are.
int g_pair[2] = {-1, -1};

void onSignal(int sig) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(sig);
  (void)!::write(g_pair[1], &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  if (g_pair[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pair) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(g_pair[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::drain);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // The first signal asks politely; the default action answers the next,
  // should the close itself hang.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

QuitSignals::~QuitSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

void QuitSignals::drain() {
  unsigned char byte = 0;
  while (::read(g_pair[0], &byte, 1) == 1) emit quitAsked(byte);
}

}  // namespace orbi
