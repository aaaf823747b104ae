/*
 * Builds test signals, converts samples to bytes and back, sets up PulseAudio fixtures through
 * pactl and parecord, and measures recorded raw audio. Each fixture loads null-sink (and
 * remap-source) modules under a name unique to the process and object, starts a parecord reader on
 * the monitor, and sets PULSE_SINK or PULSE_SOURCE. Each destructor stops its reader, then unloads
 * the modules and clears the variable. MonitorRecording writes raw s16le stereo at 4 bytes per
 * frame, so the file size gives the frame count; samples() reads the file back through toSamples
 * for loudWindows, secondsAt and longestSilentRun.
 */
#include "tests/support/sound_util.h"

#include "common/store/protocol.h"
#include "common/store/settings.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace orbi::soundtest {

// A function-local static: it is created on the first call and then shared by every test in the
// binary.
test::TempAppDir& app() {
  static test::TempAppDir dir;
  return dir;
}

void writeKey(std::string_view key, std::string_view value) {
  SharedSettings::instance().write(proto::kAppKelvane, proto::kSecPhonoplex, key, value);
}

bool pulseConfigured() {
  const char* s = std::getenv("PULSE_SERVER");
  // An unset variable and an empty one both count as not configured.
  return s && *s;
}

std::vector<std::int16_t> uniqueSignal(std::size_t frames) {
  std::vector<std::int16_t> s(frames * 2);
  for (std::size_t n = 0; n < frames; ++n) {
    // The uint16_t arithmetic wraps modulo 65536, so n = 10000 gives 70000 - 65536 = 4464. Because
    // 7 is odd, left repeats only every 65536 frames, and the 1000 * (n >> 16) term then shifts
    // right: n = 0 gives (0, 23130) and n = 65536 gives (0, 24130).
    const auto left = static_cast<std::uint16_t>(7 * n);
    s[2 * n] = static_cast<std::int16_t>(left);
    s[2 * n + 1] = static_cast<std::int16_t>(static_cast<std::uint16_t>((left ^ 0x5A5A) + 1000 * (n >> 16)));
  }
  return s;
}

std::vector<unsigned char> toBytes(const std::vector<std::int16_t>& samples) {
  // Little-endian, low byte first: the sample -2 (0xFFFE) becomes FE FF.
  std::vector<unsigned char> b(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(samples[i]);
    b[2 * i] = static_cast<unsigned char>(u & 0xFF);
    b[2 * i + 1] = static_cast<unsigned char>(u >> 8);
  }
  return b;
}

std::vector<std::int16_t> toSamples(const std::vector<unsigned char>& bytes) {
  // An odd trailing byte is dropped.
  std::vector<std::int16_t> s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  return s;
}

std::vector<std::int16_t> stereoSine(std::size_t frames, double hz, double amplitude, int rate) {
  std::vector<std::int16_t> s(frames * 2);
  for (std::size_t n = 0; n < frames; ++n) {
    // Both channels get the same value; hz = 441 at rate 44100 repeats every 100 frames.
    const auto v = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * n / rate)));
    s[2 * n] = s[2 * n + 1] = v;
  }
  return s;
}

std::size_t firstNonSilentFrame(const std::vector<std::int16_t>& stereo) {
  // Only whole frames are scanned; the result is std::string::npos when every frame is zero.
  for (std::size_t f = 0; 2 * f + 1 < stereo.size(); ++f)
    if (stereo[2 * f] != 0 || stereo[2 * f + 1] != 0) return f;
  return std::string::npos;
}

std::string compareFrames(const std::vector<std::int16_t>& got, std::size_t at, const std::vector<std::int16_t>& want) {
  const std::size_t frames = want.size() / 2;
  // The recording must hold all of want's frames starting at frame at.
  if (2 * (at + frames) > got.size())
    return "recording too short: " + std::to_string(got.size() / 2 - at) + " frames after the start, " +
           std::to_string(frames) + " expected";
  for (std::size_t f = 0; f < frames; ++f)
    if (got[2 * (at + f)] != want[2 * f] || got[2 * (at + f) + 1] != want[2 * f + 1])
      return "frame " + std::to_string(f) + " differs: got (" + std::to_string(got[2 * (at + f)]) + "," +
             std::to_string(got[2 * (at + f) + 1]) + ") want (" + std::to_string(want[2 * f]) + "," +
             std::to_string(want[2 * f + 1]) + ")";
  return "";
}

