// Helpers of the sound tests: test signals, child processes, and private
// sinks/sources on the test's PulseAudio server so parallel tests never hear
// each other.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/testenv.h"

namespace orbi::soundtest {

// One application folder and store for the whole test binary: the store of
// a process is fixed at its first use.
test::TempAppDir& app();
// Writes a key of Kelvane/Phonoplex in the process's store.
void writeKey(std::string_view key, std::string_view value);

// Skips (with the reason) when no test server is configured.
#define ORBI_REQUIRE_PULSE()                                                                  \
  do {                                                                                        \
    if (!::orbi::soundtest::pulseConfigured())                                                \
      GTEST_SKIP() << "PULSE_SERVER is not set: run ./test.sh, or start a server with "       \
                      "eval \"$(scripts/pulse-test-server.sh start /tmp/somedir)\"";          \
  } while (0)
bool pulseConfigured();

// Stereo 16-bit frames in which every frame differs from every other
// (up to 4 million frames): left = 7n, right = (7n xor 0x5A5A) + 1000 (n >> 16).
std::vector<std::int16_t> uniqueSignal(std::size_t frames);
std::vector<unsigned char> toBytes(const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> toSamples(const std::vector<unsigned char>& bytes);
// A sine of `hz` at `amplitude` on both channels.
std::vector<std::int16_t> stereoSine(std::size_t frames, double hz, double amplitude, int rate);

// Index of the first frame that is not all zero, or npos.
std::size_t firstNonSilentFrame(const std::vector<std::int16_t>& stereo);
// Compares `got` from frame `at` with `want`; returns "" or a description
// of the first difference.
std::string compareFrames(const std::vector<std::int16_t>& got, std::size_t at, const std::vector<std::int16_t>& want);

// A child process.
class Child {
 public:
  // argv[0] is looked up in PATH when it has no '/'. stdoutPath/stderrPath
  // "" leave them as the test's.
  Child(const std::vector<std::string>& argv, const std::string& stdoutPath = "",
        const std::string& stderrPath = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // Exit status (or 128 + signal), or -1 when it did not end in time.
  int wait(int timeoutMs);
  void signal(int sig);
  bool running();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
};

// Runs a command to its end and returns its stdout ("" on failure).
std::string runCapture(const std::vector<std::string>& argv);

// A null sink of its own, with a low-latency reader on its monitor (an idle
// null sink renders in 2 s blocks). PULSE_SINK points new streams of this
// process and its children at it.
class PrivateSink {
 public:
  PrivateSink();
  ~PrivateSink();
  const std::string& name() const { return name_; }
  std::string monitor() const { return name_ + ".monitor"; }
  bool ok() const { return module_ >= 0; }

 private:
  std::string name_;
  int module_ = -1;
  Child* keepAlive_ = nullptr;
};

// A fake microphone: a null sink fed by the test and its monitor remapped to
// an ordinary source; PULSE_SOURCE points new capture streams at it.
class PrivateMic {
 public:
  PrivateMic();
  ~PrivateMic();
  const std::string& sink() const { return sink_; }
  const std::string& source() const { return source_; }
  bool ok() const { return sinkModule_ >= 0 && sourceModule_ >= 0; }

 private:
  std::string sink_, source_;
  int sinkModule_ = -1, sourceModule_ = -1;
  Child* keepAlive_ = nullptr;
};

void sleepMs(int ms);
std::int64_t nowMs();

}  // namespace orbi::soundtest
