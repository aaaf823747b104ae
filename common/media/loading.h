// Block readers between the sample-file primitives and the two places that
// read samples: the channel split (whole WAV blocks) and the waveform view
// (slices of FOut.dat). Samples are 16-bit little-endian; a stereo block is
// interleaved, first channel first.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/media/samplefile.h"

namespace orbi {

struct SampleBlock {
  int channels = 1;                   // 1: mono, 2: stereo (interleaved)
  std::vector<std::int16_t> samples;  // frames() * channels
  std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
  void resizeFrames(std::size_t n) { samples.resize(n * static_cast<std::size_t>(channels)); }
};

// Frames first..last (1-based, inclusive) of 16-bit data into block, which
// is resized to last - first + 1 frames of `channels` samples. The file is
// positioned at dataStart + (channels * bits / 8) * (first - 1) (1-based
// bytes). Checks nothing: the caller keeps last within the data chunk;
// samples the file cannot supply come back as 0.
void ReadFrameRange(sf::FileNo f, SampleBlock& block, std::int32_t dataStart, int channels, int bits,
                    std::int64_t first, std::int64_t last);

// Reads as many frames as block holds (block.channels of 16-bit samples
// each) from frame `first` (1-based; clamped to 1..file length in bytes) at
// byte dataStart + 2 * channels * (first - 1). When the file is shorter,
// block shrinks to round-half-even(bytes left / frame size) frames (a half
// frame read as 0). Returns frames in block, or 0 with a one-frame block
// when nothing is left.
std::int64_t ReadSlice(sf::FileNo f, SampleBlock& block, std::int32_t dataStart, std::int64_t first);

struct SourceDescription {
  bool ok = false;
  int channels = 0;
  int bits = 0;
  std::int64_t frameCount = 0;
  std::int32_t dataStart = 0;
};

// By the path's last three letters (any letter case): "wav" through wavread
// (ok when the walk reached the data chunk), "dat" with the given channels
// and bits, data start 1 and frame count round(length / frame bytes), or
// 50000 for an empty file (open_dat reports a missing one). Any other
// ending, or channels * bits / 8 of 0, describes nothing (ok false). No file
// stays open.
SourceDescription DescribeSource(std::string_view path, int channels, int bits);

}  // namespace orbi
