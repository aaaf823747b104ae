// The conversion of any decoded audio to what the channel files hold:
// more than two channels folded to stereo (ITU downmix: centre and
// surrounds at -3 dB, LFE left out), resampled with libsoxr (high quality)
// and reduced to 16 bits with TPDF dither from a fixed seed, so the same
// input always gives the same samples. Streaming: it keeps a block, never
// the file. One converter per stream; any one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orbi::media {

// The rate every converted source is brought to.
inline constexpr int kConvertedRate = 44100;

// The weight of each input channel in the left and right output, by the
// usual channel order for that count (WAV/FLAC: L R C LFE Ls Rs ...).
struct DownmixRow {
  float left = 0, right = 0;
};
std::vector<DownmixRow> downmixRows(int channels);

class Converter {
 public:
  // dither false: samples already on the 16-bit grid keep their value.
  Converter(int inRate, int inChannels, int outRate, bool dither);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  int outChannels() const { return outChannels_; }
  // Takes `frames` interleaved frames of inChannels floats (full scale 1.0)
  // and appends interleaved 16-bit frames of outChannels() to out.
  void push(const float* in, std::size_t frames, std::vector<std::int16_t>& out);
  // The resampler's tail; call once after the last push.
  void finish(std::vector<std::int16_t>& out);

 private:
  void quantize(const float* in, std::size_t samples, std::vector<std::int16_t>& out);
  void resample(const float* in, std::size_t frames, std::vector<std::int16_t>& out);

  int inChannels_, outChannels_;
  bool dither_;
  std::uint64_t seed_;
  std::vector<DownmixRow> rows_;
  std::vector<float> folded_, resampled_;
  struct Soxr;
  std::unique_ptr<Soxr> soxr_;  // null when the rates agree
};

}  // namespace orbi::media
