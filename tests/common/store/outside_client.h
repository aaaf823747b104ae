// Another SQLite client on the store's file (python3's sqlite3 module), doing
// what a shell script or a user's own tool may do to the settings table.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/testenv.h"

namespace orbi::test {

// The system's python3 (the one install-deps.sh installs), not whatever
// wrapper comes first in PATH.
inline const std::string kPython = "/usr/bin/python3";

inline std::optional<int> runPython(const std::string& code, std::vector<std::string> args, int timeoutMs = 10000) {
  args.insert(args.begin(), {"-c", code});
  Process python(kPython, args);
  return python.wait(timeoutMs);
}

// Writes one value and commits; true when python reported success.
inline bool outsideWrite(const std::string& dbPath, std::string_view app, std::string_view section,
                         std::string_view key, std::string_view value) {
  static const std::string code =
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
      "c.execute('INSERT INTO settings(app, section, key, value) VALUES(?, ?, ?, ?) '\n"
      "          'ON CONFLICT(app, section, key) DO UPDATE SET value = excluded.value', sys.argv[2:6])\n";
  return runPython(code, {dbPath, std::string(app), std::string(section), std::string(key), std::string(value)}) == 0;
}

// Writes key = value from outside while a worker runs and returns the
// seconds from the commit until ended() held, or nullopt when it did not
// within boundMs.
template <class Ended>
std::optional<double> secondsToEndAfterOutsideWrite(const std::string& dbPath, std::string_view app,
                                                    std::string_view section, std::string_view key,
                                                    std::string_view value, Ended ended, int boundMs) {
  if (!outsideWrite(dbPath, app, section, key, value)) return std::nullopt;
  const auto committed = std::chrono::steady_clock::now();
  if (!waitFor(ended, boundMs)) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - committed).count();
}

// Holds the store's write lock (BEGIN IMMEDIATE) from construction, once
// held() is true, until release() or destruction.
class OutsideWriteLock {
 public:
  OutsideWriteLock(const std::string& dbPath, const std::string& markerPath)
      : marker_(markerPath),
        python_(kPython, {"-c",
                                 "import sqlite3, sys, time\n"
                                 "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
                                 "c.execute('BEGIN IMMEDIATE')\n"
                                 "open(sys.argv[2], 'w').close()\n"
                                 "time.sleep(600)\n",
                                 dbPath, markerPath}) {}
  // True once the lock is held (bounded wait).
  bool held() { return waitFor([&] { return fileExists(marker_); }, 10000); }
  // Ends the client; its lock goes with it.
  void release() {
    python_.terminate();
    python_.wait(10000);
  }

 private:
  std::string marker_;
  Process python_;
};

}  // namespace orbi::test
