#include "orbisonic/engine/worker_reaper.h"

#include <sys/wait.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <vector>

namespace orbi::workers {
namespace {

// Often enough that a finished worker is gone before anyone looks; a
// waitpid per live worker is all a tick costs, and only while one lives.
constexpr int kReapIntervalMs = 200;
// Reaped here but perhaps still listed by a launcher, which asks ended()
// later; the oldest are forgotten (their launchers have long asked).
constexpr std::size_t kRememberedEnded = 64;

std::vector<pid_t> g_live;
std::deque<pid_t> g_ended;

void remember(pid_t pid) {
  g_ended.push_back(pid);
  if (g_ended.size() > kRememberedEnded) g_ended.pop_front();
}

bool reapOne(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }

QTimer* reapTimer() {
  static QTimer* timer = nullptr;
  if (!timer && QCoreApplication::instance()) {
    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(kReapIntervalMs);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
      std::erase_if(g_live, [](pid_t pid) {
        if (!reapOne(pid)) return false;
        remember(pid);
        return true;
      });
      if (g_live.empty()) timer->stop();
    });
  }
  return timer;
}

}  // namespace

void watch(pid_t pid) {
  std::erase(g_ended, pid);
  if (std::find(g_live.begin(), g_live.end(), pid) == g_live.end()) g_live.push_back(pid);
  if (QTimer* t = reapTimer(); t && !t->isActive()) t->start();
}

bool ended(pid_t pid) {
  if (std::find(g_ended.begin(), g_ended.end(), pid) != g_ended.end()) return true;
  if (!reapOne(pid)) return false;
  std::erase(g_live, pid);
  remember(pid);
  return true;
}

}  // namespace orbi::workers
