#include "orbisonic/engine/worker_reaper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "common/store/protocol.h"

extern char** environ;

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

pid_t start(std::string_view name, std::string* why) {
  const std::string path = proto::appPath(name);
  if (::access(path.c_str(), X_OK) != 0) {
    *why = "Cannot start " + path + ": " + std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The worker has no window to hide; it gets no terminal input either.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::array<char*, 2> argv{const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    *why = "Cannot start " + path + ": " + std::strerror(rc);
    return -1;
  }
  watch(pid);
  return pid;
}

}  // namespace orbi::workers
