#include "tempowarp/run_loops.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/dsp/stretch_chain.h"
#include "common/fdio.h"
#include "common/parent_watch.h"
#include "common/posix.h"
#include "common/report.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "common/store/worker_error.h"
#include "tempowarp/block_io.h"
#include "tempowarp/end_wait.h"
#include "tempowarp/input_wait.h"
#include "tempowarp/splice.h"

namespace orbi {

std::atomic<bool> g_stopRequested{false};

namespace {

// A signal, or the window that started this run gone: either ends the run
// as Mode "OFF" does.
bool stopRequested() { return g_stopRequested.load() || parentGone(); }

using Clock = std::chrono::steady_clock;

double nowSeconds() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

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
    return sleep(stillOn, [] { return false; }, kMaxSleepSliceMs);
  }
  // The same in slices of at most sliceMs, ending early (true) once wake() says so.
  template <class StillOn, class Wake>
  bool sleep(StillOn stillOn, Wake wake, int sliceMs) const {
    while (true) {
      const double excess = schedule_ - nowSeconds() - band_.minSeconds;
      if (excess <= 0) return true;
      if (stopRequested()) return false;
      sleepMs(static_cast<int>(std::ceil(std::min(excess * 1000.0, static_cast<double>(sliceMs)))));
      if (schedule_ - nowSeconds() - band_.minSeconds > 0 && !stillOn()) return false;
      if (wake()) return true;
    }
  }

 private:
  LeadBand band_;
  double schedule_ = 0;
};

// The keys read before every block, in one statement.
struct BlockKeys {
  std::vector<std::string> values;  // Mode, CheackPause, QP, QT, SeekTo, LoopSpan

  void read(const SharedSettings& store) {
    store.readKeys({{keys::Mode, proto::kOn}, {keys::CheackPause, proto::kFalse}, {keys::QP, "1"}, {keys::QT, "1"},
                    {keys::SeekTo, ""}, {keys::LoopSpan, ""}},
                   values);
  }
  const std::string& seekTo() const { return values[4]; }
  const std::string& loopSpan() const { return values[5]; }
  bool modeOn() const { return !stopRequested() && values[0] == proto::kOn; }
  bool paused() const { return values[1] == proto::kTrue; }
};

double factorOrDefault(const std::string& text) {
  const auto v = parseReal(text);
  return v && std::isfinite(*v) ? *v : 1.0;
}

// The block's factors from QT and QP as the knobs last wrote them.
StretchFactors factorsOf(const BlockKeys& keys) {
  return clampedFactors(factorOrDefault(keys.values[3]), factorOrDefault(keys.values[2]));
}

bool modeIsOn(const SharedSettings& store) {
  return !stopRequested() &&
         store.read(keys::Mode, proto::kOn) == proto::kOn;
}

void writeModeOff(SharedSettings& store) {
  store.write(keys::Mode, proto::kOff);
}

// FOut.dat cannot be written: the run ends, and the window is told why.
int outputFailed(SharedSettings& store, const Output& output) {
  endRunWithWorkerError(store, "Tempowarp", output.error());
  return kExitNoOutput;
}

// Holds while CheackPause is exactly "True", re-reading the block keys every
// millisecond; returns the seconds waited. Mode is not looked at meanwhile.
// A seek meanwhile ends the wait (held is false then) so it is carried out.
template <class Held>
double waitOutPause(const SharedSettings& store, BlockKeys& keys, Held held) {
  if (!held()) return 0;
  const double t0 = nowSeconds();
  while (!stopRequested() && held()) {
    sleepMs(1);
    keys.read(store);
  }
  return nowSeconds() - t0;
}

// The split's channel files, block by block: whole blocks while the file
// holds them, then the last, partial block padded with silence, then silent
// blocks that flush the engine's latency so the source comes out whole.
class ChannelFiles {
 public:
  ChannelFiles(int bits, bool stereo, int n)
      : bits_(bits), stereo_(stereo), bytesPerSample_(bits == 8 ? 1 : 2),
        blockBytes_(static_cast<size_t>(n) * bytesPerSample_), raw_(blockBytes_) {}

  // Without its input the run cannot go on: false (reported) when a file
  // cannot be opened.
  bool open(const std::string& leftPath, const std::string& rightPath) {
    left_ = Fd(openOrReport(leftPath, O_RDONLY, "the channel file"));
    if (left_.ok() && stereo_) right_ = Fd(openOrReport(rightPath, O_RDONLY, "the channel file"));
    return left_.ok() && (!stereo_ || right_.ok());
  }

