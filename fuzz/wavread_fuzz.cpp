// libFuzzer harness for the WAV reader: any bytes as a file, then the
// frames it describes read back the way the channel split reads them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/media/loading.h"
#include "common/report.h"
#include "common/media/samplefile.h"
#include "common/media/wavread.h"

namespace {

class SilentReporter final : public orbi::Reporter {
 public:
  void report(const orbi::Report&) override {}
};

// One temporary file for the whole run; wavread takes a path, and the
// ".wav" keeps open_wav from appending its extension.
const std::string& tempPath() {
  static const std::string path = [] {
    char name[] = "/tmp/wavread_fuzz-XXXXXX.wav";
    int fd = ::mkstemps(name, 4);
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(tempPath().c_str()); });
    return std::string(name);
  }();
  return path;
}

void writeInput(const std::uint8_t* data, std::size_t size) {
  int fd = ::open(tempPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SilentReporter silent;
  orbi::setReporter(&silent);
  writeInput(data, size);

  const orbi::WavInfo info = orbi::wavread(tempPath());
  if (info.DataStart > 0) {
    if (info.DataEnd < info.DataStart - 1 || info.DataEnd > info.FileLength || info.FrameCount < 0)
      std::abort();
    // Read the start and the end of the data as the split would, bounded so
    // a header claiming thousands of channels cannot exhaust memory.
    const std::int64_t perBlock = std::max<std::int64_t>(1, 4096 / info.Channels);
    const orbi::sf::FileNo f = orbi::sf::open_raw(tempPath());
    orbi::SampleBlock block;
    const std::int64_t frames = info.FrameCount;
    if (frames > 0) {
      orbi::ReadFrameRange(f, block, info.DataStart, info.Channels, info.BitsPerSample, 1, std::min(frames, perBlock));
      orbi::ReadFrameRange(f, block, info.DataStart, info.Channels, info.BitsPerSample,
                           std::max<std::int64_t>(1, frames - perBlock + 1), frames);
    }
    block.channels = info.Channels > 2 ? 2 : info.Channels;
    block.resizeFrames(64);
    orbi::ReadSlice(f, block, info.DataStart, frames - 10);
    orbi::sf::fclose(f);
  }
  // File numbers must all be given back.
  if (orbi::sf::openFileCount() != 0) std::abort();
  return 0;
}
