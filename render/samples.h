// orbisonic-render's sample conversions, the hot loops around the chain:
// doubles to 16/24-bit output as Tempowarp converts to 16 bits, and 16-bit
// stereo input to one channel's doubles as libsndfile would. Pure; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orbi::render {

// Tempowarp's conversion: times scale, rounded half to even without a
// library call (the same fast path as its toSample), clamped to lo..hi.
inline std::int32_t toInt(double z, double scale, double lo, double hi) {
  constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52
  const double r = (z * scale + kRound) - kRound;
  return static_cast<std::int32_t>(std::clamp(r, lo, hi));
}

// toInt over z[0..count) into out[i * stride], shifted left by `shift` bits,
// two samples at a time with the same operations in SSE2.
template <class T>
void pack(const double* z, std::size_t count, double scale, double lo, double hi, int shift, T* out,
          std::size_t stride) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d s = _mm_set1_pd(scale), k = _mm_set1_pd(6755399441055744.0);
  const __m128d vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi);
  for (; i + 2 <= count; i += 2) {
    __m128d v = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(z + i), s), k), k);
    v = _mm_min_pd(_mm_max_pd(v, vlo), vhi);
    const __m128i q = _mm_cvttpd_epi32(v);
    out[i * stride] = static_cast<T>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(q)) << shift);
    out[(i + 1) * stride] =
        static_cast<T>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(q, 4))) << shift);
  }
#endif
  for (; i < count; ++i)
    out[i * stride] = static_cast<T>(static_cast<std::uint32_t>(toInt(z[i], scale, lo, hi)) << shift);
}

// Channel c of `count` interleaved stereo 16-bit frames as doubles, x / 32768
// (exact, as libsndfile converts); four frames at a time with SSE2.
inline void unpackStereo(const short* src, std::size_t c, std::size_t count, double* dst) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d s = _mm_set1_pd(1.0 / 32768.0);
  for (; i + 4 <= count; i += 4) {
    const __m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    // Each 32-bit lane holds a frame, channel 0 in its low half.
    const __m128i v = c == 0 ? _mm_srai_epi32(_mm_slli_epi32(frames, 16), 16) : _mm_srai_epi32(frames, 16);
    _mm_storeu_pd(dst + i, _mm_mul_pd(_mm_cvtepi32_pd(v), s));
    _mm_storeu_pd(dst + i + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), s));
  }
#endif
  for (; i < count; ++i) dst[i] = src[2 * i + c] * (1.0 / 32768.0);
}

}  // namespace orbi::render
