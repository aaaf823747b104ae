#include "common/media/prepare.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/fdio.h"
#include "common/media/convert.h"
#include "common/media/decoder.h"
#include "common/media/loading.h"
#include "common/posix.h"
#include "common/store/protocol.h"
#include "common/report.h"
#include "common/media/samplefile.h"
#include "common/store/settings.h"
#include "common/media/wavread.h"

namespace orbi {
namespace {

constexpr std::string_view kWrongFormatTitle = "Wrong File Format";
constexpr std::string_view kBadBits =
    "The file format does not match system requirements Audio sample Size must be 16 bit or biger ";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct WavCloser {
  sf::FileNo f;
  ~WavCloser() { sf::fclose(f); }
};

// Writes samples as 16-bit little-endian, whatever the host order.
bool writeSamples(std::FILE* out, const std::int16_t* samples, std::size_t count, std::size_t stride,
                  std::vector<unsigned char>& bytes) {
  if (count == 0) return true;  // a resampler's first block may give nothing yet
  bytes.resize(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    putLe16(&bytes[2 * i], samples[i * stride]);
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// busy(true) now, busy(false) when the scope ends, whichever way it ends.
class BusyScope {
 public:
  explicit BusyScope(const BusyHook& hook) : hook_(hook) {
    if (hook_) hook_(true);
  }
  ~BusyScope() {
    if (hook_) hook_(false);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  const BusyHook& hook_;
};

// Frames per block of the conversion.
constexpr sf_count_t kConvertBlockFrames = 8192;

// FLeft.dat and, for stereo, FRight.dat, opened afresh (FRight.dat first,
// as the split always did).
class ChannelFiles {
 public:
  bool open(bool stereo, ChannelFilesOutcome& o) {
    if (stereo) {
      right_.reset(openForWriting(rightPath_));
      if (!right_) return false;
    } else {
      std::error_code ec;
      std::filesystem::remove(rightPath_, ec);
    }
    left_.reset(openForWriting(leftPath_));
    if (!left_) {
      o.leftNotCreated = true;
      return false;
    }
    stride_ = stereo ? 2 : 1;
    return true;
  }
  // Interleaved frames of 1 or 2 channels, as opened.
  bool write(const std::int16_t* samples, std::size_t frames) {
    if (!writeSamples(left_.get(), samples, frames, stride_, bytes_)) return false;
    return stride_ == 1 || writeSamples(right_.get(), samples + 1, frames, stride_, bytes_);
  }
  // Buffered data reaches the files only here (after every block, so a
  // reader can start on them); a full disk shows up now.
  bool flush() {
    bool ok = std::fflush(left_.get()) == 0;
    if (right_) ok = std::fflush(right_.get()) == 0 && ok;
    return ok;
  }
  void remove() {
    left_.reset();
    right_.reset();
    std::error_code ec;
    std::filesystem::remove(leftPath_, ec);
    std::filesystem::remove(rightPath_, ec);
  }

 private:
  // Never through a planted link, never held by a planted FIFO.
  static std::FILE* openForWriting(const std::string& path) {
    const int fd = openRegular(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f && fd >= 0) ::close(fd);
    return f;
  }
  const std::string leftPath_ = proto::exchangePath(proto::kFileLeft);
  const std::string rightPath_ = proto::exchangePath(proto::kFileRight);
  File left_, right_;
  std::size_t stride_ = 1;
  std::vector<unsigned char> bytes_;
};


// The canonical split: the file's own 16-bit frames, first channel to
// FLeft.dat and second to FRight.dat.
ChannelFilesOutcome splitCanonical(const std::string& wavPath, const WavInfo& info, PrepareControl& control) {
  ChannelFilesOutcome o;
  const bool stereo = info.Channels == 2;
  ChannelFiles files;
  if (!files.open(stereo, o)) return o;
  const sf::FileNo wav = sf::open_wav(wavPath);
  if (wav < 0) return o;
  WavCloser closeWav{wav};

  const std::int64_t total = info.FrameCount;
  if (total == 0) return o;

  SampleBlock block;
  block.channels = info.Channels;
  block.samples.reserve(static_cast<std::size_t>(kSplitBlockFrames) * static_cast<std::size_t>(info.Channels));
  for (std::int64_t first = 1; first <= total; first += kSplitBlockFrames) {
    if (control.cancel) {
      files.remove();
      o.cancelled = true;
      return o;
    }
    const std::int64_t last = std::min<std::int64_t>(first + kSplitBlockFrames - 1, total);
    ReadFrameRange(wav, block, info.DataStart, info.Channels, info.BitsPerSample, first, last);
    if (!files.write(block.samples.data(), block.frames()) || !files.flush()) return o;
    control.framesWritten = last;
    control.permille = static_cast<int>(last * 1000 / total);
  }
  o.frames = total;
  o.ok = files.flush();
  return o;
}

// Decoded, folded, resampled and dithered block by block into the files.
ChannelFilesOutcome convertInto(const std::string& path, const SourcePlan& plan, PrepareControl& control) {
  ChannelFilesOutcome o;
  SF_INFO info{};
  media::SndFile in = media::openAudio(path, info, o.why);
  if (!in) return o;
  ChannelFiles files;
  if (!files.open(plan.channels == 2, o)) return o;
  // Samples already on the 16-bit grid, at the same rate and layout, keep their values.
  const bool exact = plan.sourceBits >= 8 && plan.sourceBits <= 16 && plan.sourceRate == plan.rate &&
                     plan.sourceChannels == plan.channels;
  media::Converter conv(info.samplerate, info.channels, plan.rate, !exact);
  std::vector<float> block(static_cast<std::size_t>(kConvertBlockFrames) * static_cast<std::size_t>(info.channels));
  std::vector<std::int16_t> out;
  std::int64_t read = 0;
  const std::int64_t total = std::max<std::int64_t>(plan.sourceFrames, 1);
  for (;;) {
    if (control.cancel) {
      files.remove();
      o.cancelled = true;
      return o;
    }
    const sf_count_t n = sf_readf_float(in.get(), block.data(), kConvertBlockFrames);
    if (n <= 0) break;
    out.clear();
    conv.push(block.data(), static_cast<std::size_t>(n), out);
    if (!files.write(out.data(), out.size() / static_cast<std::size_t>(plan.channels)) || !files.flush()) return o;
    read += n;
    o.frames += static_cast<std::int64_t>(out.size()) / plan.channels;
    control.framesWritten = o.frames;
    control.permille = static_cast<int>(std::min<std::int64_t>(read * 1000 / total, 1000));
  }
  // A stream that stops well before its stated length is cut short: no
  // half song plays under its name.
  if (read == 0 && plan.sourceFrames == 0) return o;  // nothing to play: "Error to read file"
  if (read == 0 || read + plan.sourceRate < plan.sourceFrames) {
    if (read > 0 || o.why.empty()) o.why = sf_error(in.get()) != 0 ? std::string(sf_strerror(in.get())) : "";
    if (o.why.empty()) o.why = "the file ends after " + std::to_string(read) + " of " +
                               std::to_string(plan.sourceFrames) + " frames (cut short?)";
    files.remove();
    return o;
  }
  out.clear();
  conv.finish(out);
  if (!files.write(out.data(), out.size() / static_cast<std::size_t>(plan.channels))) return o;
  o.frames += static_cast<std::int64_t>(out.size()) / plan.channels;
  o.ok = files.flush();
  return o;
}

}  // namespace

bool DivideCDTrack(SharedSettings& store, const std::string& wavPath, std::int32_t& sourceSampleRate,
                   const BusyHook& busy) {
  const BusyScope busyScope(busy);
  const WavInfo info = wavread(wavPath);
  // Only reachable by a file that changed since the check: copying other
  // layouts as 16-bit frames would produce noise.
  if (info.BitsPerSample != 16 || info.Channels < 1 || info.Channels > 2) return false;

  store.writeInt(keys::Fs, info.SampleRate);
  store.writeInt(keys::Ch, info.Channels);
  store.writeInt(keys::Bt, info.BitsPerSample);
  sourceSampleRate = info.SampleRate;

  PrepareControl control;
  const ChannelFilesOutcome o = splitCanonical(wavPath, info, control);
  if (o.leftNotCreated) report("-1");
  return o.ok;
}

void ReportRefusedSource(const SourcePlan& plan) {
  report(kWrongFormatTitle, std::string(kBadBits) + "\n" + decoderLine(plan), BoxIcon::Exclamation);
}

void PublishPlan(SharedSettings& store, const SourcePlan& plan, std::int32_t& sourceSampleRate) {
  store.writeInt(keys::Fs, plan.rate);
  store.writeInt(keys::Ch, plan.channels);
  store.writeInt(keys::Bt, 16);
  sourceSampleRate = plan.rate;
}

ChannelFilesOutcome WriteChannelFiles(const std::string& path, const SourcePlan& plan, PrepareControl& control) {
  if (plan.canonical) {
    const WavInfo info = wavread(path);
    // The file changed since the plan: copying another layout would be noise.
    if (info.BitsPerSample != 16 || info.Channels != plan.channels) return {};
    return splitCanonical(path, info, control);
  }
  try {
    return convertInto(path, plan, control);
  } catch (const std::exception& e) {
    ChannelFilesOutcome o;
    o.why = e.what();
    return o;
  }
}

void ReportChannelFiles(const ChannelFilesOutcome& o) {
  if (o.leftNotCreated) report("-1");
  if (o.ok || o.cancelled) return;
  if (!o.why.empty()) {
    SourcePlan refused;
    refused.why = o.why;
    ReportRefusedSource(refused);
    return;
  }
  report("Error to read file");
}

PrepareResult ChangeFormatFileCore(SharedSettings& store, const std::string& sourcePath,
                                   std::int32_t& sourceSampleRate, const BusyHook& busy) {
  PrepareResult result;
  const SourcePlan plan = PlanSource(sourcePath);
  if (!plan.accepted) {
    ReportRefusedSource(plan);
    return result;
  }
  result.accepted = true;
  {
    const BusyScope busyScope(busy);
    PublishPlan(store, plan, sourceSampleRate);
    PrepareControl control;
    const ChannelFilesOutcome o = WriteChannelFiles(sourcePath, plan, control);
    ReportChannelFiles(o);
    result.split = o.ok;
  }
  store.write(keys::Status, proto::kStatusWav);
  return result;
}

}  // namespace orbi
