// orbisonic-render's work, without a window: an audio file through the same
// WSOLA engine and resampler Tempowarp runs, block by block as Tempowarp
// does but unpaced, optionally with one of the window's trajectories applied
// as channel gains, into a WAV or FLAC file.
//
// Rates: the chain's block is blockFrames(rate) (common/dsp/stretch_chain.h)
// and every size of the algorithm (window, template, search region) is a
// multiple of it, so any rate runs natively, with Tempowarp's settings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbi::render {

struct Options {
  double tempo = 1;      // speed, 0.5..2; the duration becomes 1/tempo
  double semitones = 0;  // -12..12
  // A track box name ("Center", "Circle", ... of "2 Dim"; "3D:Circle",
  // "3D:Fix8V" of "3 Dim"); empty: no movement.
  std::string track;
  int ballSpeed = 500, radius = 500, hor = 500, ver = 500;  // ball knobs, 0..1000
  std::string effect = "normal";  // the effect box: "3d", "echo" or "normal"
  int bits = 16;  // 16 or 24
  // The span of the input rendered, in seconds (end < 0: to its end): the
  // chain starts from silence at `start`, as Tempowarp does after a seek.
  double start = 0, end = -1;
  bool quiet = false;
  std::string input, output;
};

// The command line after the program name. nullopt and a one-line `error`
// for anything malformed or out of range.
std::optional<Options> parseArguments(const std::vector<std::string>& args, std::string& error);

// What Tempowarp is given as QT and QP for these settings: QT the duration
// factor (1 / tempo), QP the resampling factor (2^(-semitones / 12); above 1
// lowers the pitch). The engine's own factor is QT / QP and must stay within
// the chain's limits (checkedFactors), so some pairs (tempo 0.5 with +12
// semitones) cannot be rendered.
struct Factors {
  double qt = 1, qp = 1;
};
Factors factorsFor(double tempo, double semitones);

// Called now and then while rendering: the fraction of the input done
// (0..1, or < 0 when the input's length is unknown) and the input seconds
// processed per wall-clock second.
using Progress = std::function<void(double fraction, double speed)>;

// Renders options.input into options.output, through a temporary file in the
// output's folder renamed at the end; on any failure nothing is left and the
// returned text (one line) says why. Empty on success. `cancelled`, when
// given, is polled between blocks.
std::string renderFile(const Options& options, const Progress& progress = {},
                       const std::function<bool()>& cancelled = {});

}  // namespace orbi::render
