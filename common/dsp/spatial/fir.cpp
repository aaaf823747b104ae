/*
 * Holds the two builds of the binaural FIR loops, each a `run` through one filter and a `run2`
 * through two filters mixed per output, and `firKernels()` picks one build on its first call and
 * returns it from then on. Both builds compute four outputs per pass and finish any remainder one
 * output at a time. The AVX2 build is compiled only where ORBI_FIR_WIDE is defined, so other
 * targets always get the baseline.
 */
#include "common/dsp/spatial/fir.h"

#include <cstdlib>
#include <cstring>

#include "common/dsp/spatial/kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Defined only for x86-64 with a GCC-compatible compiler; without it the AVX2 functions and kWide
// are not compiled at all.
#define ORBI_FIR_WIDE 1
#endif

namespace orbi::spatial {

namespace {

// Four outputs at a time: independent sums keep the adders busy instead of
// each waiting for the one before.
void runBase(const float* h, const float* line, std::size_t taps, float* acc, std::size_t n) {
  std::size_t i = 0;
  // The filter is stepped four taps at a time, so `taps` must be a multiple of 4 here (fir.h asks
  // for 8); the last `n % 4` outputs fall to the plain `dot` loop below.
  for (; i + 4 <= n; i += 4) {
    Vec4 s[4] = {};
    for (std::size_t k = 0; k < taps; k += 4) {
      const Vec4 c = load4(h + k);
      // Output i + j reads line[i + j + k] onward, so `line` must hold at least n - 1 + taps
      // samples.
      for (int j = 0; j < 4; ++j) s[j] += c * load4(line + i + static_cast<std::size_t>(j) + k);
    }
    for (int j = 0; j < 4; ++j) acc[i + static_cast<std::size_t>(j)] += sum4(s[j]);
  }
  for (; i < n; ++i) acc[i] += dot(h, line + i, taps);
}

void run2Base(const float* from, const float* to, const float* line, std::size_t taps, const float* t, float* acc,
              std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Vec4 sa[4] = {}, sb[4] = {};
    for (std::size_t k = 0; k < taps; k += 4) {
      const Vec4 ca = load4(from + k), cb = load4(to + k);
      for (int j = 0; j < 4; ++j) {
        const Vec4 x = load4(line + i + static_cast<std::size_t>(j) + k);
        sa[j] += ca * x;
        sb[j] += cb * x;
      }
    }
    for (int j = 0; j < 4; ++j) {
      const float a = sum4(sa[j]), b = sum4(sb[j]);
      // Both filters run over the same samples and only their results are blended: with a = 1, b =
      // 3 and t = 0.25 the output gains 1.5.
      acc[i + static_cast<std::size_t>(j)] += a + t[i + static_cast<std::size_t>(j)] * (b - a);
    }
  }
  for (; i < n; ++i) {
    float a, b;
    dot2(from, to, line + i, taps, a, b);
    acc[i] += a + t[i] * (b - a);
  }
}

constexpr FirKernels kBase{"baseline", runBase, run2Base};

#ifdef ORBI_FIR_WIDE
// Only these functions carry AVX2: nothing inline from a header does.
#define ORBI_WIDE __attribute__((target("avx2,fma")))

// Folds eight lanes: the high 128-bit half is added to the low half, then lanes 2 and 3 onto 0 and
// 1, then lane 1 onto lane 0.
ORBI_WIDE inline float sum8(__m256 v) {
  const __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 h = _mm_add_ps(s, _mm_movehl_ps(s, s));
  return _mm_cvtss_f32(_mm_add_ss(h, _mm_shuffle_ps(h, h, 1)));
}

ORBI_WIDE void runWide(const float* h, const float* line, std::size_t taps, float* acc, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
    // Eight taps per step, so a `taps` value that is not a multiple of 8 would read past the end
    // of the filter.
    for (std::size_t k = 0; k < taps; k += 8) {
      const __m256 c = _mm256_loadu_ps(h + k);
      const float* x = line + i + k;
      s0 = _mm256_fmadd_ps(c, _mm256_loadu_ps(x), s0);
      // One filter load serves four outputs; the unaligned loads at offsets 1 to 3 are the line
      // shifted by one sample per output.
      s1 = _mm256_fmadd_ps(c, _mm256_loadu_ps(x + 1), s1);
      s2 = _mm256_fmadd_ps(c, _mm256_loadu_ps(x + 2), s2);
      s3 = _mm256_fmadd_ps(c, _mm256_loadu_ps(x + 3), s3);
    }
    acc[i] += sum8(s0);
    acc[i + 1] += sum8(s1);
    acc[i + 2] += sum8(s2);
    acc[i + 3] += sum8(s3);
  }
  for (; i < n; ++i) {
    __m256 s0 = _mm256_setzero_ps();
    for (std::size_t k = 0; k < taps; k += 8) s0 = _mm256_fmadd_ps(_mm256_loadu_ps(h + k), _mm256_loadu_ps(line + i + k), s0);
    acc[i] += sum8(s0);
  }
}

