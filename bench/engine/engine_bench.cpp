// Engine throughput: the Tempowarp per-block chain (one ClsWsolaQuick per
// channel, Resample, 16-bit conversion) against SoundTouch's default
// settings and SoundTouch with quick seek, on the same generated stereo
// signal, at 22050 and 44100 Hz. Prints times real time (seconds of input per
// CPU second of this thread, best of several interleaved runs, one core) and
// how far our 16-bit output is from that of the word-for-word engine in
// tests/engine/wsola_literal (largest difference in LSB, samples differing).
//
//   cmake -S . -B build -G Ninja && cmake --build build --target engine_bench
//   build/benchbin/engine_bench [seconds=60] [runs=5]
//
// The engine's inner loops run in the build chosen at start (AVX2 where the
// CPU has it; ORBI_DSP_WIDE=0 keeps the x86-64 baseline); the first line
// names it. Goal: at least 1.5 times SoundTouch with quick seek (and its
// default) in every cell, 0 LSB from the word-for-word engine; the exit
// status is 1 when it is not met.
//
// Factors: QT (duration, 2 = twice as long) with QP = 1, and QP (pitch,
// 2 = an octave lower) with QT = 1; SoundTouch gets tempo 1/QT, pitch 1/QP.
#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "bench/bench_args.h"
#include "common/dsp/wsola.h"
#include "common/dsp/wsola_kernels.h"
#include "tests/common/dsp/wsola_literal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Stereo {
  std::vector<double> left, right;
  std::vector<float> interleaved;  // the same samples for SoundTouch
};

// Several partials with slow envelopes, a beat-like amplitude pulse and noise.
Stereo MusicLike(int rate, double seconds) {
  const std::size_t frames = static_cast<std::size_t>(rate * seconds);
  std::mt19937 rng(12345);
  std::normal_distribution<double> noise(0.0, 0.02);
  const double freqs[] = {110.0, 220.5, 331.0, 440.0, 659.3, 1318.5, 2637.0};
  Stereo s;
  s.left.resize(frames);
  s.right.resize(frames);
  s.interleaved.resize(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double pulse = 0.55 + 0.45 * std::pow(std::sin(kPi * 2.0 * t), 2.0);
    double l = 0, r = 0;
    for (int k = 0; k < 7; ++k) {
      const double env = 0.5 + 0.5 * std::sin(2 * kPi * 0.07 * (k + 1) * t + k);
      l += 0.09 * env * std::sin(2 * kPi * freqs[k] * t);
      r += 0.09 * env * std::sin(2 * kPi * freqs[k] * 1.003 * t + 0.5 * k);
    }
    // Quantise to 16 bits as the channel files would.
    s.left[i] = std::nearbyint((pulse * l + noise(rng)) * 32767) / 32768;
    s.right[i] = std::nearbyint((pulse * r + noise(rng)) * 32767) / 32768;
    s.interleaved[2 * i] = static_cast<float>(s.left[i]);
    s.interleaved[2 * i + 1] = static_cast<float>(s.right[i]);
  }
  return s;
}

// round(z * 32768), halves to even, without a libm call: adding and taking
// away 1.5 * 2^52 rounds to an integer in the current (nearest-even) mode.
std::int16_t ToInt16(double z) {
  constexpr double kBias = 6755399441055744.0;
  return static_cast<std::int16_t>((z * 32768 + kBias) - kBias);
}

// Our chain, exactly as Tempowarp runs it per block; returns the frames.
template <class Engine, class Run>
std::size_t RunOurs(const Stereo& in, int n, double qt, double qp, std::vector<std::int16_t>& out, Run run) {
  Engine a, b;
  a.SetUp(static_cast<std::int16_t>(n), 5, 2.0 / 3.0);
  b.SetUp(static_cast<std::int16_t>(n), 5, 2.0 / 3.0);
  std::vector<double> z1, z2;
  z1.reserve(8 * n);
  z2.reserve(8 * n);
  std::size_t frames = 0;
  const double tf = qt / qp;
  for (std::size_t pos = 0; pos + n <= in.left.size(); pos += n) {
    run(a, &in.left[pos], n, tf, qp, z1);
    run(b, &in.right[pos], n, tf, qp, z2);
    if (out.size() < 2 * (frames + z1.size())) out.resize(2 * (frames + z1.size()) + 16 * n);
    std::int16_t* o = out.data() + 2 * frames;
    for (std::size_t i = 0; i < z1.size(); ++i) {
      o[2 * i] = ToInt16(z1[i]);
      o[2 * i + 1] = ToInt16(z2[i]);
    }
    frames += z1.size();
  }
  return frames;
}

std::size_t RunQuick(const Stereo& in, int n, double qt, double qp, std::vector<std::int16_t>& out) {
  return RunOurs<orbi::ClsWsolaQuick>(in, n, qt, qp, out,
                                      [](orbi::ClsWsolaQuick& e, const double* x, int len, double tf, double p,
                                         std::vector<double>& z) {
                                        const double previous = e.LastOutputValue();
                                        const auto y = e.Wsola_Operation({x, static_cast<std::size_t>(len)}, tf);
                                        orbi::Resample(y, p, previous, z);
                                      });
}

std::size_t RunLiteral(const Stereo& in, int n, double qt, double qp, std::vector<std::int16_t>& out) {
  return RunOurs<orbi::literal::WsolaLiteral>(
      in, n, qt, qp, out,
      [](orbi::literal::WsolaLiteral& e, const double* x, int len, double tf, double p, std::vector<double>& z) {
        const double previous = e.LastOutputValue();
        const auto y = e.Wsola_Operation({x, static_cast<std::size_t>(len)}, tf);
        z = orbi::literal::ResampleLiteral(y, p, previous);
      });
}

