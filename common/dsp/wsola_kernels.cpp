#include "common/dsp/wsola_kernels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace orbi::wsola {

namespace {

// Lags scored together by one pass of the baseline cross-sum kernel.
constexpr int kLagBlock = 12;
static_assert(kLagBlock <= kMaxLagBlock);

using v2d = double __attribute__((vector_size(16)));

inline v2d Load2(const double* p) {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// By value: storing an accumulator through its own address made GCC keep it
// in memory for the whole loop.
inline void Store2(double* p, v2d v) { std::memcpy(p, &v, sizeof v); }

// Sums of x and x^2 and of y and y^2 over i < m, each accumulated in order.
struct WindowSums {
  double sx = 0, sxx = 0, sy = 0, syy = 0;
};

// Hides from the optimiser that p advances by one sample per iteration;
// otherwise it carries loads over from one iteration to the next, which
// costs more register moves than the loads it saves (~10% here).
inline const double* Opaque(const double* p) {
#if defined(__GNUC__)
  asm("" : "+r"(p));
#endif
  return p;
}

// r[k] = sum over i < m of x[i] * y[k + i], for k < count. Each lane of the
// accumulators holds one lag and adds its products in order of i, so every
// r[k] has exactly the bits of a plain loop over i; the speed comes from
// scoring 12 lags per pass over x. The first pass also gathers the plain
// sums of x and of y[0..m), whose latency the products hide. Reads y up to
// index count rounded up to 12, plus m - 2.
WindowSums CrossSums(const double* __restrict x, const double* __restrict y, int m, int count,
                     double* __restrict r) {
  v2d sums{}, squares{};  // lanes: (x, y)
  for (int k0 = 0; k0 < count; k0 += kLagBlock) {
    v2d a0{}, a1{}, a2{}, a3{}, a4{}, a5{};
    const double* yk = y + k0;
    if (k0 == 0) {
      for (int i = 0; i < m; ++i) {
        const v2d xv = {x[i], x[i]};
        const double* p = Opaque(yk + i);
        const v2d y01 = Load2(p);
        a0 += xv * y01;
        a1 += xv * Load2(p + 2);
        a2 += xv * Load2(p + 4);
        a3 += xv * Load2(p + 6);
        a4 += xv * Load2(p + 8);
        a5 += xv * Load2(p + 10);
        const v2d xy = {xv[0], y01[0]};
        sums += xy;
        squares += xy * xy;
      }
    } else {
      for (int i = 0; i < m; ++i) {
        const v2d xv = {x[i], x[i]};
        const double* p = Opaque(yk + i);
        a0 += xv * Load2(p);
        a1 += xv * Load2(p + 2);
        a2 += xv * Load2(p + 4);
        a3 += xv * Load2(p + 6);
        a4 += xv * Load2(p + 8);
        a5 += xv * Load2(p + 10);
      }
    }
    // r has room for whole blocks of lags.
    Store2(r + k0, a0);
    Store2(r + k0 + 2, a1);
    Store2(r + k0 + 4, a2);
    Store2(r + k0 + 6, a3);
    Store2(r + k0 + 8, a4);
    Store2(r + k0 + 10, a5);
  }
  return {sums[0], squares[0], sums[1], squares[1]};
}

int BestCandidate(const double* x, const double* y, int m, int count, double* cross, double* varY,
                  double* meanY) {
  const WindowSums s = CrossSums(x, y, m, count, cross);
  const double mx = s.sx / m;
  const double vx = s.sxx - m * mx * mx;
  detail::WindowMoments(y, m, count, s.sy, s.syy, varY, meanY);
  const double mmx = m * mx;
  for (int k = 0; k < count; ++k) {
    const double p = vx * varY[k];
    cross[k] = p > 1e-16 ? (cross[k] - mmx * meanY[k]) / std::sqrt(p) : 0;
  }
  return detail::PickBest(cross, count);
}

void OverlapAdd(double* __restrict out, const double* __restrict w, const double* __restrict in, int len) {
  int i = 0;
  for (; i + 2 <= len; i += 2) Store2(out + i, Load2(out + i) + Load2(w + i) * Load2(in + i));
  for (; i < len; ++i) out[i] = out[i] + w[i] * in[i];
}

constexpr Kernels kBaseline{"baseline", BestCandidate, OverlapAdd};

}  // namespace

namespace detail {

void WindowMoments(const double* y, int m, int count, double sy, double syy, double* varY, double* meanY) {
  double my = sy / m;
  meanY[0] = my;
  varY[0] = syy - m * my * my;
  for (int k = 1; k < count; ++k) {
    const double oldv = y[k - 1], newv = y[k - 1 + m];
    syy = syy - oldv * oldv + newv * newv;
    my = my + (newv - oldv) / m;
    meanY[k] = my;
    varY[k] = syy - m * my * my;
  }
}

int PickBest(const double* score, int count) {
  int best = 0;
  double top = score[0];
  for (int k = 1; k < count; ++k) {
    if (score[k] > top) {
      top = score[k];
      best = k;
    }
  }
  return best;
}

}  // namespace detail

const Kernels& baselineKernels() { return kBaseline; }

const Kernels& chosenKernels() {
  static const Kernels& chosen = [] () -> const Kernels& {
    const char* wide = std::getenv("ORBI_DSP_WIDE");
    const Kernels* k = wide && std::strcmp(wide, "0") == 0 ? nullptr : wideKernels();
    return k ? *k : kBaseline;
  }();
  return chosen;
}

}  // namespace orbi::wsola
