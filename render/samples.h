// orbisonic-render's sample conversions, the hot loops around the chain:
// doubles to 16/24-bit output as Tempowarp converts to 16 bits (one lane per
// channel, then interleaved), and 16-bit stereo input to one channel's
// doubles as libsndfile would. Pure; any thread.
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

// toInt over z[0..count) into a lane of its own, out[i], shifted left by
// `shift` bits: the same values as pack, eight or four at a time with SSE2
// (the values are clamped first, so the saturating narrowing changes none).
template <class T>
void packLane(const double* z, std::size_t count, double scale, double lo, double hi, int shift, T* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d s = _mm_set1_pd(scale), k = _mm_set1_pd(6755399441055744.0);
  const __m128d vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi);
  // Four doubles to four 32-bit integers.
  const auto four = [&](const double* p) {
    const __m128d a = _mm_min_pd(_mm_max_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(p), s), k), k), vlo), vhi);
    const __m128d b =
        _mm_min_pd(_mm_max_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(p + 2), s), k), k), vlo), vhi);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
  };
  if constexpr (sizeof(T) == 2) {
    for (; i + 8 <= count; i += 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(four(z + i), four(z + i + 4)));
  } else {
    const __m128i sh = _mm_cvtsi32_si128(shift);
    for (; i + 4 <= count; i += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sll_epi32(four(z + i), sh));
  }
#endif
  for (; i < count; ++i) out[i] = static_cast<T>(static_cast<std::uint32_t>(toInt(z[i], scale, lo, hi)) << shift);
}

// Two lanes of `count` samples into interleaved frames out[2i], out[2i + 1].
template <class T>
void interleave(const T* a, const T* b, std::size_t count, T* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  constexpr std::size_t kStep = 16 / sizeof(T);
  for (; i + kStep <= count; i += kStep) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i lo, hi;
    if constexpr (sizeof(T) == 2) {
      lo = _mm_unpacklo_epi16(x, y);
      hi = _mm_unpackhi_epi16(x, y);
    } else {
      lo = _mm_unpacklo_epi32(x, y);
      hi = _mm_unpackhi_epi32(x, y);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + kStep), hi);
  }
#endif
  for (; i < count; ++i) {
    out[2 * i] = a[i];
    out[2 * i + 1] = b[i];
  }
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