ORBI_WIDE void run2Wide(const float* from, const float* to, const float* line, std::size_t taps, const float* t,
                        float* acc, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    for (std::size_t k = 0; k < taps; k += 8) {
      const __m256 ca = _mm256_loadu_ps(from + k), cb = _mm256_loadu_ps(to + k);
      const float* x = line + i + k;
      const __m256 x0 = _mm256_loadu_ps(x), x1 = _mm256_loadu_ps(x + 1), x2 = _mm256_loadu_ps(x + 2),
                   x3 = _mm256_loadu_ps(x + 3);
      a0 = _mm256_fmadd_ps(ca, x0, a0);
      b0 = _mm256_fmadd_ps(cb, x0, b0);
      a1 = _mm256_fmadd_ps(ca, x1, a1);
      b1 = _mm256_fmadd_ps(cb, x1, b1);
      a2 = _mm256_fmadd_ps(ca, x2, a2);
      b2 = _mm256_fmadd_ps(cb, x2, b2);
      a3 = _mm256_fmadd_ps(ca, x3, a3);
      b3 = _mm256_fmadd_ps(cb, x3, b3);
    }
    const __m256 as[4] = {a0, a1, a2, a3}, bs[4] = {b0, b1, b2, b3};
    for (std::size_t j = 0; j < 4; ++j) {
      const float a = sum8(as[j]), b = sum8(bs[j]);
      acc[i + j] += a + t[i + j] * (b - a);
    }
  }
  for (; i < n; ++i) {
    __m256 sa = _mm256_setzero_ps(), sb = _mm256_setzero_ps();
    for (std::size_t k = 0; k < taps; k += 8) {
      const __m256 x = _mm256_loadu_ps(line + i + k);
      sa = _mm256_fmadd_ps(_mm256_loadu_ps(from + k), x, sa);
      sb = _mm256_fmadd_ps(_mm256_loadu_ps(to + k), x, sb);
    }
    const float a = sum8(sa), b = sum8(sb);
    acc[i] += a + t[i] * (b - a);
  }
}

constexpr FirKernels kWide{"avx2", runWide, run2Wide};
#endif

}  // namespace

const FirKernels& firKernels() {
  // The function-local static is set once, on the first call, so ORBI_DSP_WIDE is read only then;
  // changing it later has no effect.
  static const FirKernels& chosen = []() -> const FirKernels& {
#ifdef ORBI_FIR_WIDE
    const char* wide = std::getenv("ORBI_DSP_WIDE");
    // Prepares the CPU feature data so the checks below also hold if this runs before static
    // constructors.
    __builtin_cpu_init();
    // Only the exact value "0" keeps the baseline; if it is unset or holds anything else, AVX2 is
    // chosen whenever the CPU reports both avx2 and fma.
    if (!(wide && std::strcmp(wide, "0") == 0) && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
      return kWide;
#endif
    return kBase;
  }();
  return chosen;
}

}  // namespace orbi::spatial
