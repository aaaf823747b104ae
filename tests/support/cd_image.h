// Audio CD images for the CD tests: a BIN/CUE pair whose tracks are tones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orbi::test {

struct CdImageTrack {
  double seconds = 1.0;  // rounded to whole sectors (1/75 s)
  double frequencyHz = 440.0;
};

// Writes `name`.bin and `name`.cue into `folder`: one audio track per entry,
// each a stereo sine at half scale starting at phase 0. Returns the .cue
// path.
std::string writeCdImage(const std::string& folder, const std::string& name, const std::vector<CdImageTrack>& tracks);

// The sample of an image track's tone `frame` frames after the track start.
std::int16_t cdImageToneSample(double frequencyHz, std::int64_t frame);

// The frequency of the left channel of interleaved stereo frames
// [first, first + count), from its rising zero crossings.
double leftFrequencyHz(const std::vector<std::int16_t>& stereo, std::size_t first, std::size_t count);

}  // namespace orbi::test
