#include "tempowarp/run_loops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/store/protocol.h"
#include "common/posix.h"
#include "common/report.h"
#include "common/store/settings.h"
#include "common/dsp/wsola.h"

namespace orbi {

std::atomic<bool> g_stopRequested{false};

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int16_t kDecimation = 5;
constexpr double kWindowPar = 2.0 / 3.0;
// The engine's buffers hold factors 0.5..2 only. The knobs keep QT/QP in that
// range, but a read between their two writes can pair a new QT with an old QP.
constexpr double kMinTimeFactor = 0.5;
constexpr double kMaxTimeFactor = 2.0;
// Guards the resampler against a non-positive or absurd pitch factor.
constexpr double kMinPitchFactor = 0.25;
constexpr double kMaxPitchFactor = 4.0;
// Silent blocks fed at the end of a file: the engine holds 4N samples, and
// more of the source when stretching; stop once a flush block comes out
// silent (after at least this many), or at the cap.
constexpr int kMinFlushBlocks = 4;
constexpr int kMaxFlushBlocks = 64;
// Input is read in pieces of this size and handed out block by block.
constexpr size_t kReadAheadBytes = 65536;

double nowSeconds() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

std::int64_t fdLength(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

bool writeAll(int fd, const void* data, size_t n) {
  auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads exactly n bytes at offset (short only at the end of the file).
size_t readAt(int fd, void* data, size_t n, std::int64_t offset) {
  auto* p = static_cast<unsigned char*>(data);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// Sequential block reads through one buffer: one system call per buffer,
// not per block. Only bytes the file held when the buffer was filled are
// handed out; a request beyond them reads again.
class ReadAhead {
 public:
  size_t readAt(int fd, unsigned char* out, size_t n, std::int64_t offset) {
    const std::int64_t end = offset + static_cast<std::int64_t>(n);
    if (offset < start_ || end > start_ + static_cast<std::int64_t>(filled_)) {
      if (n > buffer_.size()) return ::orbi::readAt(fd, out, n, offset);
      start_ = offset;
      filled_ = ::orbi::readAt(fd, buffer_.data(), buffer_.size(), offset);
    }
    const auto from = static_cast<size_t>(offset - start_);
    const size_t got = std::min(n, filled_ - std::min(filled_, from));
    std::memcpy(out, buffer_.data() + from, got);
    return got;
  }

 private:
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kReadAheadBytes);
  std::int64_t start_ = 0;
  size_t filled_ = 0;
};

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& o) noexcept {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// FOut.dat with the blocks produced since the last pacing sleep, written in
// one piece before it (and at the end), always whole frames.
class Output {
 public:
  Output(int fd, std::string path) : fd_(fd), path_(std::move(path)) { pending_.reserve(2 * kReadAheadBytes); }
  void append(const std::vector<unsigned char>& frames) { pending_.insert(pending_.end(), frames.begin(), frames.end()); }
  // Large enough to write without waiting for the pacing.
  bool full() const { return pending_.size() >= kReadAheadBytes; }
  // False (reported) when the file cannot be written.
  bool flush() {
    const bool ok = writeAll(fd_, pending_.data(), pending_.size());
    if (!ok) report(std::string("Cannot write the output file ") + path_ + ": " + std::strerror(errno));
    pending_.clear();
    return ok;
  }

 private:
  int fd_;
  std::string path_;
  std::vector<unsigned char> pending_;
};

// Keeps the produced sound at most band.maxSeconds ahead of the wall clock.
class Pacer {
 public:
  explicit Pacer(LeadBand band) : band_(band) {}
  void start() { schedule_ = nowSeconds(); }
  void advance(double seconds) { schedule_ += seconds; }
  // Time spent paused does not count: after a resume the schedule carries on
  // from where it stood instead of racing to catch up.
  void hold(double seconds) { schedule_ += seconds; }
  // True once the schedule is more than band.maxSeconds ahead.
  bool due() const { return schedule_ - nowSeconds() > band_.maxSeconds; }
  // Sleeps until the schedule is band.minSeconds ahead, so the next few
  // blocks run without a sleep each; in slices of at most kMaxSleepSliceMs,
  // asking stillOn() between them. False when it said no.
  template <class StillOn>
  bool sleep(StillOn stillOn) const {
    while (true) {
      const double excess = schedule_ - nowSeconds() - band_.minSeconds;
      if (excess <= 0) return true;
      if (g_stopRequested.load()) return false;
      sleepMs(static_cast<int>(std::ceil(std::min(excess * 1000.0, double{kMaxSleepSliceMs}))));
      if (schedule_ - nowSeconds() - band_.minSeconds > 0 && !stillOn()) return false;
    }
  }

 private:
  LeadBand band_;
  double schedule_ = 0;
};

// One channel's engine and block buffers, sized once per run.
struct Channel {
  ClsWsolaQuick engine;
  std::vector<double> in;
  std::vector<double> out;

  void setUp(int n) {
    engine.SetUp(static_cast<std::int16_t>(n), kDecimation, kWindowPar);
    in.assign(static_cast<size_t>(n), 0.0);
    out.reserve(static_cast<size_t>(4 * n + 8));
  }
  // Time-scales `in` and resamples it into `out`.
  void process(double timeFactor, double pitch) {
    double previous = engine.LastOutputValue();
    auto scaled = engine.Wsola_Operation(in, timeFactor);
    Resample(scaled, pitch, previous, out);
  }
};

std::int16_t toSample(double z) {
  // Adding and removing 1.5 * 2^52 rounds to nearest, halves to even, like
  // nearbyint, without a library call per sample (|z * 32768| is far below 2^51).
  constexpr double kRound = 6755399441055744.0;
  const double shifted = z * 32768.0 + kRound;
  double r = shifted - kRound;
  return static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
}

// The keys read before every block, in one statement.
struct BlockKeys {
  std::vector<std::string> values;  // Mode, CheackPause, QP, QT

  void read(const SharedSettings& store) {
    store.readKeys(proto::kAppKelvane, proto::kSecPhonoplex,
                   {{proto::kMode, proto::kOn}, {proto::kCheackPause, proto::kFalse}, {proto::kQP, "1"}, {proto::kQT, "1"}},
                   values);
  }
  bool modeOn() const { return !g_stopRequested.load() && values[0] == proto::kOn; }
  bool paused() const { return values[1] == proto::kTrue; }
};

struct Factors {
  // qt: the duration factor the block is produced with (time factor times
  // pitch factor after clamping), which the pacing advances by.
  double qt = 1, qp = 1, timeFactor = 1;
};

double factorOrDefault(const std::string& text) {
  const auto v = parseReal(text);
  return v && std::isfinite(*v) ? *v : 1.0;
}

Factors factorsOf(const BlockKeys& keys) {
  Factors f;
  const double qp = factorOrDefault(keys.values[2]);
  const double qt = factorOrDefault(keys.values[3]);
  f.timeFactor = std::clamp(qt / qp, kMinTimeFactor, kMaxTimeFactor);
  if (!std::isfinite(f.timeFactor)) f.timeFactor = 1.0;
  f.qp = std::clamp(qp, kMinPitchFactor, kMaxPitchFactor);
  f.qt = f.timeFactor * f.qp;
  return f;
}

bool modeIsOn(const SharedSettings& store) {
  return !g_stopRequested.load() &&
         store.read(proto::kAppKelvane, proto::kSecPhonoplex, proto::kMode, proto::kOn) == proto::kOn;
}

void writeModeOff(SharedSettings& store) {
  store.write(proto::kAppKelvane, proto::kSecPhonoplex, proto::kMode, proto::kOff);
}

// Waits ms in slices of at most kMaxSleepSliceMs; false as soon as Mode is
// no longer "ON".
bool sleepWhileOn(const SharedSettings& store, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (modeIsOn(store)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return true;
    sleepMs(static_cast<int>(std::min<long long>(left, kMaxSleepSliceMs)));
  }
  return false;
}

// Holds while CheackPause is exactly "True", re-reading the block keys every
// millisecond; returns the seconds waited. Mode is not looked at meanwhile.
double waitOutPause(const SharedSettings& store, BlockKeys& keys) {
  if (!keys.paused()) return 0;
  const double t0 = nowSeconds();
  while (!g_stopRequested.load() && keys.paused()) {
    sleepMs(1);
    keys.read(store);
  }
  return nowSeconds() - t0;
}

// Builds the L output frames of one block into bytes (little-endian).
// Returns true when every sample is 0.
bool buildFrames(const std::vector<double>& first, const std::vector<double>* second,
                 std::vector<unsigned char>& bytes) {
  const size_t frames = first.size();
  bytes.resize(frames * 4);
  bool silent = true;
  for (size_t i = 0; i < frames; ++i) {
    std::int16_t a = toSample(first[i]);
    std::int16_t b = second ? toSample((*second)[i]) : a;
    silent = silent && a == 0 && b == 0;
    putLe16(&bytes[4 * i], a);
    putLe16(&bytes[4 * i + 2], b);
  }
  return silent;
}

void decodeChannel(const unsigned char* raw, size_t samples, int bits, std::vector<double>& in) {
  for (size_t i = 0; i < samples; ++i) {
    if (bits == 8) {
      in[i] = (static_cast<int>(raw[i]) - 128) / 128.0;
    } else {
      const std::int16_t v = getLe16(&raw[2 * i]);
      in[i] = v / 32768.0;
    }
  }
  std::fill(in.begin() + static_cast<std::ptrdiff_t>(samples), in.end(), 0.0);
}

int openOrReport(const std::string& path, int flags, const char* what) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) report(std::string("Cannot open ") + what + " " + path + ": " + std::strerror(errno));
  return fd;
}

}  // namespace

