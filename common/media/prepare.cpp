#include "common/media/prepare.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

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
constexpr std::string_view kBadRate =
    "The file format does not match system requirements Audio sample Rate must be 22 KHZ or biger ";
constexpr std::string_view kBadChannels =
    "The file format does not match system requirements Audio must be mono or stereo ";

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

}  // namespace

bool DivideCDTrack(SharedSettings& store, const std::string& wavPath, std::int32_t& sourceSampleRate,
                   const BusyHook& busy) {
  const BusyScope busyScope(busy);
  const WavInfo info = wavread(wavPath);
  // Only reachable by a file that changed since the check: copying other
  // layouts as 16-bit frames would produce noise.
  if (info.BitsPerSample != 16 || info.Channels < 1 || info.Channels > 2) return false;
  const bool stereo = info.Channels == 2;

  store.writeInt(keys::Fs, info.SampleRate);
  store.writeInt(keys::Ch, info.Channels);
  store.writeInt(keys::Bt, info.BitsPerSample);
  sourceSampleRate = info.SampleRate;

  const std::string rightPath = proto::exchangePath(proto::kFileRight);
  File right;
  if (stereo) {
    right.reset(::fdopen(proto::openExchangeFile(proto::kFileRight, O_WRONLY | O_CREAT | O_TRUNC), "wb"));
    if (!right) return false;
  } else {
    std::error_code ec;
    std::filesystem::remove(rightPath, ec);
  }
  File left(::fdopen(proto::openExchangeFile(proto::kFileLeft, O_WRONLY | O_CREAT | O_TRUNC), "wb"));
  if (!left) {
    report("-1");
    return false;
  }
  const sf::FileNo wav = sf::open_wav(wavPath);
  if (wav < 0) return false;
  WavCloser closeWav{wav};

  const std::int64_t total = info.FrameCount;
  if (total == 0) return false;

  SampleBlock block;
  block.channels = info.Channels;
  block.samples.reserve(static_cast<std::size_t>(kSplitBlockFrames) * static_cast<std::size_t>(info.Channels));
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<std::size_t>(kSplitBlockFrames) * 2);
  for (std::int64_t first = 1; first <= total; first += kSplitBlockFrames) {
    const std::int64_t last = std::min<std::int64_t>(first + kSplitBlockFrames - 1, total);
    ReadFrameRange(wav, block, info.DataStart, info.Channels, info.BitsPerSample, first, last);
    const std::size_t frames = block.frames();
    const std::size_t stride = static_cast<std::size_t>(info.Channels);
    if (!writeSamples(left.get(), block.samples.data(), frames, stride, bytes)) return false;
    if (stereo && !writeSamples(right.get(), block.samples.data() + 1, frames, stride, bytes)) return false;
  }
  // Buffered data reaches the files only here; a full disk shows up now.
  bool ok = std::fflush(left.get()) == 0;
  if (right) ok = std::fflush(right.get()) == 0 && ok;
  return ok;
}

PrepareResult ChangeFormatFileCore(SharedSettings& store, const std::string& sourcePath,
                                   std::int32_t& sourceSampleRate, const BusyHook& busy) {
  PrepareResult result;
  const WavInfo info = wavread(sourcePath);
  if (info.BitsPerSample != 16) {
    report(kWrongFormatTitle, kBadBits, BoxIcon::Exclamation);
    return result;
  }
  if (info.SampleRate != 22050 && info.SampleRate != 44100) {
    report(kWrongFormatTitle, kBadRate, BoxIcon::Exclamation);
    return result;
  }
  if (info.Channels > 2) {
    report(kWrongFormatTitle, kBadChannels, BoxIcon::Exclamation);
    return result;
  }
  result.accepted = true;
  {
    const BusyScope busyScope(busy);
    result.split = DivideCDTrack(store, sourcePath, sourceSampleRate);
    if (!result.split) report("Error to read file");
  }
  store.write(keys::Status, proto::kStatusWav);
  return result;
}

}  // namespace orbi
