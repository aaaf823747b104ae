// The one way tests start programs: the real workers, the store hammer, and
// tools such as pactl or parecord.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/wait.h"

namespace orbi::test {

// A child process with this process's environment and stdin from /dev/null.
// Killed (SIGKILL) and reaped at destruction if still running. Not
// thread-safe: one test thread owns it.
class Process {
 public:
  // argv[0] is looked up in PATH when it has no '/'. An empty path leaves
  // that stream as the test's own; a file is created or truncated.
  explicit Process(const std::vector<std::string>& argv, const std::string& stdoutPath = "",
                   const std::string& stderrPath = "");
  // `program` (a path) with `args`. A braced argv of exactly two words and
  // nothing else, Process({"a", "b"}), also fits this form: the compiler
  // calls it ambiguous; spell std::vector<std::string>{...} then.
  Process(const std::string& program, const std::vector<std::string>& args = {},
          const std::string& stderrPath = "");
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Polls for the end for up to timeoutMs (0: just looks). The exit code,
  // -signal when a signal ended it, or nullopt while it still runs (or never
  // started).
  std::optional<int> wait(int timeoutMs);
  bool running();
  // Sends `sig` while it runs; nothing once it has been reaped.
  void signal(int sig);
  void terminate();  // SIGTERM

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs argv to its end (at most 10 s) and returns its stdout without
// trailing newlines and spaces; "" when it fails or does not end in time.
std::string runCapture(const std::vector<std::string>& argv);

}  // namespace orbi::test