int RunFileLoop(SharedSettings& store) {
  const std::string leftPath = proto::appPath(proto::kFileLeft);
  const std::string rightPath = proto::appPath(proto::kFileRight);
  const std::string outPath = proto::appPath(proto::kFileOut);
  if (fileExists(outPath)) ::unlink(outPath.c_str());

  const int fs = store.readInt(proto::kAppKelvane, proto::kSecPhonoplex, proto::kFs, 22050);
  const int ch = store.readInt(proto::kAppKelvane, proto::kSecPhonoplex, proto::kCh, 2);
  const int bt = store.readInt(proto::kAppKelvane, proto::kSecPhonoplex, proto::kBt, 16);
  const int n = roundToInt32(fs * 220.0 / 22050.0);
  // The engine's positions are 16-bit; a rate far outside what the split
  // writes cannot be processed.
  if (n < 8 || n > 2000) {
    report("Unsupported sample rate Fs = " + std::to_string(fs));
    writeModeOff(store);
    return kExitNoInput;
  }
  const bool stereo = ch == 2;
  const int bytesPerSample = bt == 8 ? 1 : 2;
  const size_t blockBytes = static_cast<size_t>(n) * static_cast<size_t>(bytesPerSample);

  Channel first, second;
  first.setUp(n);
  if (stereo) second.setUp(n);

  Fd out(openOrReport(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, "the output file"));
  if (!out.ok()) {
    writeModeOff(store);
    return kExitNoOutput;
  }
  // Without its input the run cannot go on: say so and end it, so the main
  // program stops instead of playing silence for ever.
  Fd left(openOrReport(leftPath, O_RDONLY, "the channel file"));
  Fd right;
  if (left.ok() && stereo) right = Fd(openOrReport(rightPath, O_RDONLY, "the channel file"));
  if (!left.ok() || (stereo && !right.ok())) {
    writeModeOff(store);
    return kExitNoInput;
  }

  sleepMs(100);
  Pacer pacer(kFileLead);
  pacer.start();

  std::vector<unsigned char> raw(blockBytes), frames;
  ReadAhead leftIn, rightIn;
  Output output(out.get(), outPath);
  std::int64_t position = 0;  // bytes of FLeft.dat consumed
  bool flushing = false;
  int flushBlocks = 0;
  int rc = kExitOk;
  BlockKeys keys;
  const auto stillOn = [&] { return modeIsOn(store); };
  // The split is done before the run starts; the length is looked up again
  // only when what is known to be there runs short.
  std::int64_t length = fdLength(left.get());

  while (true) {
    keys.read(store);
    if (keys.paused() && !output.flush()) {
      writeModeOff(store);
      rc = kExitNoOutput;
      break;
    }
    pacer.hold(waitOutPause(store, keys));
    if (!keys.modeOn()) break;
    if (length - position < static_cast<std::int64_t>(blockBytes)) length = fdLength(left.get());
    const Factors f = factorsOf(keys);

    if (!flushing && length - position >= static_cast<std::int64_t>(blockBytes)) {
      const size_t bps = static_cast<size_t>(bytesPerSample);
      decodeChannel(raw.data(), leftIn.readAt(left.get(), raw.data(), blockBytes, position) / bps, bt, first.in);
      if (stereo) decodeChannel(raw.data(), rightIn.readAt(right.get(), raw.data(), blockBytes, position) / bps, bt, second.in);
      position += static_cast<std::int64_t>(blockBytes);
    } else {
      // The last, partial block, padded with silence; then silent blocks
      // flush the engine's latency so the source comes out whole.
      const size_t rest = flushing ? 0 : static_cast<size_t>(std::max<std::int64_t>(0, length - position));
      flushing = true;
      if (rest > 0) {
        const size_t bps = static_cast<size_t>(bytesPerSample);
        decodeChannel(raw.data(), leftIn.readAt(left.get(), raw.data(), rest, position) / bps, bt, first.in);
        if (stereo) decodeChannel(raw.data(), rightIn.readAt(right.get(), raw.data(), rest, position) / bps, bt, second.in);
        position += static_cast<std::int64_t>(rest);
      } else {
        std::fill(first.in.begin(), first.in.end(), 0.0);
        std::fill(second.in.begin(), second.in.end(), 0.0);
        ++flushBlocks;
      }
    }

    first.process(f.timeFactor, f.qp);
    if (stereo) second.process(f.timeFactor, f.qp);
    const bool silent = buildFrames(first.out, stereo ? &second.out : nullptr, frames);
    const bool done = flushing && flushBlocks > kMinFlushBlocks && (silent || flushBlocks >= kMaxFlushBlocks);
    if (!done || !silent) {
      output.append(frames);
      pacer.advance(n * f.qt / fs);
    }
    if (done || pacer.due() || output.full()) {
      if (!output.flush()) {
        writeModeOff(store);
        rc = kExitNoOutput;
        break;
      }
      if (!done && pacer.due() && !pacer.sleep(stillOn)) break;
    }
    if (done) {
      // Mode already off (a stop meanwhile) is not written again.
      if (sleepWhileOn(store, 2000)) {
        writeModeOff(store);
        sleepMs(500);
      }
      break;
    }
  }
  if (rc == kExitOk) output.flush();
  return rc;
}

