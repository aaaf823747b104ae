// The per-sample pieces the spatial renderers share: dot products written
// with vector types so they vectorise at -O2, the cubic Lagrange reader of a
// power-of-two delay ring, and a one-pole low-pass. Header-only, no allocation.
#pragma once

#include <cstddef>
#include <cstring>

namespace orbi::spatial {

using Vec4 = float __attribute__((vector_size(16)));

inline Vec4 load4(const float* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline float sum4(Vec4 v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// n a multiple of 8.
inline float dot(const float* a, const float* x, std::size_t n) {
  Vec4 s0{}, s1{};
  for (std::size_t k = 0; k < n; k += 8) {
    s0 += load4(a + k) * load4(x + k);
    s1 += load4(a + k + 4) * load4(x + k + 4);
  }
  return sum4(s0 + s1);
}

// Both filters over the same window in one pass (a filter in transition).
inline void dot2(const float* a, const float* b, const float* x, std::size_t n, float& ya, float& yb) {
  Vec4 sa{}, sb{};
  for (std::size_t k = 0; k < n; k += 4) {
    const Vec4 w = load4(x + k);
    sa += load4(a + k) * w;
    sb += load4(b + k) * w;
  }
  ya = sum4(sa);
  yb = sum4(sb);
}

// A delay ring of Size (a power of two) samples read at a fractional delay
// of at least 1 with third-order Lagrange interpolation.
template <std::size_t Size>
struct DelayRing {
  static_assert((Size & (Size - 1)) == 0);
  float buf[Size] = {};
  std::size_t pos = 0;  // where the newest sample is

  void push(float x) {
    pos = (pos + 1) & (Size - 1);
    buf[pos] = x;
  }
  // A whole number of samples back, 0 <= delay < Size.
  float at(std::size_t delay) const { return buf[(pos - delay) & (Size - 1)]; }
  // delay in samples, 1 <= delay <= Size - 3.
  float read(float delay) const {
    const auto i = static_cast<std::size_t>(delay);
    const float f = delay - static_cast<float>(i);
    const float xm1 = buf[(pos - i + 1) & (Size - 1)];
    const float x0 = buf[(pos - i) & (Size - 1)];
    const float x1 = buf[(pos - i - 1) & (Size - 1)];
    const float x2 = buf[(pos - i - 2) & (Size - 1)];
    const float fm1 = f - 1, fm2 = f - 2, fp1 = f + 1;
    // Products by constants, not divisions: a division takes many cycles.
    constexpr float kSixth = 1.0f / 6;
    const float ffm1 = f * fm1, fp1fm2 = fp1 * fm2;
    return (-kSixth * ffm1 * fm2) * xm1 + (0.5f * fp1fm2 * fm1) * x0 + (-0.5f * fp1fm2 * f) * x1 +
           (kSixth * fp1 * ffm1) * x2;
  }
};

struct OnePole {
  float y = 0;
  float run(float x, float a) { return y += a * (x - y); }
};

}  // namespace orbi::spatial