namespace {
// pactl prints the new module's index; runCapture trims the newline, and a failed load gives "",
// which becomes -1.
int loadModule(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"pactl", "load-module"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string idx = runCapture(argv);
  return idx.empty() ? -1 : std::atoi(idx.c_str());
}
void unloadModule(int idx) {
  // A failed load (-1) is skipped, so destructors can call this unconditionally.
  if (idx >= 0) runCapture({"pactl", "unload-module", std::to_string(idx)});
}
std::string uniqueName(const char* stem) {
  // The pid keeps parallel test processes apart and the counter keeps objects in one process
  // apart, for example "orbiout1234_0" and then "orbiout1234_1".
  static int counter = 0;
  return std::string(stem) + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}
}  // namespace

PrivateSink::PrivateSink() : name_(uniqueName("orbiout")) {
  // If the load fails, the constructor returns before starting a reader or setting PULSE_SINK, and
  // ok() is false.
  module_ = loadModule({"module-null-sink", "sink_name=" + name_, "rate=44100", "channels=2", "norewinds=1"});
  if (module_ < 0) return;
  // The reader's data goes to /dev/null; it only holds a 25 ms reader on the monitor so the sink
  // renders in small blocks.
  keepAlive_ = std::make_unique<Child>(
      std::vector<std::string>{"parecord", "--raw", "--latency-msec=25", "-d", monitor(), "/dev/null"}, "/dev/null",
      "/dev/null");
  ::setenv("PULSE_SINK", name_.c_str(), 1);
}

PrivateSink::~PrivateSink() {
  // The reader goes first, so it is not attached to the sink when the module is unloaded.
  keepAlive_.reset();
  unloadModule(module_);
  ::unsetenv("PULSE_SINK");
}

PrivateMic::PrivateMic(const char* stem) : sink_(uniqueName(stem)), source_(sink_ + "src") {
  sinkModule_ = loadModule({"module-null-sink", "sink_name=" + sink_, "rate=44100", "channels=2", "norewinds=1"});
  if (sinkModule_ < 0) return;
  // The remap exposes the sink's monitor as an ordinary capture source; if it fails, ok() is false
  // but the reader still starts.
  sourceModule_ = loadModule({"module-remap-source", "master=" + sink_ + ".monitor", "source_name=" + source_});
  keepAlive_ = std::make_unique<Child>(
      std::vector<std::string>{"parecord", "--raw", "--latency-msec=10", "-d", sink_ + ".monitor", "/dev/null"},
      "/dev/null", "/dev/null");
  // The line-input fixture never touches PULSE_SOURCE.
  if (std::string_view(stem) != kLineInput) ::setenv("PULSE_SOURCE", source_.c_str(), 1);
}

PrivateMic::~PrivateMic() {
  keepAlive_.reset();
  unloadModule(sourceModule_);
  unloadModule(sinkModule_);
  // The stem is not stored, so the line-input case is recognised by the sink name's prefix.
  if (sink_.rfind(kLineInput, 0) != 0) ::unsetenv("PULSE_SOURCE");
}

MonitorRecording::MonitorRecording(const PrivateSink& sink, const std::string& path) : path_(path) {
  // The old file is removed so that frames() counts only this recording.
  std::remove(path_.c_str());
  rec_ = std::make_unique<Child>(std::vector<std::string>{"parecord", "--raw", "--format=s16le", "--rate=44100",
                                                          "--channels=2", "--latency-msec=25", "-d",
                                                          sink.monitor(), path_});
}

MonitorRecording::MonitorRecording(const std::string& source, const std::string& path) : path_(path) {
  std::remove(path_.c_str());
  rec_ = std::make_unique<Child>(std::vector<std::string>{"parecord", "--raw", "--format=s16le", "--rate=44100",
                                                          "--channels=2", "--latency-msec=25", "-d", source, path_});
}

MonitorRecording::~MonitorRecording() {
  // SIGINT lets parecord stop on its own; if it has not ended after 2 s, the reset kills it.
  rec_->signal(SIGINT);
  rec_->wait(2000);
  rec_.reset();
}

