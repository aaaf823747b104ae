/*
 * Reads 16-bit sample blocks from WAV or raw .dat files through the sf primitives, with 1-based
 * frame numbers and 1-based byte positions (hence the "- 1" in each seek). ReadFrameRange fills a
 * range the caller bounds; ReadSlice trims its block to what the file still holds; DescribeSource
 * supplies the channels, bits, frame count and data start both need. Samples a short read or
 * failed seek leaves are set to 0, never kept from an earlier block.
 */
#include "common/media/loading.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "common/media/wavread.h"

namespace orbi {
namespace {

// Nearest integer of num / den (den > 0), halves to the even neighbour.
std::int64_t roundDiv(std::int64_t num, std::int64_t den) {
  // Integer division truncates toward zero, so a negative remainder is moved into 0..den-1 first:
  // 7/2 gives q 3, r 1, a half with odd q, so 4; -3/2 gives q -2, r 1, a half with even q, so -2.
  std::int64_t q = num / den;
  std::int64_t r = num % den;
  if (r < 0) {
    r += den;
    --q;
  }
  if (2 * r > den || (2 * r == den && (q % 2 != 0))) ++q;
  return q;
}

// Fills the block from the current position; what the file cannot supply
// stays silent rather than keeping stale samples.
void fillFromFile(sf::FileNo f, SampleBlock& block) {
  const std::size_t got = sf::readSamples(f, block.samples.data(), block.samples.size());
  // Everything from got to the end of the block is zeroed.
  std::fill(block.samples.begin() + static_cast<std::ptrdiff_t>(got), block.samples.end(), std::int16_t{0});
}

}  // namespace

void ReadFrameRange(sf::FileNo f, SampleBlock& block, std::int32_t dataStart, int channels, int bits,
                    std::int64_t first, std::int64_t last) {
  block.channels = channels > 0 ? channels : 1;
  // last before first gives an empty block.
  block.resizeFrames(last >= first ? static_cast<std::size_t>(last - first + 1) : 0);
  // Stereo 16-bit is 4 bytes a frame: frame 3 with dataStart 45 seeks to offset 44 + 8 = 52.
  const std::int64_t bytesPerFrame = static_cast<std::int64_t>(channels) * bits / 8;
  if (sf::fseek(f, dataStart - 1 + bytesPerFrame * (first - 1), "SEEK_SET") != 0) {
    std::fill(block.samples.begin(), block.samples.end(), std::int16_t{0});
    return;
  }
  fillFromFile(f, block);
}

std::int64_t ReadSlice(sf::FileNo f, SampleBlock& block, std::int32_t dataStart, std::int64_t first) {
  if (block.channels < 1) block.channels = 1;
  const std::int64_t bytesPerFrame = 2 * static_cast<std::int64_t>(block.channels);
  const std::int64_t length = std::max<std::int64_t>(sf::flength(f), 0);
  // first is kept within 1..length (the file's byte length), and at least 1 when the file is
  // empty.
  first = std::max<std::int64_t>(std::min(std::max<std::int64_t>(first, 1), length), 1);
  const std::int64_t position = dataStart + bytesPerFrame * (first - 1);
  sf::fseek(f, position - 1, "SEEK_SET");
  auto n = static_cast<std::int64_t>(block.frames());
  // With length 1000, stereo, first 240, position is 957; a 20-frame block would need bytes up to
  // 1036, so n = roundDiv(44, 4) = 11. Forty-two bytes left would give 10.5, rounded to 10.
  if (position + bytesPerFrame * n - 1 > length) {
    n = roundDiv(length - position + 1, bytesPerFrame);
    if (n <= 0) {
      block.resizeFrames(1);
      return 0;
    }
    block.resizeFrames(static_cast<std::size_t>(n));
  }
  fillFromFile(f, block);
  return n;
}

SourceDescription DescribeSource(std::string_view path, int channels, int bits) {
  SourceDescription d;
  // A path shorter than three characters has no ending to test, so ok stays false.
  if (path.size() < 3) return d;
  std::string ending(path.substr(path.size() - 3));
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ending == "wav") {
    WavInfo info = wavread(path);
    // A DataStart below 1 means wavread never reached the data chunk.
    if (info.DataStart < 1) return d;
    d.ok = true;
    d.channels = info.Channels;
    d.bits = info.BitsPerSample;
    d.frameCount = info.FrameCount;
    d.dataStart = info.DataStart;
  } else if (ending == "dat") {
    const std::int64_t bytesPerFrame = static_cast<std::int64_t>(channels) * bits / 8;
    if (bytesPerFrame <= 0) return d;
    sf::FileNo f = sf::open_dat(path);
    if (f < 0) return d;
    const std::int64_t length = sf::flength(f);
    sf::fclose(f);
    // 1000000 bytes of 16-bit stereo are 250000 frames; a negative length counts as 0.
    std::int64_t frames = roundDiv(std::max<std::int64_t>(length, 0), bytesPerFrame);
    d.ok = true;
    d.channels = channels;
    d.bits = bits;
    d.frameCount = frames == 0 ? 50000 : frames;
    d.dataStart = 1;
  }
  return d;
}

}  // namespace orbi
