// Starting the real programs from tests.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace orbi::test {

// A child process (the program runs with this process's environment).
// Killed at destruction if still running.
class Process {
 public:
  explicit Process(const std::string& program, const std::vector<std::string>& args = {},
                   const std::string& stderrFile = "");
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit code, or nullopt when it is still running after timeoutMs
  // (or ended by a signal: then -signal).
  std::optional<int> wait(int timeoutMs);
  bool running();
  void terminate();  // SIGTERM

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Polls cond every 5 ms for up to timeoutMs.
template <class F>
bool waitFor(F cond, int timeoutMs);

}  // namespace orbi::test

#include <chrono>
#include <thread>

template <class F>
bool orbi::test::waitFor(F cond, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}
