// orbisonic-demosong: synthesises the demonstration song and writes it as a
// 16-bit PCM, 44100 Hz, stereo WAV with the canonical 44-byte header.
//   orbisonic-demosong OUTPUT.wav
// Four bars at 100 beats per minute (C, Am, F, G) and a closing C chord,
// about 10.5 s: a soft detuned pad, a bell-like melody with a ping-pong
// echo, a light bass. Every note has an attack and a release ramp, so nothing
// clicks; the mix is scaled to a peak of -3 dBFS. The output depends on
// nothing but this file: the same bytes on every run.
// The file is written beside OUTPUT and renamed into place, so a failed run
// leaves no half-written song.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "common/program_info.h"

namespace {

constexpr int kRate = 44100;
constexpr double kBeatSeconds = 60.0 / 100.0;
constexpr double kSongSeconds = 17.5 * kBeatSeconds;  // 16 beats and the last chord's ring
constexpr double kPeak = 0.70794578;                 // -3 dBFS
constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Stereo {
  std::vector<double> left, right;
  explicit Stereo(std::size_t frames) : left(frames, 0.0), right(frames, 0.0) {}
  std::size_t frames() const { return left.size(); }
};

double hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Equal-power gains for pan in [-1, 1] (left .. right).
void panGains(double pan, double& gl, double& gr) {
  const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
  gl = std::cos(angle);
  gr = std::sin(angle);
}

// Linear ramps: 0 -> 1 over `attack` s from the start, 1 -> 0 over `release`
// s ending at `length` s. Zero outside [0, length].
double ramps(double t, double length, double attack, double release) {
  if (t <= 0.0 || t >= length) return 0.0;
  double g = 1.0;
  if (t < attack) g = t / attack;
  if (length - t < release) g = std::min(g, (length - t) / release);
  return g;
}

// A sum of partials over [start, start + length) s; `shape(t)` scales each
// frame and must itself fade to zero at both ends. With `send`, the mono
// tone is also added there (the echo's input).
struct Partial {
  double ratio, amp, decaySeconds;  // decaySeconds <= 0: no decay
};

template <class Shape>
void addTone(Stereo& out, double start, double length, double freq, const std::vector<Partial>& partials,
             double gain, double pan, Shape shape, std::vector<double>* send = nullptr) {
  double gl = 0.0, gr = 0.0;
  panGains(pan, gl, gr);
  const auto first = static_cast<std::size_t>(std::lround(start * kRate));
  const auto count = static_cast<std::size_t>(std::lround(length * kRate));
  for (std::size_t i = 0; i < count && first + i < out.frames(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.0;
    for (const Partial& p : partials) {
      const double decay = p.decaySeconds > 0.0 ? std::exp(-t / p.decaySeconds) : 1.0;
      v += p.amp * decay * std::sin(kTwoPi * freq * p.ratio * t);
    }
    v *= gain * shape(t);
    out.left[first + i] += v * gl;
    out.right[first + i] += v * gr;
    if (send) (*send)[first + i] += v;
  }
}

struct Chord {
  double beat, beats;
  std::vector<int> notes;
};

// Three slightly detuned copies of each chord note, spread left, centre and
// right: the width of the pad comes from their beating.
void addPad(Stereo& out, const std::vector<Chord>& chords) {
  const std::vector<Partial> soft = {{1.0, 1.0, 0.0}, {2.0, 0.3, 0.0}, {3.0, 0.08, 0.0}};
  constexpr double kAttack = 0.5, kRelease = 0.9;
  for (const Chord& c : chords) {
    const double start = c.beat * kBeatSeconds;
    // The release overlaps the next chord's attack: a crossfade, no gap.
    const double length = c.beats * kBeatSeconds + kRelease;
    for (int note : c.notes) {
      for (int copy = -1; copy <= 1; ++copy) {
        const double freq = hz(note) * std::pow(2.0, copy * 7.0 / 1200.0);
        addTone(out, start, length, freq, soft, 0.045, 0.6 * copy, [&](double t) {
          const double swell = 1.0 + 0.12 * std::sin(kTwoPi * 0.35 * (start + t));
          return swell * ramps(t, length, kAttack, kRelease);
        });
      }
    }
  }
}

struct Note {
  double beat, beats;
  int midi;
};

// Bell: slightly inharmonic partials, the higher ones dying first; a 4 ms
// attack, then it rings past its written length and fades out over 60 ms.
void addMelody(Stereo& dry, std::vector<double>& echoSend, const std::vector<Note>& notes) {
  const std::vector<Partial> bell = {{1.0, 1.0, 0.9}, {2.0, 0.5, 0.45}, {3.01, 0.22, 0.25}, {4.18, 0.12, 0.15}};
  for (const Note& n : notes) {
    const double start = n.beat * kBeatSeconds;
    const double length = n.beats * kBeatSeconds + 0.8;
    // Higher notes sit further right, so the line wanders across the head.
    const double pan = std::clamp((n.midi - 79) / 10.0, -0.6, 0.6);
    addTone(dry, start, length, hz(n.midi), bell, 0.22, pan, [&](double t) { return ramps(t, length, 0.004, 0.06); },
            &echoSend);
  }
}

// Dotted-eighth echoes, alternating left and right, each quieter.
void addPingPong(Stereo& out, const std::vector<double>& send) {
  const auto delay = static_cast<std::size_t>(std::lround(0.75 * kBeatSeconds * kRate));
  constexpr double kFeedback = 0.38, kWet = 0.2;
  std::vector<double> wetL(out.frames(), 0.0), wetR(out.frames(), 0.0);
  for (std::size_t i = delay; i < out.frames(); ++i) {
    wetL[i] = send[i - delay] + kFeedback * wetR[i - delay];
    wetR[i] = kFeedback * wetL[i - delay];
    out.left[i] += kWet * wetL[i];
    out.right[i] += kWet * wetR[i];
  }
}

void addBass(Stereo& out, const std::vector<Note>& notes) {
  const std::vector<Partial> round = {{1.0, 1.0, 1.6}, {2.0, 0.25, 0.5}};
  for (const Note& n : notes) {
    const double length = n.beats * kBeatSeconds;
    addTone(out, n.beat * kBeatSeconds, length, hz(n.midi), round, 0.32, 0.0,
            [&](double t) { return ramps(t, length, 0.008, 0.05); });
  }
}

void put16(std::vector<unsigned char>& b, std::uint16_t v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}

std::vector<unsigned char> encodeWav(const Stereo& mix) {
  const auto dataBytes = static_cast<std::uint32_t>(mix.frames() * 4);
  std::vector<unsigned char> b;
  b.reserve(44 + dataBytes);
  for (char c : std::string("RIFF")) b.push_back(static_cast<unsigned char>(c));
  put32(b, 36 + dataBytes);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<unsigned char>(c));
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, 2);
  put32(b, kRate);
  put32(b, kRate * 4);
  put16(b, 4);
  put16(b, 16);
  for (char c : std::string("data")) b.push_back(static_cast<unsigned char>(c));
  put32(b, dataBytes);
  for (std::size_t i = 0; i < mix.frames(); ++i) {
    for (double v : {mix.left[i], mix.right[i]}) {
      const long s = std::lround(std::clamp(v, -1.0, 1.0) * 32767.0);
      put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(s)));
    }
  }
  return b;
}

