#include "render/render.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "common/dsp/wsola.h"
#include "common/motion/movement_view.h"
#include "common/motion/pan_volume.h"
#include "common/motion/trajectories.h"

namespace orbi::render {

namespace {

// Tempowarp's engine settings and flush rule (tempowarp/run_loops.cpp): the
// output must match its FOut.dat sample for sample.
constexpr std::int16_t kDecimation = 5;
constexpr double kWindowPar = 2.0 / 3.0;
constexpr int kMinFlushBlocks = 4;
constexpr int kMaxFlushBlocks = 64;
constexpr int kMaxChannels = 2;
// Blocks read and processed per round, and the rounds in flight: the channel
// threads may run that many chunks ahead of the writing.
constexpr size_t kChunkBlocks = 32;
constexpr size_t kRingChunks = 4;

// ---- Command line ---------------------------------------------------------

std::string realToText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}


std::optional<double> realOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int> intOf(const std::string& text) {
  const auto v = realOf(text);
  if (!v || *v != std::floor(*v) || std::abs(*v) > 1e9) return std::nullopt;
  return static_cast<int>(*v);
}

// ---- Tracks ---------------------------------------------------------------

enum class TrackKind { Center, Circle2D, HalfCircle2D, FixH8_2D, FixV8_2D, PingPongH, PingPongV, Circle3D, FixV8_3D };

struct TrackChoice {
  const char* name;
  TrackKind kind;
  int firstIntervalMs;  // the timer's interval when the track is chosen
};

// The window's track box: "2 Dim" names, then "3 Dim" ones with a prefix
// (the two lists share names). "Manual" follows the mouse and has no place here.
constexpr std::array<TrackChoice, 10> kTracks{{
    {"Center", TrackKind::Center, 0},
    {"Circle", TrackKind::Circle2D, 25},
    {"HalfCircle", TrackKind::HalfCircle2D, 100},
    {"Fix8H", TrackKind::FixH8_2D, 100},
    {"Fix8V", TrackKind::FixV8_2D, 100},
    {"PingPongH", TrackKind::PingPongH, 25},
    {"PingPongV", TrackKind::PingPongV, 25},
    {"3D:Center", TrackKind::Center, 0},
    {"3D:Circle", TrackKind::Circle3D, 50},
    {"3D:Fix8V", TrackKind::FixV8_3D, 10},
}};

const TrackChoice* trackNamed(const std::string& name) {
  for (const auto& t : kTracks)
    if (name == t.name) return &t;
  return nullptr;
}

std::int32_t roundHalfEven(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

// The room and ball in the window's standard layout, and the four knobs; the
// trajectories ask for nothing else that matters to the sound.
class OfflineView final : public MovementView {
 public:
  explicit OfflineView(const Options& o) : knobs_{o.ballSpeed, o.radius, o.hor, o.ver} {}
  void moveBall(double, double) override {}
  void setBallVisible(bool) override {}
  void raiseBall() override {}
  double ballWidthPixels() const override { return 30; }
  double ballHeightPixels() const override { return 33; }
  std::string ballTag() const override { return "NOT_MOVE"; }
  void setBallTag(const std::string&) override {}
  RoomGeometry roomGeometry() const override { return {40, 320, 6350 / 15.0, 363}; }
  void setRoomCursor(RoomCursor) override {}
  void setMeterLevel(Meter, double) override {}
  int knobPosition(BallKnob k) const override { return std::clamp(knobs_[static_cast<int>(k)], 0, 1000); }
  void setKnobPosition(BallKnob k, int position) override { knobs_[static_cast<int>(k)] = position; }
  void setKnobLabel(BallKnob, const std::string&) override {}
  void setDimIndex(int) override {}
  void clearTracks() override {}
  void addTrack(const std::string&) override {}
  void setTrackIndex(int) override {}
  WindowRect manualArea() const override { return {}; }
  WindowPoint cursorPosition() const override { return {}; }
  bool filePlaybackActive() const override { return true; }
  bool cdSourceOn() const override { return false; }
  void disableCdPanelTimer() override {}

 private:
  std::array<int, 4> knobs_;
};

// The playback engine's pan law as linear gains.
class GainEngine final : public PanVolume {
 public:
  bool DatVolume(std::int32_t v) override {
    if (v < -10000 || v > 0) return false;
    volume_ = v;
    update();
    return true;
  }
  bool DatBalance(std::int32_t b) override {
    if (b < -10000 || b > 10000) return false;
    pan_ = b;
    update();
    return true;
  }
  double left = 1, right = 1;

 private:
  void update() {
    // Hundredths of a decibel; a positive pan attenuates the left channel.
    const double v = volume_ / 100.0;
    left = std::pow(10.0, (v - (pan_ > 0 ? pan_ / 100.0 : 0.0)) / 20.0);
    right = std::pow(10.0, (v + (pan_ < 0 ? pan_ / 100.0 : 0.0)) / 20.0);
  }
  std::int32_t volume_ = 0, pan_ = 0;
};

// The window's movement over output time: the track timer's ticks at their
// intervals, each one step of the trajectory with the knob arguments the
// window's tick computes.
class TrackPlayer {
 public:
  TrackPlayer(const TrackChoice& choice, const Options& o, int rate)
      : choice_(choice), view_(o), paths_(view_), rate_(rate) {
    paths_.setEngine(&gains_);
    const double cx = roundHalfEven(view_.roomGeometry().width / 2 + 40 - view_.ballWidthPixels() / 2);
    const double cy = roundHalfEven(363 / 2.0 + 320 - view_.ballHeightPixels() / 2);
    cx_ = static_cast<std::int32_t>(cx);
    cy_ = static_cast<std::int32_t>(cy);
    switch (choice.kind) {
      case TrackKind::HalfCircle2D: paths_.shared.HalfCircleDirection = 1; break;
      case TrackKind::PingPongH:
      case TrackKind::PingPongV: paths_.shared.PingPongDirection = 1; break;
      case TrackKind::Circle3D: paths_.shared.Angle3D = -3.141592654 / 2; break;
      case TrackKind::FixV8_3D: paths_.shared.Angle3D = -90; break;
      default: break;
    }
    intervalMs_ = choice.firstIntervalMs;
    nextTick_ = framesOf(intervalMs_);
  }

  // Gains for output frame `frame` (called with increasing frames).
  void at(std::int64_t frame, double& left, double& right) {
    while (intervalMs_ > 0 && static_cast<double>(frame) >= nextTick_) {
      tick();
      nextTick_ += framesOf(intervalMs_);
    }
    left = gains_.left;
    right = gains_.right;
  }

 private:
  double framesOf(int ms) const { return ms * static_cast<double>(rate_) / 1000.0; }

  void tick() {
    const int S = view_.knobPosition(BallKnob::Speed);
    const int R = view_.knobPosition(BallKnob::Rad);
    const int H = view_.knobPosition(BallKnob::Hor);
    const int V = view_.knobPosition(BallKnob::Ver);
    switch (choice_.kind) {
      case TrackKind::Circle2D: {
        const auto s18 = static_cast<std::int16_t>(S * 18);
        paths_.Circle_2D(roundHalfEven(R * 0.14 + 40), roundHalfEven(s18 / 1000.0 + 1), cx_, cy_);
        break;
      }
      case TrackKind::HalfCircle2D: {
        intervalMs_ = roundHalfEven(200 - S / 1000.0 * 199);
        const auto h9 = static_cast<std::int16_t>(H * 9);
        paths_.HalfCircle_2D(static_cast<std::int16_t>(roundHalfEven(R * 0.179 + 1)), 10 - h9 / 1000.0, cx_, cy_);
        break;
      }
      case TrackKind::FixH8_2D:
        intervalMs_ = roundHalfEven(200 - S * 0.199);
        paths_.FixH8_2D(static_cast<std::int16_t>(roundHalfEven(H * 0.079 + 1)),
                        static_cast<std::int16_t>(roundHalfEven(10 - V * 0.008)), cx_, cy_);
        break;
      case TrackKind::FixV8_2D: {
        intervalMs_ = roundHalfEven(200 - S * 0.199);
        const std::int32_t rx = roundHalfEven(H * 0.09 + 10);
        const std::int32_t ry = roundHalfEven(V * 0.017 + 5);
        paths_.FixV8_2D(rx, ry, rx, ry, cx_, cy_);
        break;
      }
      case TrackKind::PingPongH: paths_.PingPongH(roundHalfEven(S / 10.0), roundHalfEven(V / 10.0 - 50)); break;
      case TrackKind::PingPongV: paths_.PingPongV(roundHalfEven(S / 10.0), roundHalfEven(H / 10.0 - 50)); break;
      case TrackKind::Circle3D:
        intervalMs_ = roundHalfEven(210 - S / 1000.0 * 199);
        paths_.Circle_3D(roundHalfEven(R * 0.14 + 40), cx_, cy_);
        break;
      case TrackKind::FixV8_3D:
        intervalMs_ = roundHalfEven(200 - S / 1000.0 * 199);
        paths_.FixV8_3D(90, 90, 90, 90, cx_, cy_);
        break;
      case TrackKind::Center: break;
    }
    // A zero interval would tick on every frame: the window's timer still
    // waits for its event loop, about a millisecond.
    intervalMs_ = std::max(intervalMs_, 1);
  }

  TrackChoice choice_;
  OfflineView view_;
  GainEngine gains_;
  Trajectories paths_;
  int rate_;
  std::int32_t cx_ = 0, cy_ = 0;
  int intervalMs_ = 0;
  double nextTick_ = 0;
};

// ---- Stage timers ----------------------------------------------------------

// With ORBI_RENDER_TIMES set, renderFile reports to stderr how its wall time
// splits into stages; for profiling only.
class StageTimes {
 public:
  using Clock = std::chrono::steady_clock;
  enum Stage { Open, Setup, Read, Wait, Convert, Write, Close, Commit, Engine0, Engine1, kStages };
  StageTimes() : on_(std::getenv("ORBI_RENDER_TIMES") != nullptr), start_(Clock::now()) {}
  ~StageTimes() {
    if (!on_) return;
    static constexpr const char* kNames[] = {"open", "setup", "read", "wait", "convert", "write", "close", "commit", "engine0", "engine1"};
    std::fprintf(stderr, "render stages (ms):");
    for (int i = 0; i < kStages; ++i) std::fprintf(stderr, " %s %.2f", kNames[i], ms_[i]);
    std::fprintf(stderr, " total %.2f\n", std::chrono::duration<double, std::milli>(Clock::now() - start_).count());
  }
  StageTimes(const StageTimes&) = delete;
  StageTimes& operator=(const StageTimes&) = delete;
  Clock::time_point now() const { return on_ ? Clock::now() : Clock::time_point{}; }
  // Adds the time since `from` to `stage`; each stage is touched by one thread.
  void add(Stage stage, Clock::time_point from) {
    if (on_) ms_[stage] += std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  }

 private:
  bool on_;
  Clock::time_point start_;
  double ms_[kStages] = {};
};

// ---- Files ----------------------------------------------------------------

std::string lowerExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

struct SndCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndCloser>;

// A temporary file beside the final one; removed unless committed.
class TempOutput {
 public:
  explicit TempOutput(const std::string& finalPath) : final_(finalPath) {
    const auto slash = finalPath.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    std::string pattern = dir + "." + base + ".part-XXXXXX";
    fd_ = ::mkstemp(pattern.data());
    if (fd_ >= 0) path_ = pattern;
    else error_ = std::strerror(errno);
  }
  ~TempOutput() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty() && !committed_) ::unlink(path_.c_str());
  }
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }
  // The permissions a new file would have, then the rename.
  bool commit() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd_, 0666 & ~mask);
    if (::rename(path_.c_str(), final_.c_str()) != 0) {
      error_ = std::strerror(errno);
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  std::string final_, path_, error_;
  int fd_ = -1;
  bool committed_ = false;
};