std::size_t MonitorRecording::frames() const {
  struct stat st {};
  // Each frame is 2 channels × 2 bytes, and a partial frame is rounded down; a missing file gives
  // 0.
  return ::stat(path_.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) / 4 : 0;
}

std::vector<std::int16_t> MonitorRecording::samples(std::size_t fromFrame) const {
  std::vector<unsigned char> bytes;
  if (std::FILE* f = std::fopen(path_.c_str(), "rb")) {
    // A seek past the end succeeds and reads nothing, giving an empty result.
    if (std::fseek(f, static_cast<long>(fromFrame * 4), SEEK_SET) == 0) {
      unsigned char buf[65536];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    }
    std::fclose(f);
  }
  // The file may be cut mid-frame while parecord writes, so only whole frames are kept.
  bytes.resize(bytes.size() / 4 * 4);
  return toSamples(bytes);
}

std::vector<ToneWindow> loudWindows(const std::vector<std::int16_t>& stereo, std::size_t fromFrame,
                                    std::size_t windowFrames, double rms) {
  std::vector<ToneWindow> out;
  const std::size_t frames = stereo.size() / 2;
  // The windows do not overlap and a partial last window is dropped; 2205 frames is 50 ms at 44100
  // Hz.
  for (std::size_t f = fromFrame; f + windowFrames <= frames; f += windowFrames) {
    double sum = 0;
    int crossings = 0;
    for (std::size_t i = f; i < f + windowFrames; ++i) {
      const double v = stereo[2 * i];
      sum += v * v;
      // Only the left channel is measured; a sign change between neighbouring samples counts as a
      // crossing, and zero counts as non-negative.
      if (i > f && (stereo[2 * (i - 1)] < 0) != (v < 0)) ++crossings;
    }
    // A sine crosses zero twice per period: 1000 Hz over 2205 frames gives about 100 crossings,
    // and 100 / 2 × 44100 / 2205 = 1000 Hz.
    if (std::sqrt(sum / static_cast<double>(windowFrames)) > rms)
      out.push_back({f, crossings / 2.0 * 44100.0 / static_cast<double>(windowFrames)});
  }
  return out;
}

double secondsAt(const std::vector<ToneWindow>& windows, double hz, std::size_t windowFrames) {
  std::size_t n = 0;
  for (const auto& w : windows)
    if (std::abs(w.hz - hz) <= 0.05 * hz) ++n;
  // Each matching window counts as windowFrames: 20 windows × 2205 / 44100 = 1 s.
  return static_cast<double>(n * windowFrames) / 44100.0;
}

std::size_t longestSilentRun(const std::vector<std::int16_t>& stereo, std::size_t fromFrame, std::size_t toFrame) {
  // toFrame is clamped to the recording, so a fromFrame beyond it gives 0.
  toFrame = std::min(toFrame, stereo.size() / 2);
  std::size_t longest = 0, run = 0;
  for (std::size_t f = fromFrame; f < toFrame; ++f) {
    // Any nonzero sample on either channel ends the run.
    run = (stereo[2 * f] == 0 && stereo[2 * f + 1] == 0) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::int64_t nowMs() {
  // A steady clock never goes backwards, and only differences between two readings mean anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes the 44-byte canonical header, with every field little-endian, followed by the data.
void writeWav(const std::string& path, const std::vector<std::int16_t>& stereo, std::uint32_t rate) {
  const auto data = toBytes(stereo);
  std::vector<unsigned char> h;
  h.reserve(44 + data.size());
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    h.push_back(static_cast<unsigned char>(v & 0xFF));
    h.push_back(static_cast<unsigned char>(v >> 8));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<unsigned char>(t[i]));
  };
  tag("RIFF");
  // The RIFF size is the file size minus 8: the 36 remaining header bytes plus the data.
  u32(static_cast<std::uint32_t>(36 + data.size()));
  tag("WAVE");
  tag("fmt ");
  u32(16);
  // Format 1 (PCM) and 2 channels; the byte rate is rate × 2 channels × 2 bytes, so 44100 gives
  // 176400, and each block is 4 bytes.
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  tag("data");
  u32(static_cast<std::uint32_t>(data.size()));
  h.insert(h.end(), data.begin(), data.end());
  test::writeFile(path, h);
}

}  // namespace orbi::soundtest
