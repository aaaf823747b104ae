// The binaural filters' inner loops over a block, in two builds chosen once
// at start: the x86-64 baseline (four floats at a time) and AVX2 with FMA
// (eight) for CPUs that have it. ORBI_DSP_WIDE=0 in the environment keeps
// the baseline, as for the speed/pitch engine. The two differ in the last
// bits only (FMA rounds once).
#pragma once

#include <cstddef>

namespace orbi::spatial {

struct FirKernels {
  const char* name;
  // acc[i] += sum_k h[k] * line[i + k], k < taps (a multiple of 8), i < n.
  void (*run)(const float* h, const float* line, std::size_t taps, float* acc, std::size_t n);
  // The same through two filters at once, their outputs mixed by t[i]:
  // acc[i] += a + t[i] * (b - a).
  void (*run2)(const float* from, const float* to, const float* line, std::size_t taps, const float* t, float* acc,
               std::size_t n);
};

const FirKernels& firKernels();

}  // namespace orbi::spatial
