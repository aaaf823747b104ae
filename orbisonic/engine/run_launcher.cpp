#include "orbisonic/engine/run_launcher.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/posix.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/engine/scope_launch.h"
#include "orbisonic/engine/worker_reaper.h"

namespace orbi {
namespace {

// Workers of launchers that are gone, still to be reaped. Child processes
// belong to the whole process, so this one list does too (GUI thread only).
std::vector<pid_t>& orphans() {
  static std::vector<pid_t> pids;
  return pids;
}

// True once the child has ended and is reaped (or is not ours).
bool reaped(pid_t pid) { return workers::ended(pid); }

pid_t startWorker(std::string_view name, std::string* why) { return workers::start(name, why); }

void writeIdleKeys() {
  auto& s = SharedSettings::instance();
  s.write(keys::Mode, proto::kOff);
  s.write(keys::Play, proto::kOff);
  s.write(keys::CheackPause, proto::kFalse);
}

// A sequence may be retired from inside its own finished(): delete it later.
void retire(std::unique_ptr<RunSequence>& seq) {
  if (!seq) return;
  seq->cancel();
  seq.release()->deleteLater();
}

}  // namespace

RunLauncher::~RunLauncher() {
  cancel();
  reapEnded();
  auto& o = orphans();
  o.insert(o.end(), workers_.begin(), workers_.end());
}

bool RunLauncher::starting() const {
  return (startSeq_ && startSeq_->running()) || (endSeq_ && endSeq_->running());
}

void RunLauncher::cancel() {
  retire(startSeq_);
  retire(endSeq_);
  done_ = nullptr;
}

void RunLauncher::reapEnded() {
  std::erase_if(workers_, reaped);
  std::erase_if(orphans(), reaped);
}

bool RunLauncher::workersLeft() {
  reapEnded();
  return !workers_.empty() || !orphans().empty();
}

bool RunLauncher::orphansLeft() {
  std::erase_if(orphans(), reaped);
  return !orphans().empty();
}

void RunLauncher::start(bool live, const std::string& outputPath, int outputWaitLimitMs, Done done) {
  cancel();
  reapEnded();
  // A failure of the last run's workers is no news for this one.
  SharedSettings::instance().write(keys::WorkerError, "");
  done_ = std::move(done);
  started_.clear();
  startSeq_ = std::make_unique<RunSequence>();
  auto launch = [this](std::string_view name) {
    return [this, name] {
      std::string why;
      const pid_t pid = startWorker(name, &why);
      if (pid < 0) return why;
      workers_.push_back(pid);
      started_.push_back(pid);
      return std::string();
    };
  };
  if (live) startSeq_->stepOrFail("start Recorder", launch(proto::kProgRecorder));
  startSeq_->stepOrFail("start Tempowarp", launch(proto::kProgTempowarp));
  // Recorder gets a head start to open its capture before Tempowarp reads
  // what it records.
  if (live) startSeq_->waitMs("Recorder head start", 100);
  // A stat every 10 ms is nothing; sound starts up to 90 ms sooner than
  // with a 100 ms look.
  startSeq_->pollUntil(
      "wait for " + outputPath, 10, outputWaitLimitMs,
      [this, outputPath] {
        if (fileExists(outputPath)) return PollResult::done();
        const pid_t tempowarp = started_.back();
        if (!reaped(tempowarp)) return PollResult::pending();
        std::erase(workers_, tempowarp);
        started_.pop_back();
        if (fileExists(outputPath)) return PollResult::done();
        return PollResult::failed("Tempowarp ended without writing " + outputPath + ".");
      },
      "Tempowarp did not write " + outputPath + " within " + std::to_string(outputWaitLimitMs) + " ms.");
  QObject::connect(startSeq_.get(), &RunSequence::finished, startSeq_.get(), [this](bool ok, const QString& why) {
    if (ok) {
      if (const pid_t scope = startScopeStrip(); scope > 0) workers_.push_back(scope);
      finish(true, {});
    }
    else
      fail(why.toStdString());
  });
  startSeq_->start();
}

bool RunLauncher::startedEnded() {
  std::erase_if(started_, [this](pid_t pid) {
    if (!reaped(pid)) return false;
    std::erase(workers_, pid);
    return true;
  });
  return started_.empty();
}

void RunLauncher::fail(const std::string& why) {
  writeIdleKeys();
  // A Recorder waits for Play without looking at Mode, and a stuck
  // Tempowarp never ends: end the workers of this failed start, bounded, on
  // the event loop.
  retire(endSeq_);
  endSeq_ = std::make_unique<RunSequence>();
  endSeq_->step("SIGTERM", [this] {
    for (pid_t pid : started_) ::kill(pid, SIGTERM);
  });
  // Both workers end at once on SIGTERM; a second is ample before SIGKILL.
  endSeq_->pollUntil("workers end", 10, 1000, [this] { return startedEnded() ? PollResult::done() : PollResult::pending(); },
                     {});
  endSeq_->step("SIGKILL", [this] {
    for (pid_t pid : started_) ::kill(pid, SIGKILL);
  });
  // A killed process is normally reaped within milliseconds; one that is
  // not (stopped in the kernel) stays in workers_ for a later reap.
  endSeq_->pollUntil("killed workers reaped", 10, 1000,
                     [this] { return startedEnded() ? PollResult::done() : PollResult::pending(); }, {});
  QObject::connect(endSeq_.get(), &RunSequence::finished, endSeq_.get(),
                   [this, why](bool, const QString&) { finish(false, why); });
  endSeq_->start();
}

void RunLauncher::endAfter(int graceMs) {
  reapEnded();
  if (workers_.empty()) return;
  // Still our unreaped children, so their PIDs cannot have been reused.
  const std::vector<pid_t> pids = workers_;
  auto signalLive = [pids](int sig) {
    auto& o = orphans();
    for (pid_t pid : pids) {
      // Reaped meanwhile (and so no longer listed): the PID may be reused.
      if (std::find(o.begin(), o.end(), pid) == o.end()) continue;
      if (!reaped(pid))
        ::kill(pid, sig);
      else
        std::erase(o, pid);
    }
  };
  auto& o = orphans();
  for (pid_t pid : pids)
    if (std::find(o.begin(), o.end(), pid) == o.end()) o.push_back(pid);
  workers_.clear();
  QTimer::singleShot(graceMs, QCoreApplication::instance(), [signalLive] { signalLive(SIGTERM); });
  QTimer::singleShot(graceMs + 1000, QCoreApplication::instance(), [signalLive] { signalLive(SIGKILL); });
}

void RunLauncher::endNow(int graceMs) {
  cancel();
  std::vector<pid_t> pids = workers_;
  pids.insert(pids.end(), orphans().begin(), orphans().end());
  auto waitAll = [&pids](int ms) {
    for (int waited = 0;; waited += 10) {
      std::erase_if(pids, reaped);
      if (pids.empty() || waited >= ms) return;
      sleepMs(10);
    }
  };
  waitAll(graceMs);
  for (pid_t pid : pids) ::kill(pid, SIGTERM);
  waitAll(500);
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  waitAll(500);
  workers_.clear();
  orphans().clear();
}

void RunLauncher::finish(bool ok, const std::string& why) {
  started_.clear();
  // done may destroy this launcher.
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(ok, why);
}

}  // namespace orbi
