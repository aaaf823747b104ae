#include "common/media/convert.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orbi::media {
namespace {

constexpr float kMinus3dB = 0.70710678f;
// Any fixed value: the dither's sequence must not vary between runs.
constexpr std::uint64_t kDitherSeed = 0x9E3779B97F4A7C15ull;

// xorshift64*: cheap, and the same sequence on every platform.
inline std::uint32_t nextRandom(std::uint64_t& s) {
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return static_cast<std::uint32_t>((s * 0x2545F4914F6CDD1Dull) >> 32);
}

}  // namespace

std::vector<DownmixRow> downmixRows(int channels) {
  const float h = kMinus3dB;
  switch (channels) {
    case 1: return {{1, 0}};
    case 2: return {{1, 0}, {0, 1}};
    case 3: return {{1, 0}, {0, 1}, {h, h}};                             // L R C
    case 4: return {{1, 0}, {0, 1}, {h, 0}, {0, h}};                     // L R Ls Rs
    case 5: return {{1, 0}, {0, 1}, {h, h}, {h, 0}, {0, h}};             // L R C Ls Rs
    case 6: return {{1, 0}, {0, 1}, {h, h}, {0, 0}, {h, 0}, {0, h}};     // 5.1
    case 7: return {{1, 0}, {0, 1}, {h, h}, {0, 0}, {0.5f, 0.5f}, {h, 0}, {0, h}};  // 6.1
    case 8: return {{1, 0}, {0, 1}, {h, h}, {0, 0}, {h, 0}, {0, h}, {h, 0}, {0, h}};  // 7.1
    default: break;
  }
  // No standard layout: alternate sides, at a weight that cannot clip.
  std::vector<DownmixRow> rows(static_cast<std::size_t>(channels));
  const float w = 2.0f / static_cast<float>(channels);
  for (int c = 0; c < channels; ++c) rows[static_cast<std::size_t>(c)] = c % 2 ? DownmixRow{0, w} : DownmixRow{w, 0};
  return rows;
}

struct Converter::Soxr {
  soxr_t s = nullptr;
  ~Soxr() { soxr_delete(s); }
};

Converter::Converter(int inRate, int inChannels, int outRate, bool dither)
    : inChannels_(inChannels), outChannels_(inChannels > 2 ? 2 : inChannels), dither_(dither), seed_(kDitherSeed) {
  if (inChannels > 2) rows_ = downmixRows(inChannels);
  if (inRate != outRate) {
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the preparing worker is already off the window's thread.
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    soxr_ = std::make_unique<Soxr>();
    soxr_->s = soxr_create(inRate, outRate, static_cast<unsigned>(outChannels_), &err, &io, &q, &rt);
    if (err) throw std::runtime_error(std::string("resampler: ") + err);
  }
}

Converter::~Converter() = default;

void Converter::quantize(const float* in, std::size_t samples, std::vector<std::int16_t>& out) {
  const std::size_t at = out.size();
  out.resize(at + samples);
  std::int16_t* o = out.data() + at;
  for (std::size_t i = 0; i < samples; ++i) {
    float v = in[i] * 32768.0f;
    if (dither_) {
      // Two uniform values in [0, 1) LSB: their difference is triangular over ±1 LSB.
      v += static_cast<float>(static_cast<double>(nextRandom(seed_)) * 0x1p-32 -
                              static_cast<double>(nextRandom(seed_)) * 0x1p-32);
    }
    // A NaN in a float file would be undefined as an integer: silence.
    const float r = std::isnan(v) ? 0.0f : std::nearbyint(v);
    o[i] = static_cast<std::int16_t>(std::clamp(r, -32768.0f, 32767.0f));
  }
}

void Converter::resample(const float* in, std::size_t frames, std::vector<std::int16_t>& out) {
  const auto ch = static_cast<std::size_t>(outChannels_);
  for (;;) {
    // Enough room for the input at up to about 16 times the rate, or the tail.
    const std::size_t room = std::max<std::size_t>(frames * 16 + 64, 4096);
    resampled_.resize(room * ch);
    std::size_t used = 0, made = 0;
    soxr_process(soxr_->s, in, in ? frames : 0, &used, resampled_.data(), room, &made);
    quantize(resampled_.data(), made * ch, out);
    if (in) {
      in += used * ch;
      frames -= used;
      if (frames == 0) return;
    } else if (made < room) {
      return;  // the tail is out
    }
  }
}

void Converter::push(const float* in, std::size_t frames, std::vector<std::int16_t>& out) {
  const float* data = in;
  if (!rows_.empty()) {
    folded_.resize(frames * 2);
    const auto ch = static_cast<std::size_t>(inChannels_);
    for (std::size_t f = 0; f < frames; ++f) {
      float l = 0, r = 0;
      const float* frame = in + f * ch;
      for (std::size_t c = 0; c < ch; ++c) {
        l += frame[c] * rows_[c].left;
        r += frame[c] * rows_[c].right;
      }
      folded_[2 * f] = l;
      folded_[2 * f + 1] = r;
    }
    data = folded_.data();
  }
  if (soxr_) resample(data, frames, out);
  else quantize(data, frames * static_cast<std::size_t>(outChannels_), out);
}

void Converter::finish(std::vector<std::int16_t>& out) {
  if (soxr_) resample(nullptr, 0, out);
}

}  // namespace orbi::media