  // The next block into the channels' inputs.
  void next(StretchChannel& first, StretchChannel& second) {
    const auto whole = static_cast<std::int64_t>(blockBytes_);
    // The length is looked up again only when what is known to be there
    // runs short; files still being written are waited for (input_wait.h).
    if (length_ - position_ < whole)
      length_ = AwaitInput(SharedSettings::instance(), left_.get(), stereo_ ? right_.get() : -1, position_ + whole);
    if (!flushing_ && length_ - position_ >= whole) {
      decode(blockBytes_, first, second);
      return;
    }
    const size_t rest = flushing_ ? 0 : static_cast<size_t>(std::max<std::int64_t>(0, length_ - position_));
    flushing_ = true;
    if (rest > 0) {
      decode(rest, first, second);
    } else {
      std::ranges::fill(first.input(), 0.0);
      std::ranges::fill(second.input(), 0.0);
      ++flushBlocks_;
    }
  }
  bool flushing() const { return flushing_; }
  int flushBlocks() const { return flushBlocks_; }
  // Seek: the frame read next, the length last looked up, a jump (within the file).
  std::int64_t frame() const { return position_ / static_cast<std::int64_t>(bytesPerSample_); }
  std::int64_t lengthFrames() {
    length_ = fdLength(left_.get());
    return length_ / static_cast<std::int64_t>(bytesPerSample_);
  }
  void moveTo(std::int64_t frame) {
    position_ = std::clamp<std::int64_t>(frame, 0, lengthFrames()) * static_cast<std::int64_t>(bytesPerSample_);
    flushing_ = false;
    flushBlocks_ = 0;
  }

 private:
  void decode(size_t bytes, StretchChannel& first, StretchChannel& second) {
    decodeChannel(raw_.data(), leftIn_.readAt(left_.get(), raw_.data(), bytes, position_) / bytesPerSample_, bits_,
                  first.input());
    if (stereo_)
      decodeChannel(raw_.data(), rightIn_.readAt(right_.get(), raw_.data(), bytes, position_) / bytesPerSample_,
                    bits_, second.input());
    position_ += static_cast<std::int64_t>(bytes);
  }

  int bits_;
  bool stereo_;
  size_t bytesPerSample_, blockBytes_;
  std::vector<unsigned char> raw_;
  Fd left_, right_;
  ReadAhead leftIn_, rightIn_;
  std::int64_t position_ = 0;  // bytes of FLeft.dat consumed
  std::int64_t length_ = 0;    // of FLeft.dat, as last looked up
  bool flushing_ = false;
  int flushBlocks_ = 0;
};

// A seek or the loop's end before this block (only looked for while a key
// of theirs is set).
Splicer::Jump spliceDue(Splicer& splicer, const BlockKeys& keys, ChannelFiles& files, const StretchFactors& f) {
  if (keys.seekTo().empty() && keys.loopSpan().empty()) return Splicer::Jump::None;
  return splicer.check(keys.seekTo(), keys.loopSpan(), files.frame(), files.lengthFrames(), files.flushing(), f);
}

// The jump's block: a seek writes the old sound's fade, marks where the new
// sound starts and produces the player's skip at once; false when FOut.dat
// cannot be written.
bool spliceBlock(Splicer::Jump jump, Splicer& splicer, ChannelFiles& files, StretchChannel& first,
                 StretchChannel& second, const StretchFactors& f, Output& output, Pacer& pacer,
                 std::vector<unsigned char>& frames, int fs) {
  splicer.run(jump, files, first, second, f);
  buildFrames(splicer.outFirst(), splicer.outSecond(), frames);
  const std::span<const unsigned char> bytes(frames);
  const std::size_t cut = 4 * splicer.newStart();
  output.append(bytes.first(cut));
  if (jump == Splicer::Jump::Seek) {
    if (!output.flush()) return false;
    splicer.markSplice(fdLength(output.fd()));
    pacer.start();
    pacer.advance(-kSpliceBurstSeconds);
  }
  output.append(bytes.subspan(cut));
  pacer.advance(static_cast<double>(bytes.size() / 4) / fs);
  return true;
}

// The paced block loop of a file run; returns the exit code.
int runFileBlocks(SharedSettings& store, ChannelFiles& files, StretchChannel& first, StretchChannel& second,
                  Output& output, int fs) {
  const bool stereo = second.blockFrames() > 0;
  const int n = first.blockFrames();
  Pacer pacer(kFileLead);
  pacer.start();
  std::vector<unsigned char> frames;
  BlockKeys keys;
  const auto stillOn = [&] { return modeIsOn(store); };
  Splicer splicer(n, fs, stereo);
  keys.read(store);
  splicer.start(keys.seekTo(), keys.loopSpan());
  const auto held = [&] { return keys.paused() && !splicer.pending(keys.seekTo()); };
  // A seek is heard sooner when the pacing's sleep looks for it.
  const auto seekAsked = [&] { return splicer.pending(store.read(keys::SeekTo, "")); };
  while (true) {
    keys.read(store);
    if (keys.paused() && !output.flush()) return outputFailed(store, output);
    pacer.hold(waitOutPause(store, keys, held));
    if (!keys.modeOn()) break;
    const StretchFactors f = factorsOf(keys);
    bool done = false;
    if (const auto jump = spliceDue(splicer, keys, files, f); jump != Splicer::Jump::None) {
      if (!spliceBlock(jump, splicer, files, first, second, f, output, pacer, frames, fs))
        return outputFailed(store, output);
    } else {
      files.next(first, second);
      const auto a = first.process(f);
      const bool silent = buildFrames(a, stereo ? second.process(f) : std::span<const double>{}, frames);
      done = files.flushing() && flushComplete(files.flushBlocks(), silent);
      if (!done || !silent) {
        output.append(frames);
        pacer.advance(n * f.duration() / fs);
      }
    }
    if (done || pacer.due() || output.full()) {
      if (!output.flush()) return outputFailed(store, output);
      splicer.announce(store);
      if (!done && pacer.due() && !pacer.sleep(stillOn, seekAsked, kSeekLookMs)) break;
    }
    if (done) {
      // Mode off once the output has been heard (end_wait.h).
      FinishFileRun(store, output.written());
      break;
    }
  }
  output.flush();
  return kExitOk;
}

}  // namespace