int RunLiveLoop(SharedSettings& store) {
  const std::string recordPath = proto::appPath(proto::kFileRecord);
  const std::string outPath = proto::appPath(proto::kFileOut);
  if (fileExists(outPath)) ::unlink(outPath.c_str());

  constexpr int fs = 44100;
  constexpr int n = 440;
  constexpr size_t blockBytes = 4 * n;  // n interleaved 16-bit stereo frames
  Channel first, second;
  first.setUp(n);
  second.setUp(n);

  // A run stopped before the recorder made its file must not leave this
  // process waiting for ever (it would write into the next run's output).
  while (!fileExists(recordPath)) {
    if (!modeIsOn(store)) return kExitOk;
    sleepMs(10);
  }

  Fd out(openOrReport(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, "the output file"));
  if (!out.ok()) return kExitNoOutput;
  Fd record(openOrReport(recordPath, O_RDONLY, "the capture file"));
  if (!record.ok()) return kExitNoInput;

  Pacer pacer(kLiveLead);
  pacer.start();
  std::vector<unsigned char> raw(blockBytes), frames;
  ReadAhead recordIn;
  Output output(out.get(), outPath);
  std::int64_t consumed = 0;
  std::int64_t length = 0;  // of FRecord.dat, looked up when too short
  BlockKeys keys;
  const auto stillOn = [&] { return modeIsOn(store); };

  while (true) {
    keys.read(store);
    if (!keys.modeOn()) break;
    const Factors f = factorsOf(keys);
    // Stay well behind the recorder's end: it appends whole units meanwhile.
    const std::int64_t position = consumed == 0 ? 0 : consumed + 1;
    if (length - position <= 8 * n) length = fdLength(record.get());
    if (length - position > 8 * n) {
      size_t got = recordIn.readAt(record.get(), raw.data(), blockBytes, consumed);
      consumed += static_cast<std::int64_t>(blockBytes);
      for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        auto s = [&](size_t k) {
          if (k + 2 > got) return 0.0;
          return getLe16(&raw[k]) / 32768.0;
        };
        first.in[i] = s(4 * i);
        second.in[i] = s(4 * i + 2);
      }
      first.process(f.timeFactor, f.qp);
      second.process(f.timeFactor, f.qp);
      buildFrames(first.out, &second.out, frames);
      output.append(frames);
    }
    pacer.advance(n * f.qt / fs);
    if (pacer.due() || output.full()) {
      if (!output.flush()) return kExitNoOutput;
      if (pacer.due() && !pacer.sleep(stillOn)) break;
    }
  }
  return output.flush() ? kExitOk : kExitNoOutput;
}

}  // namespace orbi