Stereo compose() {
  Stereo mix(static_cast<std::size_t>(std::lround(kSongSeconds * kRate)));

  addPad(mix, {{0, 4, {60, 64, 67}},
               {4, 4, {57, 60, 64}},
               {8, 4, {57, 60, 65}},
               {12, 4, {55, 59, 62}},
               {16, 0.6, {60, 64, 67, 72}}});

  addBass(mix, {{0, 2, 48}, {2, 1.5, 48}, {3.5, 0.5, 55},
                {4, 2, 45}, {6, 1.5, 45}, {7.5, 0.5, 52},
                {8, 2, 41}, {10, 1.5, 41}, {11.5, 0.5, 48},
                {12, 2, 43}, {14, 1.5, 43}, {15.5, 0.5, 50},
                {16, 1.3, 36}});

  const std::vector<Note> melody = {
      {0, 1, 76},     {1, 0.5, 79},   {1.5, 0.5, 81}, {2, 1, 79},     {3, 0.5, 76},   {3.5, 0.5, 74},
      {4, 1, 72},     {5, 0.5, 76},   {5.5, 0.5, 79}, {6, 1.5, 81},   {7.5, 0.5, 79},
      {8, 1, 81},     {9, 0.5, 84},   {9.5, 0.5, 81}, {10, 1, 79},    {11, 0.5, 77},  {11.5, 0.5, 76},
      {12, 1, 74},    {13, 0.5, 79},  {13.5, 0.5, 83}, {14, 1, 86},   {15, 0.5, 83},  {15.5, 0.5, 86},
      {16, 0.5, 84}};
  Stereo bells(mix.frames());
  std::vector<double> send(mix.frames(), 0.0);
  addMelody(bells, send, melody);
  addPingPong(bells, send);

  for (std::size_t i = 0; i < mix.frames(); ++i) {
    mix.left[i] += bells.left[i];
    mix.right[i] += bells.right[i];
  }

  // The echoes may still ring at the end: a 0.4 s fade closes the file.
  const auto fade = static_cast<std::size_t>(0.4 * kRate);
  for (std::size_t k = 0; k < fade; ++k) {
    const double g = static_cast<double>(k) / static_cast<double>(fade);
    mix.left[mix.frames() - 1 - k] *= g;
    mix.right[mix.frames() - 1 - k] *= g;
  }

  double peak = 0.0;
  for (std::size_t i = 0; i < mix.frames(); ++i)
    peak = std::max({peak, std::abs(mix.left[i]), std::abs(mix.right[i])});
  if (peak > 0.0) {
    for (std::size_t i = 0; i < mix.frames(); ++i) {
      mix.left[i] *= kPeak / peak;
      mix.right[i] *= kPeak / peak;
    }
  }
  return mix;
}

}  // namespace

int main(int argc, char** argv) {
  if (orbi::answerInfoFlag(argc, argv, "orbisonic-demosong",
                           "writes Orbisonic's demonstration song: orbisonic-demosong OUTPUT.wav"))
    return 0;
  if (argc != 2) {
    std::fprintf(stderr, "usage: orbisonic-demosong OUTPUT.wav\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::string part = path + ".part";
  const std::vector<unsigned char> bytes = encodeWav(compose());

  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    std::perror(("orbisonic-demosong: " + part).c_str());
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
    std::perror(("orbisonic-demosong: " + path).c_str());
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
