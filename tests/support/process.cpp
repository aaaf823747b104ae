/*
 * Starts a child with posix_spawnp, with stdin from /dev/null and stdout or stderr optionally sent
 * to files, and tracks it by pid. running() is the one place that reaps the child: it polls
 * waitpid without blocking and stores the status once, and wait, signal and the destructor all go
 * through it, so none of them acts on a pid that has already been reaped. runCapture builds on
 * Process and collects a command's stdout through a temporary file.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace orbi::test {

Process::Process(const std::vector<std::string>& argv, const std::string& stdoutPath,
                 const std::string& stderrPath) {
  // With an empty argv, pid_ stays -1, so started() is false and wait() returns nullopt.
  if (argv.empty()) return;
  std::vector<char*> args;
  // posix_spawnp takes non-const char pointers; they point into the caller's strings, which
  // outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (!stdoutPath.empty())
    posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!stderrPath.empty())
    posix_spawn_file_actions_addopen(&fa, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Any spawn failure leaves pid_ at -1, so started() is false.
  if (::posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
}

Process::Process(const std::string& program, const std::vector<std::string>& args, const std::string& stderrPath)
    : Process(
          [&] {
            std::vector<std::string> argv{program};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
          }(),
          "", stderrPath) {}

Process::~Process() {
  // running() reaps a child that has already ended, so SIGKILL only goes to a live one; the
  // blocking waitpid then collects it.
  if (running()) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
}

bool Process::running() {
  // A stored status means the child was already reaped, and a second waitpid on it would fail.
  if (pid_ <= 0 || status_) return false;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) != pid_) return true;
  // For example, exit(3) gives 3 and death by SIGKILL gives -9.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
  return false;
}

std::optional<int> Process::wait(int timeoutMs) {
  if (pid_ <= 0) return std::nullopt;
  // With timeoutMs 0, waitFor checks the condition exactly once.
  waitFor([&] { return !running(); }, timeoutMs);
  return status_;
}

void Process::signal(int sig) {
  if (running()) ::kill(pid_, sig);
}

void Process::terminate() { signal(SIGTERM); }

std::string runCapture(const std::vector<std::string>& argv) {
  // mkstemp fills in the X's in place; the file is closed at once because the child reopens it by
  // path with O_TRUNC.
  char path[] = "/tmp/orbitest-out-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "";
  ::close(fd);
  // The output is read only on exit code 0; the inner scope kills and reaps the child before the
  // file is unlinked. Trailing newlines and spaces are then trimmed, so "12\n" becomes "12".
  std::string out;
  {
    Process p(argv, path);
    if (p.wait(10000) == 0) {
      if (FILE* f = std::fopen(path, "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        std::fclose(f);
      }
    }
  }
  ::unlink(path);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace orbi::test
