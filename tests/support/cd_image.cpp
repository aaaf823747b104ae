/*
 * Builds audio CD images for tests and measures tones read back. writeCdImage writes each track's
 * sine, sampled by cdImageToneSample, as 16-bit little-endian stereo into one .bin, and a CUE
 * sheet indexing each track at its starting sector; leftFrequencyHz estimates a left channel's
 * frequency from rising zero crossings, so a test can compare decoded audio with the tone written.
 */
#include "tests/support/cd_image.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace orbi::test {

std::int16_t cdImageToneSample(double frequencyHz, std::int64_t frame) {
  // The rate is fixed at 44100 Hz, and 16383 is half of full scale.
  const double phase = 2.0 * std::numbers::pi * frequencyHz * static_cast<double>(frame) / 44100.0;
  return static_cast<std::int16_t>(std::lround(16383.0 * std::sin(phase)));
}

std::string writeCdImage(const std::string& folder, const std::string& name, const std::vector<CdImageTrack>& tracks) {
  const std::string bin = folder + "/" + name + ".bin";
  const std::string cue = folder + "/" + name + ".cue";
  std::ofstream data(bin, std::ios::binary | std::ios::trunc);
  std::ofstream sheet(cue, std::ios::trunc);
  sheet << "FILE \"" << name << ".bin\" BINARY\n";
  long sector = 0;
  int number = 1;
  std::vector<char> bytes;
  for (const CdImageTrack& t : tracks) {
    char line[96];
    // CUE times are minutes:seconds:frames at 75 frames per second, so sector 4500 prints as
    // 01:00:00.
    std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02ld:%02ld:%02ld\n", number++, sector / 75 / 60,
                  sector / 75 % 60, sector % 75);
    sheet << line;
    const long sectors = std::lround(t.seconds * 75.0);
    // 588 stereo frames of 4 bytes fill one 2352-byte sector.
    const std::size_t frames = static_cast<std::size_t>(sectors) * 588;
    bytes.resize(frames * 4);
    for (std::size_t f = 0; f < frames; ++f) {
      // f restarts at 0 for each track, so each track begins at phase 0; both channels carry the
      // same sample, low byte first.
      const auto u = static_cast<std::uint16_t>(cdImageToneSample(t.frequencyHz, static_cast<std::int64_t>(f)));
      for (int ch = 0; ch < 2; ++ch) {
        bytes[4 * f + 2 * ch] = static_cast<char>(u & 0xff);
        bytes[4 * f + 2 * ch + 1] = static_cast<char>(u >> 8);
      }
    }
    data.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    sector += sectors;
  }
  // Write failures on either stream are checked once, after all tracks.
  if (!data || !sheet) throw std::runtime_error("cannot write the CD image " + cue);
  return cue;
}

double leftFrequencyHz(const std::vector<std::int16_t>& stereo, std::size_t first, std::size_t count) {
  // Needs two frames and the whole range inside the vector, which holds two samples per frame.
  if (count < 2 || (first + count) * 2 > stereo.size()) return 0.0;
  std::size_t rises = 0;
  std::size_t firstRise = 0;
  std::size_t lastRise = 0;
  for (std::size_t f = first + 1; f < first + count; ++f) {
    if (stereo[2 * (f - 1)] < 0 && stereo[2 * f] >= 0) {
      if (rises == 0) firstRise = f;
      lastRise = f;
      ++rises;
    }
  }
  if (rises < 2) return 0.0;
  // rises - 1 whole periods lie between the first and last rise: a 441 Hz tone rises every 100
  // frames, so 10 rises span 900 frames and give 9 * 44100 / 900 = 441.
  return static_cast<double>(rises - 1) * 44100.0 / static_cast<double>(lastRise - firstRise);
}

}  // namespace orbi::test
