// Block readers between the sample-file primitives and the two places that
// read samples: the channel split (whole WAV blocks) and the waveform view
// (slices of FOut.dat). Samples are 16-bit little-endian; a stereo block is
// interleaved, first channel first.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/samplefile.h"

namespace orbi {

struct SampleBlock {
  int channels = 1;                   // 1: mono, 2: stereo (interleaved)
  std::vector<std::int16_t> samples;  // frames() * channels
  std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
  void resizeFrames(std::size_t n) { samples.resize(n * static_cast<std::size_t>(channels)); }
};

// Frames first..last (1-based, inclusive) into block (resized). Checks
// nothing: the caller keeps last within the data chunk.
void ReadFrameRange(sf::FileNo f, SampleBlock& block, std::int32_t dataStart, int channels, int bits,
                    std::int64_t first, std::int64_t last);

// Reads as many frames as block holds from frame `first`; shrinks block at
// the end of the file. Returns frames read (0 with a one-frame block when
// nothing is left).
std::int64_t ReadSlice(sf::FileNo f, SampleBlock& block, std::int32_t dataStart, std::int64_t first);

struct SourceDescription {
  bool ok = false;
  int channels = 0;
  int bits = 0;
  std::int64_t frameCount = 0;
  std::int32_t dataStart = 0;
};

// By the path's last three letters: "wav" through wavread, "dat" with the
// given channels and bits (frame count 50000 for an empty file).
SourceDescription DescribeSource(std::string_view path, int channels, int bits);

}  // namespace orbi
