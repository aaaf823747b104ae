// A word-for-word WSOLA: 1-based buffers, 16-bit positions, every shift done
// by copying, every sum recomputed the slow way. It is the oracle the tests
// and the engine benchmark hold ClsWsolaQuick against; never use it for audio.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orbi::literal {

class WsolaLiteral {
 public:
  void SetUp(std::int16_t Ninterval, std::int16_t Ndecim, double WindPar);
  // Returns the Nout new output samples (0-based vector).
  std::vector<double> Wsola_Operation(std::span<const double> Sound_arr, double Time_Factor);
  double LastOutputValue() const { return LastOutputValue_; }

 private:
  using i16 = std::int16_t;
  i16 N = 0, D = 0, WindowLen = 0, TemplateLen = 0, TemplateOffset = 0;
  i16 InPos = 0, OutPos = 0;
  bool SearchPending = false;
  double LastOutputValue_ = 0;
  // Index 0 unused everywhere: element i is at [i].
  std::vector<double> InBuf, OutBuf, HannWindow, Template, DecTemplate, DecRegion;

  void TakeTemplate();
  i16 FineSearch(int region);
  i16 CoarseSearch();
  void OverlapAdd(i16 p, i16 q);
  static void Decimate(const std::vector<double>& source, std::vector<double>& target, i16 from, i16 to,
                       i16 step);
  static i16 MinOf(i16 a, i16 b) { return a < b ? a : b; }
  static i16 MaxOf(i16 a, i16 b) { return a > b ? a : b; }
};

// Resample written out from the formula, 1-based.
std::vector<double> ResampleLiteral(std::span<const double> x, double P, double Previous);

}  // namespace orbi::literal
