// The wide kernels: four doubles per instruction. Only the functions marked
// ORBI_WIDE use AVX2, so nothing else in this file (nor any inline function
// from a header) can carry it onto a CPU without. No FMA: a fused
// multiply-add rounds once where the baseline rounds twice.
#include "common/dsp/wsola_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#define ORBI_WIDE __attribute__((target("avx2")))

namespace orbi::wsola {

namespace {

// As in the baseline: keeps the optimiser from carrying loads across
// iterations.
inline const double* Opaque(const double* p) {
  asm("" : "+r"(p));
  return p;
}

// r[k0 + j] = sum over i < m of x[i] * y[k0 + j + i], j < 4 * NV: each lane
// one lag, its products added in order of i, as in the baseline. With
// kFirst the pass also adds x[i], y[i], x[i]^2 and y[i]^2 into the lanes of
// moments, in order.
template <int NV, bool kFirst>
ORBI_WIDE inline void CrossPass(const double* __restrict x, const double* __restrict yk, int m,
                                double* __restrict r, __m256d& moments) {
  static_assert(NV == 3 || NV == 4);
  __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  for (int i = 0; i < m; ++i) {
    const __m256d xv = _mm256_broadcast_sd(x + i);
    const double* p = Opaque(yk + i);
    a0 = _mm256_add_pd(a0, _mm256_mul_pd(xv, _mm256_loadu_pd(p)));
    a1 = _mm256_add_pd(a1, _mm256_mul_pd(xv, _mm256_loadu_pd(p + 4)));
    a2 = _mm256_add_pd(a2, _mm256_mul_pd(xv, _mm256_loadu_pd(p + 8)));
    if constexpr (NV == 4) a3 = _mm256_add_pd(a3, _mm256_mul_pd(xv, _mm256_loadu_pd(p + 12)));
    if constexpr (kFirst) {
      // (x, y, x, y) * (1, 1, x, y): one multiply and one add for the four
      // sums; x * 1 is x exactly.
      const __m128d xy = _mm_set_pd(p[0], x[i]);
      moments = _mm256_add_pd(moments, _mm256_mul_pd(_mm256_set_m128d(xy, xy), _mm256_set_m128d(xy, _mm_set1_pd(1.0))));
    }
  }
  _mm256_storeu_pd(r, a0);
  _mm256_storeu_pd(r + 4, a1);
  _mm256_storeu_pd(r + 8, a2);
  if constexpr (NV == 4) _mm256_storeu_pd(r + 12, a3);
}

// Twelve lags a pass when that is all there are (the fine search: three
// independent sums already cover the adder's latency), else sixteen.
template <int NV>
ORBI_WIDE inline void CrossSums(const double* x, const double* y, int m, int count, double* r, __m256d& moments) {
  CrossPass<NV, true>(x, y, m, r, moments);
  for (int k0 = 4 * NV; k0 < count; k0 += 4 * NV) CrossPass<NV, false>(x, y + k0, m, r + k0, moments);
}

// cross[k] = (cross[k] - mmx * meanY[k]) / sqrt(vx * varY[k]), or 0 where
// vx * varY[k] is not above 1e-16 (NaN included), four at a time; the
// arrays have room for whole groups of four.
ORBI_WIDE void Scores(double* cross, const double* varY, const double* meanY, int count, double vx, double mmx) {
  const __m256d vvx = _mm256_set1_pd(vx), vmmx = _mm256_set1_pd(mmx), floor = _mm256_set1_pd(1e-16);
  for (int k = 0; k < count; k += 4) {
    const __m256d p = _mm256_mul_pd(vvx, _mm256_loadu_pd(varY + k));
    const __m256d num = _mm256_sub_pd(_mm256_loadu_pd(cross + k), _mm256_mul_pd(vmmx, _mm256_loadu_pd(meanY + k)));
    const __m256d score = _mm256_div_pd(num, _mm256_sqrt_pd(p));
    _mm256_storeu_pd(cross + k, _mm256_and_pd(score, _mm256_cmp_pd(p, floor, _CMP_GT_OQ)));
  }
}

ORBI_WIDE int BestCandidate(const double* x, const double* y, int m, int count, double* cross, double* varY,
                            double* meanY) {
  __m256d moments = _mm256_setzero_pd();  // sums of x, y, x^2, y^2
  if (count <= 12)
    CrossSums<3>(x, y, m, count, cross, moments);
  else
    CrossSums<4>(x, y, m, count, cross, moments);
  double s[4];
  _mm256_storeu_pd(s, moments);
  const double mx = s[0] / m;
  const double vx = s[2] - m * mx * mx;
  detail::WindowMoments(y, m, count, s[1], s[3], varY, meanY);
  Scores(cross, varY, meanY, count, vx, m * mx);
  return detail::PickBest(cross, count);
}

ORBI_WIDE void OverlapAdd(double* __restrict out, const double* __restrict w, const double* __restrict in,
                          int len) {
  int i = 0;
  for (; i + 4 <= len; i += 4)
    _mm256_storeu_pd(out + i, _mm256_add_pd(_mm256_loadu_pd(out + i),
                                            _mm256_mul_pd(_mm256_loadu_pd(w + i), _mm256_loadu_pd(in + i))));
  for (; i < len; ++i) out[i] = out[i] + w[i] * in[i];
}

constexpr Kernels kWide{"avx2", BestCandidate, OverlapAdd};

}  // namespace

const Kernels* wideKernels() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &kWide : nullptr;
}

}  // namespace orbi::wsola

#else

namespace orbi::wsola {
const Kernels* wideKernels() { return nullptr; }
}  // namespace orbi::wsola

#endif