// Tempowarp's conversion to 16 bits: times 32768, rounded half to even
// without a library call, clamped.
inline std::int32_t toInt(double z, double scale, double lo, double hi) {
  constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52
  const double r = (z * scale + kRound) - kRound;
  return static_cast<std::int32_t>(std::clamp(r, lo, hi));
}

// toInt over z[0..count) into out[i * stride], shifted left by `shift` bits,
// two samples at a time with the same operations in SSE2.
template <class T>
void pack(const double* z, size_t count, double scale, double lo, double hi, int shift, T* out, size_t stride) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128d s = _mm_set1_pd(scale), k = _mm_set1_pd(6755399441055744.0);
  const __m128d vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi);
  for (; i + 2 <= count; i += 2) {
    __m128d v = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(z + i), s), k), k);
    v = _mm_min_pd(_mm_max_pd(v, vlo), vhi);
    const __m128i q = _mm_cvttpd_epi32(v);
    out[i * stride] = static_cast<T>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(q)) << shift);
    out[(i + 1) * stride] = static_cast<T>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(q, 4))) << shift);
  }
#endif
  for (; i < count; ++i) out[i * stride] = static_cast<T>(static_cast<std::uint32_t>(toInt(z[i], scale, lo, hi)) << shift);
}

// Channel c of `count` interleaved stereo 16-bit frames as doubles, x / 32768
// (exact, as libsndfile converts); four frames at a time with SSE2.
void unpackStereo(const short* src, size_t c, size_t count, double* dst) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128d s = _mm_set1_pd(1.0 / 32768.0);
  for (; i + 4 <= count; i += 4) {
    const __m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    // Each 32-bit lane holds a frame, channel 0 in its low half.
    const __m128i v = c == 0 ? _mm_srai_epi32(_mm_slli_epi32(frames, 16), 16) : _mm_srai_epi32(frames, 16);
    _mm_storeu_pd(dst + i, _mm_mul_pd(_mm_cvtepi32_pd(v), s));
    _mm_storeu_pd(dst + i + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), s));
  }
