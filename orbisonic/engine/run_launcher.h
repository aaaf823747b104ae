// RunLauncher: starts the worker programs of a run (Recorder for a live
// source, then Tempowarp) and waits on the event loop, bounded, until their
// output file exists. The window keeps repainting meanwhile.
//
// On failure the run keys are set idle (Mode "OFF", Play "OFF", CheackPause
// "False") and the workers this start launched are ended (SIGTERM, a bounded
// wait, then SIGKILL) before `done` is called. Workers of a successful start
// end themselves (Mode) and are reaped later; none is waited for blocking.
//
// GUI thread only; needs a running Qt event loop.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orbisonic/engine/run_sequence.h"

namespace orbi {

class RunLauncher {
 public:
  // ok, or false and why.
  using Done = std::function<void(bool ok, const std::string& why)>;

  RunLauncher() = default;
  // Cancels a start in progress; workers still running are reaped by a
  // later launcher once they end.
  ~RunLauncher();
  RunLauncher(const RunLauncher&) = delete;
  RunLauncher& operator=(const RunLauncher&) = delete;

  // Returns at once; `done` comes from the event loop, never from inside
  // this call. A start in progress is cancelled first.
  void start(bool live, const std::string& outputPath, int outputWaitLimitMs, Done done);
  // Stops waiting; `done` is not called. The workers stay (they end on Mode).
  void cancel();
  bool starting() const;
  // Reaps the workers that have ended (never waits).
  void reapEnded();
  const std::vector<pid_t>& workers() const { return workers_; }
  // Reap what has ended; true while a worker of this launcher, or of one
  // that is gone, still runs.
  bool workersLeft();
  static bool orphansLeft();
  // The run was told to end (Mode "OFF"): workers of this launcher still
  // running after graceMs get SIGTERM, and SIGKILL a second later. From the
  // event loop; the launcher may be gone by then.
  void endAfter(int graceMs);
  // The same, waiting here (bounded by graceMs + 1 s): for the program's
  // close, when no event loop will run again.
  void endNow(int graceMs);

 private:
  void fail(const std::string& why);
  bool startedEnded();
  void finish(bool ok, const std::string& why);

  std::vector<pid_t> workers_;  // started by this launcher, not yet reaped
  std::vector<pid_t> started_;  // started by the start in progress
  std::unique_ptr<RunSequence> startSeq_;
  std::unique_ptr<RunSequence> endSeq_;
  Done done_;
};

}  // namespace orbi
