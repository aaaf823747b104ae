// Helpers of the sound tests: test signals, a clock, and private
// sinks/sources on the test's PulseAudio server so parallel tests never hear
// each other.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_main.h"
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
    if (!::orbi::soundtest::pulseConfigured()) {                                              \
      ::orbi::test::noteEnvironmentSkip();                                                    \
      GTEST_SKIP() << "PULSE_SERVER is not set: run ./test.sh, or start a server with "       \
                      "eval \"$(scripts/pulse-test-server.sh start /tmp/somedir)\"";          \
    }                                                                                         \
  } while (0)
bool pulseConfigured();

// Stereo 16-bit frames in which every frame differs from every other
// (up to 4 million frames): left = 7n, right = (7n xor 0x5A5A) + 1000 (n >> 16).
std::vector<std::int16_t> uniqueSignal(std::size_t frames);
std::vector<unsigned char> toBytes(const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> toSamples(const std::vector<unsigned char>& bytes);
// A sine of `hz` at `amplitude` on both channels.
std::vector<std::int16_t> stereoSine(std::size_t frames, double hz, double amplitude, int rate);

// A 16-bit stereo PCM WAV file of these frames.
void writeWav(const std::string& path, const std::vector<std::int16_t>& stereo, std::uint32_t rate);

// Index of the first frame that is not all zero, or npos.
std::size_t firstNonSilentFrame(const std::vector<std::int16_t>& stereo);
// Compares `got` from frame `at` with `want`; returns "" or a description
// of the first difference.
std::string compareFrames(const std::vector<std::int16_t>& got, std::size_t at, const std::vector<std::int16_t>& want);

// The tests' one child-process helper, under the name the sound tests use.
using Child = test::Process;
using test::runCapture;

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
  std::unique_ptr<Child> keepAlive_;
};

// A fake microphone: a null sink fed by the test and its monitor remapped to
// an ordinary source; PULSE_SOURCE points new capture streams at it.
// PrivateMic(kLineInput) is a fake line input instead (the server's mixer
// takes a source named like a line for one), left out of PULSE_SOURCE.
class PrivateMic {
 public:
  static constexpr const char* kLineInput = "orbiline";
  explicit PrivateMic(const char* stem = "orbimic");
  ~PrivateMic();
  const std::string& sink() const { return sink_; }
  const std::string& source() const { return source_; }
  bool ok() const { return sinkModule_ >= 0 && sourceModule_ >= 0; }

 private:
  std::string sink_, source_;
  int sinkModule_ = -1, sourceModule_ = -1;
  std::unique_ptr<Child> keepAlive_;
};

// Records a sink's monitor (s16le, 44100 Hz, stereo) into a raw file for as
// long as it lives. An idle null sink's monitor still delivers silence, so
// the recording advances with the clock. Not thread-safe.
class MonitorRecording {
 public:
  MonitorRecording(const PrivateSink& sink, const std::string& path);
  // Any source of the server by name, e.g. the monitor of a sink the code
  // under test made.
  MonitorRecording(const std::string& source, const std::string& path);
  ~MonitorRecording();
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;
  // Frames recorded so far (0 until parecord delivered its first block).
  std::size_t frames() const;
  // Everything recorded so far from `fromFrame` on, interleaved stereo.
  std::vector<std::int16_t> samples(std::size_t fromFrame = 0) const;

 private:
  std::string path_;
  std::unique_ptr<Child> rec_;
};

// Loudness and pitch of a recorded tone, in windows of `windowFrames`: a
// window is loud when its left channel's RMS exceeds `rms`. Each loud
// window's pitch is its zero crossings per second / 2.
struct ToneWindow {
  std::size_t frame;  // first frame of the window
  double hz;
};
std::vector<ToneWindow> loudWindows(const std::vector<std::int16_t>& stereo, std::size_t fromFrame = 0,
                                    std::size_t windowFrames = 2205, double rms = 1000);
// Seconds of loud windows whose pitch lies within 5 % of `hz`.
double secondsAt(const std::vector<ToneWindow>& windows, double hz, std::size_t windowFrames = 2205);

// Length in frames of the longest run of all-zero frames in [fromFrame,
// toFrame): a gap inside a tone.
std::size_t longestSilentRun(const std::vector<std::int16_t>& stereo, std::size_t fromFrame, std::size_t toFrame);

// For pacing a writer or a benchmark; a test that waits for something polls
// it with test::waitFor.
void sleepMs(int ms);
std::int64_t nowMs();

}  // namespace orbi::soundtest