#endif
  for (; i < count; ++i) dst[i] = src[2 * i + c] * (1.0 / 32768.0);
}

struct Channel {
  ClsWsolaQuick engine;
  std::vector<double> in;
  void setUp(int n) {
    engine.SetUp(static_cast<std::int16_t>(n), kDecimation, kWindowPar);
    in.assign(static_cast<size_t>(n), 0.0);
  }
};

}  // namespace

Factors factorsFor(double tempo, double semitones) { return {1.0 / tempo, std::pow(2.0, -semitones / 12.0)}; }

bool factorsSupported(const Factors& f) {
  const double t = f.timeFactor();
  return t >= 0.5 - 1e-12 && t <= 2.0 + 1e-12;
}

int blockSize(int rate) { return static_cast<int>(std::nearbyint(rate * 220.0 / 22050.0)); }

std::optional<Options> parseArguments(const std::vector<std::string>& args, std::string& error) {
  Options o;
  std::vector<std::string> files;
  bool knobGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    auto realIn = [&](double lo, double hi, double& target) {
      const auto text = value();
      if (!text) return false;
      const auto v = realOf(*text);
      if (!v || *v < lo || *v > hi) {
        error = "option " + a + " takes a number from " + realToText(lo) + " to " + realToText(hi) + ", not '" + *text + "'";
        return false;
      }
      target = *v;
      return true;
    };
    auto knobIn = [&](int& target) {
      const auto text = value();
      if (!text) return false;
      const auto v = intOf(*text);
      if (!v || *v < 0 || *v > 1000) {
        error = "option " + a + " takes a whole number from 0 to 1000, not '" + *text + "'";
        return false;
      }
      target = *v;
      knobGiven = true;
      return true;
    };
    if (a == "--tempo") {
      if (!realIn(0.5, 2, o.tempo)) return std::nullopt;
    } else if (a == "--semitones") {
      if (!realIn(-12, 12, o.semitones)) return std::nullopt;
    } else if (a == "--track") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (*text == "Manual") {
        error = "the Manual track follows the mouse and cannot be rendered";
        return std::nullopt;
      }
      if (!trackNamed(*text)) {
        std::string names;
        for (const auto& t : kTracks) names += std::string(names.empty() ? "" : ", ") + t.name;
        error = "unknown track '" + *text + "' (one of " + names + ")";
        return std::nullopt;
      }
      o.track = *text;
    } else if (a == "--ball-speed") {
      if (!knobIn(o.ballSpeed)) return std::nullopt;
    } else if (a == "--radius") {
      if (!knobIn(o.radius)) return std::nullopt;
    } else if (a == "--hor") {
      if (!knobIn(o.hor)) return std::nullopt;
    } else if (a == "--ver") {
      if (!knobIn(o.ver)) return std::nullopt;
    } else if (a == "--bits") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (*text != "16" && *text != "24") {
        error = "option --bits takes 16 or 24, not '" + *text + "'";
        return std::nullopt;
      }
      o.bits = *text == "16" ? 16 : 24;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    error = files.size() < 2 ? "an input and an output file are needed" : "only one input and one output file";
    return std::nullopt;
  }
  if (knobGiven && o.track.empty()) {
    error = "the ball knobs (--ball-speed, --radius, --hor, --ver) need --track";
    return std::nullopt;
  }
  if (!factorsSupported(factorsFor(o.tempo, o.semitones))) {
    error = "tempo " + realToText(o.tempo) + " with " + realToText(o.semitones) +
            " semitones is beyond the engine's range (tempo times 2^(semitones/12) must be within 0.5..2)";
    return std::nullopt;
  }
  o.input = files[0];
  o.output = files[1];
  return o;
}

