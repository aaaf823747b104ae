// ClsWsolaQuick: waveform-similarity overlap-add time-scale modification of a
// mono stream, block by block. Each call takes exactly N (= Ninterval) new
// input samples and returns round(N * Time_Factor) output samples (halves to
// even). Latency: 4N samples; the first 4N output samples of a stream are 0.
//
// Two-stage search: a coarse search on the input decimated by Ndecim (no
// anti-alias filter), then a fine search at full rate within +-Ndecim of the
// coarse pick, both scored by the normalised cross-correlation; ties go to
// the earliest candidate.
//
// Buffers are sized in SetUp; Wsola_Operation allocates nothing and may run
// on any one thread at a time. Time_Factor must keep Nout within 0.5N..2N;
// outside that range the algorithm would reach outside its buffers. The
// engine itself checks nothing: StretchFactors (stretch_chain.h) does.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orbi {

namespace wsola {
struct Kernels;
}

class ClsWsolaQuick {
 public:
  // Allocates (zero-filled) and resets the stream. Call before the first
  // Wsola_Operation; calling again restarts from silence.
  void SetUp(std::int16_t Ninterval, std::int16_t Ndecim, double WindPar);

  // Sound_arr: exactly N samples in -1..1. Returns a view of the Nout
  // output samples, valid until the next call (or SetUp/Destruct).
  std::span<const double> Wsola_Operation(std::span<const double> Sound_arr, double Time_Factor);

  // The last sample returned by the previous call (0 before the first).
  double LastOutputValue() const { return lastOutputValue_; }

  // Releases the buffers.
  void Destruct();

  std::int16_t Ninterval() const { return n_; }

  // The inner loops this engine runs: SetUp takes wsola::chosenKernels();
  // tests set the other build after SetUp to compare the two.
  void UseKernels(const wsola::Kernels& k) { kernels_ = &k; }

 private:
  // Internals store 0-based; comments in the .cpp use the 1-based positions
  // InBuf(1..5N), OutBuf(1..5N) of the algorithm, and InPos/OutPos stay in
  // those 1-based coordinates.
  std::int16_t n_ = 0, d_ = 0;
  std::int16_t windowLen_ = 0, templateLen_ = 0, templateOffset_ = 0;
  int decTemplateLen_ = 0, decRegionLen_ = 0;
  std::int16_t inPos_ = 0, outPos_ = 0;
  bool searchPending_ = false;
  double lastOutputValue_ = 0;
  const wsola::Kernels* kernels_ = nullptr;

  // InBuf and OutBuf slide forward through longer stores instead of being
  // shifted every call; InBuf(i) is inStore_[inBase_ + i - 1].
  std::vector<double> inStore_, outStore_;
  std::size_t inBase_ = 0, outBase_ = 0;
  std::vector<double> hann_, template_, decTemplate_, decRegion_;
  // Per-candidate scratch of the searches.
  std::vector<double> cross_, varY_, meanY_;

  double* InBuf() { return inStore_.data() + inBase_; }
  double* OutBuf() { return outStore_.data() + outBase_; }

  void TakeTemplate();
  // tmpl: TemplateLen samples, Template(1..TemplateLen).
  std::int16_t FineSearch(int region, const double* tmpl);
  std::int16_t CoarseSearch();
  void OverlapAdd(std::int16_t p, std::int16_t q);
  int Decimate(const double* source, double* target, int from, int to) const;
  static std::int16_t MinOf(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
  static std::int16_t MaxOf(std::int16_t a, std::int16_t b) { return a > b ? a : b; }
};

// The pitch step: linear interpolation of one block x (M samples) by factor
// P with `previous` standing at position 0. Writes L = round(M * P) samples
// into out (resized; reserve ahead to avoid allocation). P > 1 stretches
// (lower pitch).
void Resample(std::span<const double> x, double P, double previous, std::vector<double>& out);

// The same into out[0..L), which must have room for round(x.size() * P)
// samples; returns L.
std::size_t ResampleInto(std::span<const double> x, double P, double previous, double* out);

}  // namespace orbi