int RunFileLoop(SharedSettings& store) {
  const std::string outPath = proto::exchangePath(proto::kFileOut);
  if (fileExists(outPath)) ::unlink(outPath.c_str());

  const int fs = store.readInt(keys::Fs, 22050);
  const int ch = store.readInt(keys::Ch, 2);
  const int bt = store.readInt(keys::Bt, 16);
  const int n = blockFrames(fs);
  // A rate far outside what the split writes cannot be processed.
  if (!blockFramesSupported(n)) {
    report("Unsupported sample rate Fs = " + std::to_string(fs));
    writeModeOff(store);
    return kExitNoInput;
  }
  const bool stereo = ch == 2;
  StretchChannel first, second;
  first.setUp(n);
  if (stereo) second.setUp(n);

  Fd out(openOrReport(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, "the output file"));
  if (!out.ok()) {
    writeModeOff(store);
    return kExitNoOutput;
  }
  // Without its input, end the run, so the main program stops instead of
  // playing silence for ever.
  ChannelFiles files(bt, stereo, n);
  if (!files.open(proto::exchangePath(proto::kFileLeft), proto::exchangePath(proto::kFileRight))) {
    writeModeOff(store);
    return kExitNoInput;
  }

  sleepMs(100);
  Output output(out.get(), outPath);
  return runFileBlocks(store, files, first, second, output, fs);
}

// 30 s of 16-bit stereo at 44100 Hz stay on the disk behind a live run's
// readers. ORBI_TEST_LIVE_KEPT_SECONDS makes it shorter, so a test sees the
// disk given back within seconds instead of minutes.
std::int64_t keptLiveBytes() {
  const char* seconds = std::getenv("ORBI_TEST_LIVE_KEPT_SECONDS");
  const int s = seconds ? std::atoi(seconds) : 0;
  return std::int64_t{s >= 1 && s < 30 ? s : 30} * 44100 * 4;
}

int RunLiveLoop(SharedSettings& store) {
  const std::string recordPath = proto::exchangePath(proto::kFileRecord);
  const std::string outPath = proto::exchangePath(proto::kFileOut);
  if (fileExists(outPath)) ::unlink(outPath.c_str());

  constexpr int fs = 44100;
  constexpr int n = 440;
  constexpr size_t blockBytes = 4 * n;  // n interleaved 16-bit stereo frames
  StretchChannel first, second;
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
  // A live run lasts as long as the user likes. What lies well behind this
  // reader in FRecord.dat (its only reader) and behind the player in
  // FOut.dat (which plays within the pacing lead of this writer; a pause
  // stops both) goes back to the disk. Without write access, it stays.
  Fd recordSpace(openRegular(recordPath, O_WRONLY));
  std::int64_t recordFreed = 0, outFreed = 0, written = 0;
  const std::int64_t kept = keptLiveBytes();
  bool freeing = true;

  Pacer pacer(kLiveLead);
  pacer.start();
  std::vector<unsigned char> raw(blockBytes), frames;
  ReadAhead recordIn;
  Output output(out.get(), outPath);
  std::int64_t consumed = 0;
  std::int64_t length = 0;  // of FRecord.dat, looked up when too short
  BlockKeys keys;
  const auto stillOn = [&] { return modeIsOn(store); };
  const std::span<double> left = first.input(), right = second.input();

  while (true) {
    keys.read(store);
    if (!keys.modeOn()) break;
    const StretchFactors f = factorsOf(keys);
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
        left[i] = s(4 * i);
        right[i] = s(4 * i + 2);
      }
      const auto a = first.process(f);
      buildFrames(a, second.process(f), frames);
      output.append(frames);
    }
    pacer.advance(n * f.duration() / fs);
    if (pacer.due() || output.full()) {
      written += static_cast<std::int64_t>(output.pending());
      if (!output.flush()) return outputFailed(store, output);
      if (freeing) {
        freeing = freeUpTo(out.get(), written - kept, &outFreed) &&
                  (!recordSpace.ok() || freeUpTo(recordSpace.get(), consumed - kept, &recordFreed));
      }
      if (pacer.due() && !pacer.sleep(stillOn)) break;
    }
  }
  return output.flush() ? kExitOk : outputFailed(store, output);
}

}  // namespace orbi
