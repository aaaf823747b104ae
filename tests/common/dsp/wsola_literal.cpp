/*
 * Runs WSOLA time scaling and linear resampling written out step by step, with 1-based vectors and
 * 16-bit positions. SetUp sizes every buffer from the block length N, the decimation D and the
 * template fraction. Each Wsola_Operation shifts N new samples into a 5N-sample input buffer and
 * Nout finished samples out of the output buffer. Then, by where the output position falls, it
 * overlap-adds Hann-windowed segments, or it cuts a template and leaves the search to the next
 * block through SearchPending. FineSearch searches a decimated template and region coarsely, then
 * refines within D samples.
 */
#include "tests/common/dsp/wsola_literal.h"

#include <cmath>

namespace orbi::literal {

namespace {
using i16 = std::int16_t;
// nearbyint rounds in the current mode, which by default sends halves to even, before narrowing.
i16 R16(double v) { return static_cast<i16>(std::nearbyint(v)); }
i16 A16(int v) { return static_cast<i16>(v); }
}  // namespace

void WsolaLiteral::SetUp(i16 Ninterval, i16 Ndecim, double WindPar) {
  N = Ninterval;
  D = Ndecim;
  WindowLen = A16(2 * N + 1);
  // For N = 440 and WindPar 2/3, TemplateLen = round(587.67) = 588 and TemplateOffset =
  // round(146.5) = 146, so offset, template and offset fill 880 of the window's 881 samples.
  TemplateLen = R16(2 * N * WindPar + 1);
  TemplateOffset = R16((2 * N - TemplateLen + 1) / 2.0);
  InBuf.assign(5 * N + 1, 0.0);
  OutBuf.assign(5 * N + 1, 0.0);
  HannWindow.assign(WindowLen + 1, 0.0);
  for (int i = 1; i <= WindowLen; ++i)
    HannWindow[i] = (1 - std::cos(6.28318530717959 * (i - 1) / (2 * N))) / 2;
  Template.assign(TemplateLen + 1, 0.0);
  // Sized for Decimate's step-D picks: 588 / 5 + 2 = 119 slots, of which CoarseSearch uses 118,
  // one for each index 1, 6, ..., 586.
  DecTemplate.assign(TemplateLen / D + 1 + 1, 0.0);
  DecRegion.assign((TemplateLen + N) / D + 1 + 1, 0.0);
  InPos = OutPos = A16(7 * N / 2);
  SearchPending = false;
  LastOutputValue_ = 0;
}

std::vector<double> WsolaLiteral::Wsola_Operation(std::span<const double> Sound_arr, double Time_Factor) {
  const i16 Nout = R16(N * Time_Factor);
  // Both positions move back by as much as their buffers shift, so they keep pointing at the same
  // samples.
  InPos = A16(InPos - N);
  OutPos = A16(OutPos - Nout);
  for (int i = 1; i <= 4 * N; ++i) InBuf[i] = InBuf[i + N];
  for (int i = 1; i <= N; ++i) InBuf[4 * N + i] = Sound_arr[i - 1];
  for (int j = 1; j <= 5 * N - Nout; ++j) OutBuf[j] = OutBuf[j + Nout];
  for (int j = 5 * N - Nout + 1; j <= 5 * N; ++j) OutBuf[j] = 0;

  const i16 e = OutPos;
  // An e below 2N+1 places two segments and an e up to 3N places one. A larger e places none and
  // cuts a template, whose search runs on the next block.
  if (e < 2 * N + 1) {
    if (InPos >= 2 * N + 1) {
      TakeTemplate();
      // Template and search fall in the same block here, so region 3 is used: it lies N samples
      // later than the region 2 that serves a template cut one shift earlier.
      InPos = FineSearch(3);
      OutPos = A16(OutPos + N);
    } else if (SearchPending) {
      InPos = FineSearch(2);
      OutPos = A16(OutPos + N);
    } else {
      OutPos = A16(e + N);
      InPos = A16(InPos + N);
    }
    OverlapAdd(InPos, OutPos);
    InPos = A16(InPos + N);
    OutPos = A16(OutPos + N);
    OverlapAdd(InPos, OutPos);
    SearchPending = false;
  } else if (e <= 3 * N) {
    if (SearchPending) {
      InPos = FineSearch(2);
      OutPos = A16(OutPos + N);
    } else {
      InPos = A16(InPos + N);
      OutPos = A16(e + N);
    }
    OverlapAdd(InPos, OutPos);
    SearchPending = false;
  } else {
    TakeTemplate();
    SearchPending = true;
  }

  std::vector<double> result(OutBuf.begin() + 1, OutBuf.begin() + 1 + Nout);
  LastOutputValue_ = OutBuf[Nout];
  return result;
}

void WsolaLiteral::TakeTemplate() {
  for (int i = 1; i <= TemplateLen; ++i) Template[i] = InBuf[TemplateOffset + InPos + i];
}

void WsolaLiteral::OverlapAdd(i16 p, i16 q) {
  i16 c = A16(p - N - 1);
  // Clamped to 0..3N-1, so the reads up to c + 2N + 1 = 5N stay inside InBuf.
  if (c > 3 * N - 1) c = A16(3 * N - 1);
  if (c < 0) c = 0;
  for (int i = 1; i <= 2 * N + 1; ++i) OutBuf[q - N - 1 + i] = OutBuf[q - N - 1 + i] + HannWindow[i] * InBuf[c + i];
}

void WsolaLiteral::Decimate(const std::vector<double>& source, std::vector<double>& target, i16 from, i16 to,
                            i16 step) {
  int t = 1;
  for (int k = from; k <= to; k += step) target[t++] = source[k];
}

i16 WsolaLiteral::FineSearch(int region) {
  i16 lo, hi;
  if (region == 2) {
    lo = A16(TemplateOffset + 1);
    hi = A16(3 * N - TemplateOffset - 1);
  } else {
    lo = A16(N + TemplateOffset + 1);
    hi = A16(4 * N - TemplateOffset - 1);
  }
  Decimate(InBuf, DecRegion, lo, hi, D);
  Decimate(Template, DecTemplate, 1, TemplateLen, D);
  const i16 g = CoarseSearch();
  // g is CoarseSearch's 1-based best lag, and e maps it back to an InBuf index. The exact search
  // covers D samples either side and stops where the template still ends before hi.
  const i16 e = A16(lo + D * (g - 1) - 1);
  const i16 lower = MaxOf(A16(e - D), lo);
  const i16 upper = MinOf(A16(e + D), A16(hi - TemplateLen));

  const int M = TemplateLen;
  double sx = 0, sxx = 0;
  for (int i = 1; i <= M; ++i) {
    sx = sx + Template[i];
    sxx = sxx + Template[i] * Template[i];
  }
  const double mx = sx / M;
  const double Vx = sxx - M * mx * mx;

  double syy = 0, my = 0, best = 0;
  i16 bestS = lower;
  // The window's energy and mean slide by one sample per step, and only the cross sum is
  // recomputed. The loop also scores upper+1, and if lower is already past that, it scores lower
  // alone.
  for (i16 s = lower;; s = A16(s + 1)) {
    if (s == lower) {
      double sy = 0;
      for (int i = 1; i <= M; ++i) {
        sy = sy + InBuf[s + i - 1];
        syy = syy + InBuf[s + i - 1] * InBuf[s + i - 1];
      }
      my = sy / M;
    } else {
      const double oldv = InBuf[s - 1], newv = InBuf[s - 1 + M];
      syy = syy - oldv * oldv + newv * newv;
      my = my + (newv - oldv) / M;
    }
    double sxy = 0;
    for (int i = 1; i <= M; ++i) sxy = sxy + Template[i] * InBuf[s + i - 1];
    const double Vy = syy - M * my * my;
    const double P = Vx * Vy;
    // Below a variance product of 1e-16 the score is 0. Only a strictly higher score replaces the
    // first, so flat input keeps the earliest lag.
    const double score = P > 1e-16 ? (sxy - M * mx * my) / std::sqrt(P) : 0;
    if (s == lower || score > best) {
      best = score;
      bestS = s;
    }
    if (s >= upper + 1) break;
  }
  // Returns the best window's centre: for M = 588, bestS - 1 + 293.5, with the half rounded to
  // even.
  return R16((M - 1) / 2.0 + bestS - 1);
}

i16 WsolaLiteral::CoarseSearch() {
  const int C = static_cast<int>(DecTemplate.size()) - 1;
  const int U = static_cast<int>(DecRegion.size()) - 1;
  double sx = 0, sxx = 0;
  for (int i = 1; i <= C; ++i) {
    sx = sx + DecTemplate[i];
    sxx = sxx + DecTemplate[i] * DecTemplate[i];
  }
  const double mx = sx / C;
  const double Vx = sxx - C * mx * mx;

  double syy = 0, my = 0, best = 0;
  i16 g = 1;
  for (int j = 0; j <= U - C; ++j) {
    if (j == 0) {
      double sy = 0;
      for (int i = 1; i <= C; ++i) {
        sy = sy + DecRegion[i];
        syy = syy + DecRegion[i] * DecRegion[i];
      }
      my = sy / C;
    } else {
      const double oldv = DecRegion[j], newv = DecRegion[j + C];
      syy = syy - oldv * oldv + newv * newv;
      my = my + (newv - oldv) / C;
    }
    double sxy = 0;
    for (int i = 1; i <= C; ++i) sxy = sxy + DecTemplate[i] * DecRegion[j + i];
    const double Vy = syy - C * my * my;
    const double P = Vx * Vy;
    const double score = P > 1e-16 ? (sxy - C * mx * my) / std::sqrt(P) : 0;
    if (j == 0 || score > best) {
      best = score;
      g = A16(j + 1);
    }
  }
  return g;
}

std::vector<double> ResampleLiteral(std::span<const double> x0, double P, double Previous) {
  const int M = static_cast<int>(x0.size());
  // With M = 440 and P = 2, L = 880. The first two outputs ramp from Previous to x(1) in steps of
  // 1/P, and each later output i reads position i/P.
  const int L = static_cast<int>(std::nearbyint(M * P));
  std::vector<double> x(M + 1), y(L + 1);
  for (int i = 1; i <= M; ++i) x[i] = x0[i - 1];
  const int fp = static_cast<int>(std::floor(P));
  for (int j = 1; j <= fp && j <= L; ++j) y[j] = Previous + (x[1] - Previous) * j / P;
  for (int i = fp + 1; i <= L - 1; ++i) {
    const double c = i / P;
    const int k = static_cast<int>(std::floor(c));
    y[i] = x[k] + (x[k + 1] - x[k]) * (c - k);
  }
  // The last output is pinned to the last input, and L = 0 leaves the result empty.
  if (L >= 1) y[L] = x[M];
  return {y.begin() + 1, y.end()};
}

}  // namespace orbi::literal