std::string renderFile(const Options& o, const Progress& progress, const std::function<bool()>& cancelled) {
  const std::string ext = lowerExtension(o.output);
  int major = 0;
  if (ext == "wav") major = SF_FORMAT_WAV;
  else if (ext == "flac") major = SF_FORMAT_FLAC;
  else return "unsupported output type '" + (ext.empty() ? o.output : "." + ext) + "': the output must end in .wav or .flac";

  StageTimes times;
  auto tOpen = times.now();
  SF_INFO inInfo{};
  SndFile in(sf_open(o.input.c_str(), SFM_READ, &inInfo));
  if (!in) return "cannot read " + o.input + ": " + sf_strerror(nullptr);
  const int channels = inInfo.channels;
  if (channels < 1 || channels > kMaxChannels)
    return o.input + " has " + std::to_string(channels) + " channels; only mono and stereo can be rendered";
  const int rate = inInfo.samplerate;
  const int n = blockSize(rate);
  if (n < 8 || n > 2000) return "unsupported sample rate " + std::to_string(rate) + " Hz in " + o.input;

  const Factors f = factorsFor(o.tempo, o.semitones);
  if (!factorsSupported(f)) return "tempo and semitones beyond the engine's range";
  const TrackChoice* choice = o.track.empty() ? nullptr : trackNamed(o.track);
  if (!o.track.empty() && !choice) return "unknown track '" + o.track + "'";
  std::unique_ptr<TrackPlayer> track;
  if (choice && choice->kind != TrackKind::Center) track = std::make_unique<TrackPlayer>(*choice, o, rate);
  // A moving sound needs two channels to move between.
  const int outChannels = choice ? 2 : channels;

  TempOutput temp(o.output);
  if (!temp.ok()) return "cannot write beside " + o.output + ": " + temp.error();
  SF_INFO outInfo{};
  outInfo.samplerate = rate;
  outInfo.channels = outChannels;
  outInfo.format = major | (o.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
  if (!sf_format_check(&outInfo)) return "cannot write " + std::to_string(o.bits) + "-bit " + ext + " at " + std::to_string(rate) + " Hz";
  SndFile out(sf_open_fd(temp.fd(), SFM_WRITE, &outInfo, SF_FALSE));
  if (!out) return "cannot write " + o.output + ": " + sf_strerror(nullptr);

  std::array<Channel, kMaxChannels> ch;
  for (int c = 0; c < channels; ++c) ch[static_cast<size_t>(c)].setUp(n);
  times.add(StageTimes::Open, tOpen);
  const auto tSetup = times.now();

  const bool wide = o.bits == 24;
  const double scale = wide ? 8388608.0 : 32768.0;
  const double lo = -scale, hi = scale - 1;
  // The engine's start-up: 4N silent samples, which the resampler makes
  // 4N * QP frames. When the first search lands a little early, sound starts
  // before that; it is kept, so only exact silence is ever dropped.
  const std::int64_t trimLimit = std::llround(4.0 * n * f.qp);
  std::int64_t trim = 0;
  bool trimming = true;

  // Input is read, and each channel's engine run, a chunk of blocks at a
  // time, pipelined: while the channels' threads process one chunk (and,
  // without a track, convert it to output samples in place), this thread
  // writes the previous one and reads the next. Chunks are small so their
  // buffers stay in cache and are faulted in once.
  const size_t un = static_cast<size_t>(n);
  const size_t uch = static_cast<size_t>(channels);
  const size_t uoch = static_cast<size_t>(outChannels);
  // Engine output per block is round(N * factor) and the resampler's round(that * QP).
  const size_t maxBlockOut = static_cast<size_t>(std::ceil((std::ceil(n * f.timeFactor()) + 1) * f.qp)) + 2;
  // 16-bit PCM is read as shorts; libsndfile's own conversion is x / 32768.
  const bool shortInput = (inInfo.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  const bool packInWorkers = !track;
  // Buffers are left uninitialised: every element is written before it is
  // read, and their pages are then first touched by the thread that fills them.
  struct Chunk {
    std::unique_ptr<double[]> raw;
    std::unique_ptr<short[]> rawShorts;
    std::array<std::unique_ptr<double[]>, kMaxChannels> produced;  // room for the worst case
    std::unique_ptr<short[]> packedShorts;                           // interleaved output samples
    std::unique_ptr<int[]> packedInts;
    std::array<size_t, kChunkBlocks> lengths{};
  };
  std::array<Chunk, kRingChunks> chunks;
  for (auto& k : chunks) {
    if (shortInput) k.rawShorts = std::make_unique_for_overwrite<short[]>(kChunkBlocks * un * uch);
    else k.raw = std::make_unique_for_overwrite<double[]>(kChunkBlocks * un * uch);
    for (int c = 0; c < channels; ++c)
      k.produced[static_cast<size_t>(c)] = std::make_unique_for_overwrite<double[]>(kChunkBlocks * maxBlockOut);
    if (packInWorkers) {
      if (wide) k.packedInts = std::make_unique_for_overwrite<int[]>(kChunkBlocks * maxBlockOut * uoch);
      else k.packedShorts = std::make_unique_for_overwrite<short[]>(kChunkBlocks * maxBlockOut * uoch);
    }
  }
  // Output of the track path, converted on this thread.
  std::vector<short> shorts;
  std::vector<int> ints;
  if (track) {
    if (wide) ints.reserve(kChunkBlocks * maxBlockOut * 2);
    else shorts.reserve(kChunkBlocks * maxBlockOut * 2);
  }

  const double timeFactor = f.timeFactor();
  auto runChannel = [&](Chunk& k, size_t c) {
    const auto t = times.now();
    Channel& e = ch[c];
    double* dst = k.produced[c].get();
    size_t at = 0;
    for (size_t j = 0; j < kChunkBlocks; ++j) {
      if (shortInput) {
        const short* src = k.rawShorts.get() + j * un * uch;
        if (uch == 2) {
          unpackStereo(src, c, un, e.in.data());
        } else {
          for (size_t i = 0; i < un; ++i) e.in[i] = src[i] * (1.0 / 32768.0);
        }
      } else {
        const double* src = k.raw.get() + j * un * uch + c;
        for (size_t i = 0; i < un; ++i) e.in[i] = src[i * uch];
      }
      const double previous = e.engine.LastOutputValue();
      const size_t len = ResampleInto(e.engine.Wsola_Operation(e.in, timeFactor), f.qp, previous, dst + at);
      at += len;
      if (c == 0) k.lengths[j] = len;
    }
    if (packInWorkers) {
      // Lane c, and lane 1 too when one channel fills two.
      const size_t lanes = channels == 1 && outChannels == 2 ? 2 : 1;
      for (size_t l = 0; l < lanes; ++l) {
        if (wide) pack(dst, at, scale, lo, hi, 8, k.packedInts.get() + c + l, uoch);
        else pack(dst, at, scale, lo, hi, 0, k.packedShorts.get() + c + l, uoch);
      }
    }
    times.add(c == 0 ? StageTimes::Engine0 : StageTimes::Engine1, t);
  };

  // One long-lived thread per channel. Chunk i lives in slot i % kRingChunks;
  // `readCount` chunks have been read, channel c has processed `processed[c]`.
  struct Workers {
    std::array<std::thread, kMaxChannels> t;
    std::atomic<std::int64_t> readCount{0};
    std::array<std::atomic<std::int64_t>, kMaxChannels> processed{};
    std::atomic<bool> quit{false};
    size_t count = 0;
    ~Workers() {
      quit.store(true);
      readCount.fetch_add(1);
      readCount.notify_all();
      for (size_t c = 0; c < count; ++c) t[c].join();
    }
  } workers;
  workers.count = uch;
  for (size_t c = 0; c < uch; ++c)
    workers.t[c] = std::thread([&workers, &runChannel, &chunks, c] {
      for (std::int64_t i = 0;; ++i) {
        for (std::int64_t r = workers.readCount.load(); r <= i; r = workers.readCount.load()) workers.readCount.wait(r);
        if (workers.quit.load()) return;
        runChannel(chunks[static_cast<size_t>(i) % kRingChunks], c);
        workers.processed[c].store(i + 1);
        workers.processed[c].notify_one();
      }
    });
  auto writeFrames = [&](const void* data, size_t frames) -> bool {
    const auto t = times.now();
    const auto count = static_cast<sf_count_t>(frames);
    const bool ok = frames == 0 || (wide ? sf_writef_int(out.get(), static_cast<const int*>(data), count)
                                         : sf_writef_short(out.get(), static_cast<const short*>(data), count)) == count;
    times.add(StageTimes::Write, t);
    return ok;
  };

  std::int64_t total = -1;    // input frames, once the end is reached
  std::int64_t consumed = 0;  // input frames read
  auto readChunk = [&](Chunk& k) {
    const auto t = times.now();
    const size_t want = kChunkBlocks * un;
    size_t got = 0;
    while (total < 0 && got < want) {
      const auto rest = static_cast<sf_count_t>(want - got);
      const sf_count_t r = shortInput ? sf_readf_short(in.get(), k.rawShorts.get() + got * uch, rest)
                                      : sf_readf_double(in.get(), k.raw.get() + got * uch, rest);
      if (r <= 0) {
        total = consumed + static_cast<std::int64_t>(got);
        break;
      }
      got += static_cast<size_t>(r);
    }
    consumed += static_cast<std::int64_t>(got);
    const size_t size = want * uch;
    if (shortInput) std::fill(k.rawShorts.get() + got * uch, k.rawShorts.get() + size, short{0});
    else std::fill(k.raw.get() + got * uch, k.raw.get() + size, 0.0);
    times.add(StageTimes::Read, t);
  };

  std::int64_t block = 0;  // index of the next block
  std::int64_t frame = 0;  // output frames before trimming
  int flushBlocks = 0;
  bool done = false;
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  auto lastReport = t0;

  std::int64_t nextRead = 0, nextWrite = 0;
  times.add(StageTimes::Setup, tSetup);
  while (!done) {
    if (cancelled && cancelled()) return "cancelled";
    // Read ahead into every free slot; after the end the chunks are silence.
    while (nextRead < nextWrite + static_cast<std::int64_t>(kRingChunks)) {
      readChunk(chunks[static_cast<size_t>(nextRead) % kRingChunks]);
      workers.readCount.store(++nextRead);
      workers.readCount.notify_all();
    }
    const auto tWait = times.now();
    for (size_t c = 0; c < uch; ++c)
      for (std::int64_t p = workers.processed[c].load(); p <= nextWrite; p = workers.processed[c].load())
        workers.processed[c].wait(p);
    times.add(StageTimes::Wait, tWait);
    const auto tConvert = times.now();
    const Chunk& k = chunks[static_cast<size_t>(nextWrite) % kRingChunks];

    const double* a = k.produced[0].get();
    const double* b = channels == 2 ? k.produced[1].get() : a;
    size_t at = 0;
    // Without a track the frames kept from this chunk are one run: the
    // trimmed start is a prefix, the final silent block a suffix.
    size_t keepFrom = 0, keepTo = 0;
    bool keeping = false;
    for (size_t j = 0; j < kChunkBlocks && !done; ++j, ++block) {
      const size_t len = k.lengths[j];
      // Tempowarp's end: the last partial block is not a flush block, a
      // block wholly past the end is; stop after more than kMinFlushBlocks
      // once a block is silent at 16 bits, or at kMaxFlushBlocks.
      const bool flushing = total >= 0 && (block + 1) * n > total;
      bool silent = false;
      if (flushing) {
        if (block * n >= total) ++flushBlocks;
        silent = true;
        for (size_t i = at; i < at + len && silent; ++i)
          silent = toInt(a[i], 32768.0, -32768.0, 32767.0) == 0 && toInt(b[i], 32768.0, -32768.0, 32767.0) == 0;
        done = flushBlocks > kMinFlushBlocks && (silent || flushBlocks >= kMaxFlushBlocks);
      }
      if (!done || !silent) {
        for (size_t i = at; i < at + len; ++i, ++frame) {
          if (trimming) {
            if (frame < trimLimit && a[i] == 0.0 && b[i] == 0.0) {
              ++trim;
              continue;
            }
            trimming = false;
          }
          if (!track) {
            // The rest of the block is kept whole.
            if (!keeping) keepFrom = i;
            keeping = true;
            frame += static_cast<std::int64_t>(at + len - i);
            break;
          }
          double l = a[i], r = b[i];
          double gl = 1, gr = 1;
          track->at(frame - trim, gl, gr);
          l *= gl;
          r *= gr;
          if (wide) {
            ints.push_back(static_cast<int>(static_cast<std::uint32_t>(toInt(l, scale, lo, hi)) << 8));
            ints.push_back(static_cast<int>(static_cast<std::uint32_t>(toInt(r, scale, lo, hi)) << 8));
          } else {
            shorts.push_back(static_cast<short>(toInt(l, scale, lo, hi)));
            shorts.push_back(static_cast<short>(toInt(r, scale, lo, hi)));
          }
        }
        if (keeping) keepTo = at + len;
      }
      at += len;
    }
    bool written = true;
    if (track) {
      written = wide ? writeFrames(ints.data(), ints.size() / 2) : writeFrames(shorts.data(), shorts.size() / 2);
      ints.clear();
      shorts.clear();
    } else if (keeping) {
      written = wide ? writeFrames(k.packedInts.get() + keepFrom * uoch, keepTo - keepFrom)
                     : writeFrames(k.packedShorts.get() + keepFrom * uoch, keepTo - keepFrom);
    }
    if (!written) return "cannot write " + o.output + ": " + sf_strerror(out.get());
    times.add(StageTimes::Convert, tConvert);
    ++nextWrite;
    if (progress) {
      const auto now = Clock::now();
      if (done || now - lastReport > std::chrono::milliseconds(100)) {
        lastReport = now;
        const double wall = std::chrono::duration<double>(now - t0).count();
        const double fraction =
            done ? 1.0 : inInfo.frames > 0 ? std::min(1.0, double(consumed) / double(inInfo.frames)) : -1.0;
        progress(fraction, wall > 0 ? double(consumed) / rate / wall : 0.0);
      }
    }
  }
  const auto tClose = times.now();
  if (sf_close(out.release()) != 0) return "cannot finish " + o.output;
  times.add(StageTimes::Close, tClose);
  const auto tCommit = times.now();
  const bool committed = temp.commit();
  times.add(StageTimes::Commit, tCommit);
  if (!committed) return "cannot rename the finished output to " + o.output + ": " + temp.error();
  return "";
}

}  // namespace orbi::render
