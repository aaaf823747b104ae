#include "common/dsp/wsola.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/dsp/wsola_kernels.h"
#include "common/rounding.h"

namespace orbi {

namespace {

using i16 = std::int16_t;

i16 R16(double v) { return static_cast<i16>(roundHalfEven(v)); }
i16 A16(int v) { return static_cast<i16>(v); }

// InBuf/OutBuf slide this many blocks before they are moved back to the
// front of their stores.
constexpr int kSlideBlocks = 16;
using wsola::kPad;

}  // namespace

void ClsWsolaQuick::SetUp(i16 Ninterval, i16 Ndecim, double WindPar) {
  n_ = Ninterval;
  d_ = Ndecim;
  const int n = n_;
  windowLen_ = A16(2 * n + 1);
  templateLen_ = R16(2 * n * WindPar + 1);
  templateOffset_ = R16((2 * n - templateLen_ + 1) / 2.0);
  decTemplateLen_ = templateLen_ / d_ + 1;
  decRegionLen_ = (templateLen_ + n) / d_ + 1;

  // Each store holds the 5N window, kSlideBlocks further blocks of slide (a
  // block moves OutBuf by at most 2N) and the search's read slack.
  inStore_.assign(static_cast<std::size_t>(5 * n + kSlideBlocks * n + kPad + templateLen_), 0.0);
  outStore_.assign(static_cast<std::size_t>(5 * n + kSlideBlocks * 2 * n + kPad), 0.0);
  inBase_ = outBase_ = 0;

  hann_.assign(windowLen_, 0.0);
  for (int i = 1; i <= windowLen_; ++i)
    hann_[i - 1] = (1 - std::cos(6.28318530717959 * (i - 1) / (2 * n))) / 2;
  template_.assign(templateLen_, 0.0);
  decTemplate_.assign(decTemplateLen_, 0.0);
  decRegion_.assign(decRegionLen_ + kPad, 0.0);
  const std::size_t lags = std::max(decRegionLen_ - decTemplateLen_ + 1, 2 * d_ + 2) + kPad;
  cross_.assign(lags, 0.0);
  varY_.assign(lags, 0.0);
  meanY_.assign(lags, 0.0);

  inPos_ = outPos_ = A16(7 * n / 2);
  searchPending_ = false;
  kernels_ = &wsola::chosenKernels();
  lastOutputValue_ = 0;
}

void ClsWsolaQuick::Destruct() {
  for (auto* v : {&inStore_, &outStore_, &hann_, &template_, &decTemplate_, &decRegion_, &cross_, &varY_,
                  &meanY_}) {
    v->clear();
    v->shrink_to_fit();
  }
  inBase_ = outBase_ = 0;
}

std::span<const double> ClsWsolaQuick::Wsola_Operation(std::span<const double> Sound_arr, double Time_Factor) {
  const int n = n_;
  const i16 nOut = R16(n * Time_Factor);
  inPos_ = A16(inPos_ - n);
  outPos_ = A16(outPos_ - nOut);

  // Shift InBuf left by N and append the new block at 4N+1..5N.
  inBase_ += n;
  if (inBase_ + 5 * n + kPad + templateLen_ > inStore_.size()) {
    std::memmove(inStore_.data(), InBuf(), sizeof(double) * 4 * n);
    inBase_ = 0;
  }
  std::memcpy(InBuf() + 4 * n, Sound_arr.data(), sizeof(double) * n);

  // Shift OutBuf left by Nout and clear 5N-Nout+1..5N.
  outBase_ += nOut;
  if (outBase_ + 5 * n + kPad > outStore_.size()) {
    std::memmove(outStore_.data(), OutBuf(), sizeof(double) * (5 * n - nOut));
    outBase_ = 0;
  }
  std::fill_n(OutBuf() + (5 * n - nOut), nOut, 0.0);

  const i16 e = outPos_;
  if (e < 2 * n + 1) {
    // The output needs two segments.
    if (inPos_ >= 2 * n + 1) {
      // The template lies in this call's InBuf: searched in place, not copied.
      inPos_ = FineSearch(3, InBuf() + (templateOffset_ + inPos_));
      outPos_ = A16(outPos_ + n);
    } else if (searchPending_) {
      inPos_ = FineSearch(2, template_.data());
      outPos_ = A16(outPos_ + n);
    } else {
      outPos_ = A16(e + n);
      inPos_ = A16(inPos_ + n);
    }
    OverlapAdd(inPos_, outPos_);
    inPos_ = A16(inPos_ + n);
    outPos_ = A16(outPos_ + n);
    OverlapAdd(inPos_, outPos_);
    searchPending_ = false;
  } else if (e <= 3 * n) {
    if (searchPending_) {
      inPos_ = FineSearch(2, template_.data());
      outPos_ = A16(outPos_ + n);
    } else {
      inPos_ = A16(inPos_ + n);
      outPos_ = A16(e + n);
    }
    OverlapAdd(inPos_, outPos_);
    searchPending_ = false;
  } else {
    // The output is ahead: remember where the natural continuation was and
    // search for it next call.
    TakeTemplate();
    searchPending_ = true;
  }

  const double* out = OutBuf();
  lastOutputValue_ = out[nOut - 1];
  return {out, static_cast<std::size_t>(nOut)};
}

void ClsWsolaQuick::TakeTemplate() {
  // Template(i) = InBuf(TemplateOffset + InPos + i), i = 1..TemplateLen.
  std::memcpy(template_.data(), InBuf() + (templateOffset_ + inPos_), sizeof(double) * templateLen_);
}

void ClsWsolaQuick::OverlapAdd(i16 p, i16 q) {
  const int n = n_;
  i16 c = A16(p - n - 1);
  if (c > 3 * n - 1) c = A16(3 * n - 1);
  if (c < 0) c = 0;
  // OutBuf(q-N-1+i) += HannWindow(i) * InBuf(c+i), i = 1..2N+1.
  kernels_->overlapAdd(OutBuf() + (q - n - 1), hann_.data(), InBuf() + c, windowLen_);
}

int ClsWsolaQuick::Decimate(const double* source, double* target, int from, int to) const {
  // from/to are 1-based positions in source.
  int t = 0;
  for (int k = from; k <= to; k += d_) target[t++] = source[k - 1];
  return t;
}

i16 ClsWsolaQuick::FineSearch(int region, const double* tmpl) {
  const int n = n_, m = templateLen_;
  i16 lo, hi;
  if (region == 2) {
    // The template was taken one call (one shift of N) ago.
    lo = A16(templateOffset_ + 1);
    hi = A16(3 * n - templateOffset_ - 1);
  } else {
    lo = A16(n + templateOffset_ + 1);
    hi = A16(4 * n - templateOffset_ - 1);
  }
  Decimate(InBuf(), decRegion_.data(), lo, hi);
  Decimate(tmpl, decTemplate_.data(), 1, m);
  const i16 g = CoarseSearch();
  const i16 e = A16(lo + d_ * (g - 1) - 1);
  const i16 lower = MaxOf(A16(e - d_), lo);
  const i16 upper = MinOf(A16(e + d_), A16(hi - m));

  // Candidates s = lower..upper+1, and s = lower alone when that range is empty.
  const int count = std::max(upper + 1 - lower, 0) + 1;
  const int best = kernels_->bestCandidate(tmpl, InBuf() + (lower - 1), m, count, cross_.data(),
                                           varY_.data(), meanY_.data());
  // The centre of the best segment, one sample earlier.
  return R16((m - 1) / 2.0 + (lower + best) - 1);
}

i16 ClsWsolaQuick::CoarseSearch() {
  const int c = decTemplateLen_, u = decRegionLen_;
  return A16(1 + kernels_->bestCandidate(decTemplate_.data(), decRegion_.data(), c, u - c + 1, cross_.data(),
                                         varY_.data(), meanY_.data()));
}

void Resample(std::span<const double> x, double P, double previous, std::vector<double>& out) {
  const long l = static_cast<long>(roundHalfEven64(static_cast<long>(x.size()) * P));
  out.resize(static_cast<std::size_t>(std::max(l, 0L)));
  ResampleInto(x, P, previous, out.data());
}

std::size_t ResampleInto(std::span<const double> x, double P, double previous, double* y) {
  const long m = static_cast<long>(x.size());
  const long l = static_cast<long>(roundHalfEven64(m * P));
  if (l <= 0) return 0;
  // Positions j/P for j <= floor(P) lie between Previous (position 0) and x(1).
  const long head = std::min(static_cast<long>(std::floor(P)), l);
  for (long j = 1; j <= head; ++j) y[j - 1] = previous + (x[0] - previous) * j / P;
  if (P == 1.0) {
    // Every later position is a whole sample: x(k) + d * 0 is x(k).
    if (l > 2) std::memcpy(y + 1, x.data() + 1, sizeof(double) * static_cast<std::size_t>(l - 2));
  } else {
    auto interpolate = [&](long i, double c) {
      const long k = static_cast<long>(c);  // c > 1, so truncation is floor
      y[i - 1] = x[k - 1] + (x[k] - x[k - 1]) * (c - static_cast<double>(k));
    };
    int exponent = 0;
    if (std::frexp(P, &exponent) == 0.5) {
      // P is a power of two (an octave): i * (1 / P) is exactly i / P, without the division.
      const double inverse = 1.0 / P;
      for (long i = head + 1; i <= l - 1; ++i) interpolate(i, i * inverse);
    } else {
      for (long i = head + 1; i <= l - 1; ++i) interpolate(i, i / P);
    }
  }
  y[l - 1] = x[m - 1];
  return static_cast<std::size_t>(l);
}

}  // namespace orbi
