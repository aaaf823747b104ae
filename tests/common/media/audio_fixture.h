// Audio files made at test time with libsndfile, and what a tone in 16-bit
// samples measures: its frequency (zero crossings) and level (RMS).
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace orbi::test::audio {

// A tone of `hz` at `dbfs` (peak) for `seconds` into the channels listed in
// toneChannels (the others silent). False when libsndfile cannot write it.
inline bool writeTone(const std::string& path, int format, int rate, int channels, double seconds, double hz,
                      double dbfs, std::vector<int> toneChannels = {}) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  if (toneChannels.empty())
    for (int c = 0; c < channels; ++c) toneChannels.push_back(c);
  const double amp = std::pow(10.0, dbfs / 20.0);
  const auto frames = static_cast<std::int64_t>(seconds * rate);
  std::vector<float> block(static_cast<std::size_t>(4096 * channels));
  for (std::int64_t at = 0; at < frames; at += 4096) {
    const std::int64_t n = std::min<std::int64_t>(4096, frames - at);
    std::fill(block.begin(), block.end(), 0.0f);
    for (std::int64_t i = 0; i < n; ++i) {
      const auto v = static_cast<float>(amp * std::sin(2 * M_PI * hz * double(at + i) / rate));
      for (int c : toneChannels) block[static_cast<std::size_t>(i * channels + c)] = v;
    }
    sf_writef_float(f, block.data(), n);
  }
  return sf_close(f) == 0;
}

struct Tone {
  double hz = 0;
  double dbfs = -200;
};

// The middle of the samples (the ends may hold a codec's or a resampler's
// ramp): rising zero crossings, interpolated, and the RMS as a sine's peak.
inline Tone measure(const std::vector<std::int16_t>& s, int rate) {
  Tone t;
  const std::size_t from = s.size() / 4, to = s.size() * 3 / 4;
  if (to <= from + 2) return t;
  double sum = 0;
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from; i < to; ++i) {
    sum += double(s[i]) * s[i];
    if (s[i] < 0 && s[i + 1] >= 0) {
      const double at = double(i) + double(-s[i]) / double(s[i + 1] - s[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  const double rms = std::sqrt(sum / double(to - from)) / 32768.0;
  t.dbfs = 20 * std::log10(rms * std::sqrt(2.0) + 1e-12);
  if (crossings > 1) t.hz = (crossings - 1) * rate / (last - first);
  return t;
}

// A file of 16-bit little-endian samples (the channel files).
inline std::vector<std::int16_t> readPcm16(const std::string& path) {
  std::vector<std::int16_t> s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    unsigned char b[2];
    while (std::fread(b, 1, 2, f) == 2) s.push_back(static_cast<std::int16_t>(b[0] | (b[1] << 8)));
    std::fclose(f);
  }
  return s;
}

}  // namespace orbi::test::audio
