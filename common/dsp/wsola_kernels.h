// The inner loops of ClsWsolaQuick, in two builds chosen once at start: the
// x86-64 baseline (two doubles at a time) and a wide one (four at a time,
// AVX2, no FMA) for CPUs that have it. Both give the same bits: every sum
// is added in the same order, and the scores use the same correctly
// rounded square roots and divisions.
//
// ORBI_DSP_WIDE=0 in the environment (read once) keeps the baseline, so the
// tests can run both.
#pragma once

namespace orbi::wsola {

// Lags scored together by one pass of the widest cross-sum kernel. Every
// search array has 2 * kMaxLagBlock of slack after its last real lag, and
// every y a kernel reads has it after its last candidate window, so the
// kernels may read and write whole blocks of lags.
inline constexpr int kMaxLagBlock = 16;
inline constexpr int kPad = 2 * kMaxLagBlock;

struct Kernels {
  const char* name;
  // Scores the `count` candidate windows y[k..k+m) against x by normalised
  // cross-correlation and returns the index of the best, the earliest on
  // ties. cross, varY and meanY are scratch of count + kPad entries.
  int (*bestCandidate)(const double* x, const double* y, int m, int count, double* cross, double* varY,
                       double* meanY);
  // out[i] = out[i] + w[i] * in[i], i < len.
  void (*overlapAdd)(double* out, const double* w, const double* in, int len);
};

const Kernels& baselineKernels();
// Null when this CPU (or this build's target) has no AVX2.
const Kernels* wideKernels();
// The wide kernels when there are any and ORBI_DSP_WIDE is not "0", else the
// baseline; decided on the first call.
const Kernels& chosenKernels();

}  // namespace orbi::wsola

namespace orbi::wsola::detail {

// The parts both builds share, in plain scalar code.
// Mean and variance term of every candidate window of y, given the plain
// sums sy, syy of the first: the running sums follow the window one sample
// at a time in the order of the word-for-word algorithm.
void WindowMoments(const double* y, int m, int count, double sy, double syy, double* varY, double* meanY);
// The first index of the largest score (the first one wins ties; a NaN
// never replaces it).
int PickBest(const double* score, int count);

}  // namespace orbi::wsola::detail