std::size_t RunSoundTouch(const Stereo& in, int rate, int n, double qt, double qp, bool quickSeek,
                          std::vector<std::int16_t>& out) {
  soundtouch::SoundTouch st;
  st.setSampleRate(static_cast<unsigned>(rate));
  st.setChannels(2);
  st.setTempo(1.0 / qt);
  st.setPitch(1.0 / qp);
  st.setSetting(SETTING_USE_QUICKSEEK, quickSeek ? 1 : 0);
  std::vector<float> buf(2 * 16 * static_cast<std::size_t>(n));
  const unsigned maxFrames = static_cast<unsigned>(buf.size() / 2);
  std::size_t frames = 0;
  auto drain = [&] {
    for (unsigned got; (got = st.receiveSamples(buf.data(), maxFrames)) > 0;) {
      if (out.size() < 2 * (frames + got)) out.resize(2 * (frames + got) + 16 * n);
      for (unsigned i = 0; i < 2 * got; ++i) out[2 * frames + i] = ToInt16(buf[i]);
      frames += got;
    }
  };
  const std::size_t total = in.left.size();
  for (std::size_t pos = 0; pos + n <= total; pos += n) {
    st.putSamples(&in.interleaved[2 * pos], static_cast<unsigned>(n));
    drain();
  }
  return frames;
}

// CPU time of this thread, so time spent descheduled on a busy machine does
// not count against whichever contender happened to be running.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

template <class F>
void KeepBest(double& best, F f) {
  const double t0 = ThreadSeconds();
  f();
  best = std::min(best, ThreadSeconds() - t0);
}

}  // namespace

constexpr const char* kUsage =
    "usage: engine_bench [seconds=60] [runs=5]\n"
    "  the speed/pitch chain against SoundTouch on generated stereo, best of runs;\n"
    "  exit 1 when the goal (1.5x SoundTouch in every cell, 0 LSB) is missed\n";

int main(int argc, char** argv) {
  if (orbi::bench::askedForHelp(argc, argv, kUsage)) return 0;
  const double seconds = orbi::bench::positiveArg(argc, argv, 1, 60.0, "seconds", kUsage);
  const int runs = static_cast<int>(orbi::bench::positiveArg(argc, argv, 2, 5, "runs", kUsage));
  struct Case {
    const char* name;
    double qt, qp;
  };
  const Case cases[] = {{"QT 0.5", 0.5, 1}, {"QT 0.8", 0.8, 1}, {"QT 1.25", 1.25, 1},
                        {"QT 2", 2, 1},     {"QP 0.5", 1, 0.5}, {"QP 2", 1, 2}};
  std::printf("%.0f s of generated stereo, best of %d runs; x real time per CPU second (higher is faster); "
              "engine loops: %s\n",
              seconds, runs, orbi::wsola::chosenKernels().name);
  std::printf("%-6s %-8s %9s %9s %9s %8s %8s %7s %9s\n", "rate", "factor", "ours", "ST def", "ST quick",
              "/ST def", "/ST qk", "maxLSB", "differing");
  bool goalMet = true;
  std::vector<double> overQuick;
  for (const int rate : {22050, 44100}) {
    const int n = rate == 44100 ? 440 : 220;
    const Stereo in = MusicLike(rate, seconds);
    std::vector<std::int16_t> ours, ref, st;
    ours.reserve(static_cast<std::size_t>(2 * 2.2 * in.left.size()));
    st.reserve(ours.capacity());
    for (const Case& c : cases) {
      std::size_t framesOurs = 0;
      double tOurs = 1e300, tDef = 1e300, tQuick = 1e300;
      // Interleaved, so a change in the machine's load hits all three alike.
      for (int r = 0; r < runs; ++r) {
        KeepBest(tOurs, [&] { framesOurs = RunQuick(in, n, c.qt, c.qp, ours); });
        KeepBest(tDef, [&] { RunSoundTouch(in, rate, n, c.qt, c.qp, false, st); });
        KeepBest(tQuick, [&] { RunSoundTouch(in, rate, n, c.qt, c.qp, true, st); });
      }
      const std::size_t framesRef = RunLiteral(in, n, c.qt, c.qp, ref);
      int maxLsb = 0;
      std::size_t differing = 0;
      for (std::size_t i = 0; i < 2 * std::min(framesOurs, framesRef); ++i) {
        const int d = std::abs(int{ours[i]} - int{ref[i]});
        maxLsb = std::max(maxLsb, d);
        differing += d != 0;
      }
      if (framesOurs != framesRef) maxLsb = 99999;
      const double x = seconds / tOurs, xDef = seconds / tDef, xQuick = seconds / tQuick;
      std::printf("%-6d %-8s %9.0f %9.0f %9.0f %7.2fx %7.2fx %7d %9zu\n", rate, c.name, x, xDef, xQuick, x / xDef,
                  x / xQuick, maxLsb, differing);
      overQuick.push_back(x / xQuick);
      goalMet = goalMet && x >= 1.5 * xDef && x >= 1.5 * xQuick && maxLsb == 0;
    }
  }
  std::sort(overQuick.begin(), overQuick.end());
  const std::size_t cells = overQuick.size();
  std::printf("ours / ST quick over the %zu cells: min %.2fx, median %.2fx, max %.2fx\n", cells, overQuick.front(),
              (overQuick[(cells - 1) / 2] + overQuick[cells / 2]) / 2, overQuick.back());
  std::printf("goal (>= 1.5x ST quick seek and ST default in every cell, 0 LSB): %s\n", goalMet ? "met" : "NOT met");
  return goalMet ? 0 : 1;
}
