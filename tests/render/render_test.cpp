// orbisonic-render as a real process on real files, and against the real
// Tempowarp.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "tests/support/process.h"
#include "tests/support/testenv.h"

using namespace orbi;

namespace {

std::string renderProgram() { return test::binDir() + "/orbisonic-render"; }

// Holds decoded sound as doubles in interleaved order: frame f, channel c sits at index
// f*channels+c.
struct Audio {
  int rate = 0, channels = 0;
  std::vector<double> samples;  // interleaved
  // A default Audio, or one that readAudio could not open, has channels 0. frames() then returns 0
  // rather than dividing by zero.
  size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
  // No bounds check is made. Callers keep frame below frames() and c below channels.
  double at(size_t frame, int c) const { return samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(c)]; }
};

// Structured test sound: two tones per channel under a slow envelope.
Audio tones(int rate, int channels, double seconds, double f1 = 440, double f2 = 1250) {
  // Each channel's two tones are scaled by 1+0.5c and 1+0.7c, so the channels differ. At the
  // defaults, channel 1 carries 660 and 2125 Hz. The 3 Hz envelope swings between 0.2 and 1.0, so
  // the peak stays under 0.75.
  Audio a{rate, channels, {}};
  // The length is truncated to whole frames: 0.5 s at 44100 Hz gives 22050 frames.
  const auto n = static_cast<size_t>(seconds * rate);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (int c = 0; c < channels; ++c) {
      const double g = f1 * (1 + 0.5 * c), h = f2 * (1 + 0.7 * c);
      a.samples.push_back((0.45 * std::sin(2 * M_PI * g * t) + 0.3 * std::sin(2 * M_PI * h * t + 1.0)) *
                          (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)));
    }
  }
  return a;
}

// Every channel gets the same sine at amplitude 0.5. Its RMS is 0.5/sqrt(2), about 0.354, which
// the format and track tests compare against.
Audio sine(int rate, int channels, double seconds, double freq) {
  Audio a{rate, channels, {}};
  const auto n = static_cast<size_t>(seconds * rate);
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < channels; ++c) a.samples.push_back(0.5 * std::sin(2 * M_PI * freq * i / rate));
  return a;
}

// Written by libsndfile itself; false when it cannot write that format here.
bool writeAudio(const std::string& path, const Audio& a, int format) {
  SF_INFO info{};
  info.samplerate = a.rate;
  info.channels = a.channels;
  info.format = format;
  // Formats this libsndfile build cannot write are refused here, so the caller can name the format
  // instead of failing at open.
  if (!sf_format_check(&info)) return false;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const auto wrote = sf_writef_double(f, a.samples.data(), static_cast<sf_count_t>(a.frames()));
  sf_close(f);
  // Success only when every frame was written. The file is closed first, whatever the count.
  return wrote == static_cast<sf_count_t>(a.frames());
}

// If the file cannot be opened, this returns rate 0, channels 0 and no samples. If asked, it also
// returns the header's format word (major type plus subtype).
Audio readAudio(const std::string& path, int* format = nullptr) {
  SF_INFO info{};
  Audio a;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return a;
  a.rate = info.samplerate;
  a.channels = info.channels;
  a.samples.resize(static_cast<size_t>(info.frames * info.channels));
  // The buffer is first sized from the header, then shrunk to what was actually read, so a short
  // read leaves no trailing zeros.
  a.samples.resize(static_cast<size_t>(sf_readf_double(f, a.samples.data(), info.frames) * info.channels));
  if (format) *format = info.format;
  sf_close(f);
  return a;
}

// Reads samples as interleaved 16-bit integers for exact comparisons. It returns an empty vector
// when the file cannot be opened, and it is not shrunk after a short read.
std::vector<std::int16_t> readWav16(const std::string& path) {
  SF_INFO info{};
  std::vector<std::int16_t> s;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return s;
  s.resize(static_cast<size_t>(info.frames * info.channels));
  sf_read_short(f, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(f);
  return s;
}

struct Run {
  // rc keeps -1 only until render sets it; a timeout becomes -1000.
  int rc = -1;
  std::string err;
};

// Runs orbisonic-render with stderr sent to a file in dir and waits up to 60 s. The stderr file is
// removed afterwards so it never shows up in filesIn listings, which FailuresLeaveNothing
// compares.
Run render(const std::string& dir, const std::vector<std::string>& args) {
  const std::string errPath = dir + "/stderr.txt";
  test::Process p(renderProgram(), args, errPath);
  Run r;
  const auto rc = p.wait(60000);
  r.rc = rc.value_or(-1000);
  const auto bytes = test::readFile(errPath);
  r.err.assign(bytes.begin(), bytes.end());
  std::remove(errPath.c_str());
  return r;
}

// Returns the sorted names in dir without "." and "..", or an empty list if dir cannot be opened.
// Sorting lets two listings be compared with ==.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (auto* e = readdir(d))
      if (std::string n = e->d_name; n != "." && n != "..") names.push_back(n);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Frequency from upward zero crossings of channel c over the middle half.
double frequency(const Audio& a, int c) {
  // Only the middle half is measured, away from the engine's start-up and tail.
  const size_t from = a.frames() / 4, to = 3 * a.frames() / 4;
  size_t first = 0, last = 0, count = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (a.at(i - 1, c) < 0 && a.at(i, c) >= 0) {
      if (count == 0) first = i;
      last = i;
      ++count;
    }
  // count-1 whole periods lie between the first and last upward crossings. For 1000 Hz at 44100 Hz
  // over 22050 frames, about 499 periods span about 22006 frames, which gives about 1000 Hz. Fewer
  // than two crossings give 0.
  return count > 1 ? (count - 1) * static_cast<double>(a.rate) / static_cast<double>(last - first) : 0;
}

double rms(const Audio& a, int c, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += a.at(i, c) * a.at(i, c);
  // An empty range divides by 1 and returns 0 instead of NaN.
  return std::sqrt(s / static_cast<double>(std::max<size_t>(1, to - from)));
}

std::string full(double v) {
  char buf[40];
  // Seventeen significant digits round-trip a double. The factor written to the store and the one
  // passed on the command line are therefore the same value.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

// The output is Tempowarp's FOut.dat for the same input and factors, minus
// the engine's silent start, with the whole tail.
TEST(Render, EqualsTempowarpSampleForSample) {
  struct Case { double tempo, semitones; };
  for (auto c : std::vector<Case>{{1, 0}, {0.8, 0}, {1.25, 3}, {1, -12}}) {
    SCOPED_TRACE("tempo " + full(c.tempo) + " semitones " + full(c.semitones));
    test::TempAppDir app;
    SharedSettings store{app.settingsPath()};
    const std::string K(proto::kAppKelvane), P(proto::kSecPhonoplex);
    // qt is the reciprocal of tempo and qp is 2^(-semitones/12). Tempo 1.25 gives qt 0.8; +3
    // semitones gives qp about 0.841; -12 gives qp 2.
    const double qt = 1 / c.tempo, qp = std::pow(2.0, -c.semitones / 12);
    // The settings are written before Tempowarp is started, so it runs with the same rate,
    // channels, bits and factors that render is given.
    store.write(K, P, proto::kStatus, "WAV");
    store.writeInt(K, P, proto::kFs, 44100);
    store.writeInt(K, P, proto::kCh, 2);
    store.writeInt(K, P, proto::kBt, 16);
    store.write(K, P, proto::kMode, "ON");
    store.write(K, P, proto::kCheackPause, "False");
    store.write(K, P, proto::kQT, full(qt));
    store.write(K, P, proto::kQP, full(qp));

    // 16-bit stereo, not a whole number of blocks.
    const Audio in = tones(44100, 2, 0.5);
    ASSERT_TRUE(writeAudio(app.path("in.wav"), in, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const auto pcm = readWav16(app.path("in.wav"));
    std::vector<unsigned char> left, right;
    // Each stereo frame is split into two byte streams, one per channel, each sample as two
    // little-endian bytes.
    for (size_t i = 0; i < pcm.size(); i += 2)
      for (auto [v, out] : {std::pair{pcm[i], &left}, std::pair{pcm[i + 1], &right}}) {
        out->push_back(static_cast<unsigned char>(v & 0xff));
        out->push_back(static_cast<unsigned char>((v >> 8) & 0xff));
      }
    test::writeFile(app.path("FLeft.dat"), left);
    test::writeFile(app.path("FRight.dat"), right);

    test::Process tw(test::binDir() + "/Tempowarp");
    ASSERT_EQ(tw.wait(30000), 0);
    // FOut.dat holds interleaved 16-bit stereo. Its size must be a multiple of 4 bytes, and it
    // holds fout.size()/2 samples.
    const auto fout = test::readFile(app.path("FOut.dat"));

    auto r = render(app.dir(), {"--quiet", "--tempo", full(c.tempo), "--semitones", full(c.semitones),
                                app.path("in.wav"), app.path("out.wav")});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto out = readWav16(app.path("out.wav"));
    ASSERT_GT(out.size(), 0u);
    ASSERT_EQ(fout.size() % 4, 0u);
    ASSERT_GE(fout.size() / 2, out.size());
    // trimmed counts 16-bit samples across both channels, so trimmed/2 is frames.
    const size_t trimmed = fout.size() / 2 - out.size();
    // What is left out is the engine's silent start-up: at most 4N frames at
    // the output rate, and all of them at factor 1.
    EXPECT_LE(static_cast<double>(trimmed / 2), std::round(4 * 440 * qp));
    EXPECT_GE(static_cast<double>(trimmed / 2), 4 * 440 * qp * 0.85);
    if (c.tempo == 1 && c.semitones == 0) {
      // At tempo 1 and 0 semitones, exactly 1760 frames are left out.
      EXPECT_EQ(trimmed / 2, 4 * 440u);
    }
    size_t mismatches = 0, loud = 0;
    for (size_t i = 0; i < fout.size() / 2; ++i) {
      // Each sample is rebuilt from its low and high bytes, then read back as a signed 16-bit
      // value.
      const auto v = static_cast<std::int16_t>(fout[2 * i] | (fout[2 * i + 1] << 8));
      // Every skipped leading sample must be zero; every later one must equal render's sample.
      if (i < trimmed) loud += v != 0;
      else mismatches += v != out[i - trimmed];
    }
    EXPECT_EQ(loud, 0u);
    EXPECT_EQ(mismatches, 0u);
  }
}

// Any format libsndfile reads, at its own rate and channel count; WAV and
// FLAC out at 16 or 24 bits. At tempo 1 the sound comes out whole.
TEST(Render, ReadsAndWritesTheFormats) {
  // Each case gives the input name, the format it is written in, its rate and channels, the output
  // name, the --bits asked for, and the subtype expected back.
  struct Case { const char* in; int format; int rate, channels; const char* out; int bits; int outSubtype; };
  const std::vector<Case> cases{
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, 2, "o.wav", 16, SF_FORMAT_PCM_16},
      {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, "o.flac", 24, SF_FORMAT_PCM_24},
      {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, "o.wav", 24, SF_FORMAT_PCM_24},
      {"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, "o.flac", 16, SF_FORMAT_PCM_16},
      {"r48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, "o.wav", 16, SF_FORMAT_PCM_16},
      {"r96.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 2, "o.flac", 24, SF_FORMAT_PCM_24},
      {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, "o.wav", 16, SF_FORMAT_PCM_16},
      {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, "o.WAV", 16, SF_FORMAT_PCM_16},
      {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, "o.wav", 16, SF_FORMAT_PCM_16},
      {"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, "o.wav", 16, SF_FORMAT_PCM_16},
      {"in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, "o.flac", 16, SF_FORMAT_PCM_16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    test::TempAppDir dir;
    const Audio in = sine(c.rate, c.channels, 1.0, 1000);
    ASSERT_TRUE(writeAudio(dir.path(c.in), in, c.format)) << "libsndfile cannot write " << c.in << " here";
    auto r = render(dir.dir(), {"--bits", std::to_string(c.bits), dir.path(c.in), dir.path(c.out)});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Without --quiet, a progress bar would be the only other stderr output; none is expected
    // because stderr is a file.
    EXPECT_EQ(r.err, "") << "no progress bar when stderr is not a terminal";
    int format = 0;
    const Audio out = readAudio(dir.path(c.out), &format);
    EXPECT_EQ(out.rate, c.rate);
    EXPECT_EQ(out.channels, c.channels);
    EXPECT_EQ(format & SF_FORMAT_SUBMASK, c.outSubtype);
    // The test expects "o.WAV", written in capitals, to come out as WAV; only a name ending in
    // "flac" counts as FLAC.
    EXPECT_EQ(format & SF_FORMAT_TYPEMASK, std::string(c.out).ends_with("flac") ? SF_FORMAT_FLAC : SF_FORMAT_WAV);
    // Whole: the tail is kept (an encoder's padding may add a little).
    const double n = 4.0 * c.rate * 220 / 22050;
    EXPECT_GE(static_cast<double>(out.frames()), static_cast<double>(in.frames()));
    EXPECT_LE(static_cast<double>(out.frames()), static_cast<double>(in.frames()) + 2 * n + 4096);
    for (int ch = 0; ch < c.channels; ++ch) {
      EXPECT_NEAR(frequency(out, ch), 1000, 5);
      // The level over the second quarter must stay at the input sine's RMS, within 0.05.
      EXPECT_NEAR(rms(out, ch, out.frames() / 4, out.frames() / 2), 0.5 / std::sqrt(2.0), 0.05);
    }
    // A name containing ".part-" left behind would mean an unfinished output file was not cleaned
    // up.
    for (const auto& name : filesIn(dir.dir())) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
  }
}

// --start/--end render the span as the whole render of the cut input: the
// chain starts from silence there, as Tempowarp after a seek. A start beyond
// the input and an end before the start are refused.
TEST(Render, StartAndEndRenderTheSpanAsTheChainFromThere) {
  test::TempAppDir dir;
  const Audio in = tones(44100, 2, 3.0);
  ASSERT_TRUE(writeAudio(dir.path("in.wav"), in, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  Audio cut{44100, 2, {}};
  // Frames 33075 to 88200 are 0.75 s to 2 s at 44100 Hz. Each is doubled for the two interleaved
  // channels.
  cut.samples.assign(in.samples.begin() + 2 * 33075, in.samples.begin() + 2 * 88200);
  ASSERT_TRUE(writeAudio(dir.path("cut.wav"), cut, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  for (const char* tempo : {"1", "1.25", "0.6"}) {
    SCOPED_TRACE(tempo);
    auto r = render(dir.dir(), {"--tempo", tempo, "--semitones", "3", "--start", "0.75", "--end", "2",
                                dir.path("in.wav"), dir.path("span.wav")});
    ASSERT_EQ(r.rc, 0) << r.err;
    r = render(dir.dir(), {"--tempo", tempo, "--semitones", "3", dir.path("cut.wav"), dir.path("whole.wav")});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto span = readWav16(dir.path("span.wav")), whole = readWav16(dir.path("whole.wav"));
    ASSERT_GT(span.size(), 44100u);
    // The two renders must match sample for sample, length included.
    EXPECT_TRUE(span == whole) << span.size() << " against " << whole.size();
  }
  // --start 4 lies past the 3 s input and must exit with 1; an end before the start must exit with
  // 2.
  EXPECT_EQ(render(dir.dir(), {"--start", "4", dir.path("in.wav"), dir.path("o.wav")}).rc, 1);
  EXPECT_EQ(render(dir.dir(), {"--start", "2", "--end", "1", dir.path("in.wav"), dir.path("o.wav")}).rc, 2);
  // Neither refused run may leave o.wav behind.
  EXPECT_FALSE(test::fileExists(dir.path("o.wav")));
}

// Tempo scales the duration, semitones the frequency, independently.
TEST(Render, TempoScalesDurationAndSemitonesScalePitch) {
  struct Case { double tempo, semitones, duration, frequency; };
  // duration is 1/tempo and frequency is 2^(semitones/12). +7 semitones gives about 1.4983, and
  // tempo 1.25 gives 0.8.
  for (auto c : std::vector<Case>{{0.5, 0, 2, 1}, {2, 0, 0.5, 1}, {1, 12, 1, 2}, {1, -12, 1, 0.5}, {1.25, 7, 0.8, 1.4983}}) {
    SCOPED_TRACE("tempo " + full(c.tempo) + " semitones " + full(c.semitones));
    test::TempAppDir dir;
    const Audio in = sine(44100, 1, 2.0, 600);
    ASSERT_TRUE(writeAudio(dir.path("in.wav"), in, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    auto r = render(dir.dir(), {"--tempo", full(c.tempo), "--semitones", full(c.semitones), dir.path("in.wav"),
                                dir.path("out.flac")});
    ASSERT_EQ(r.rc, 0) << r.err;
    const Audio out = readAudio(dir.path("out.flac"));
    // Within the engine's blocks (440 frames) at each end.
    EXPECT_NEAR(static_cast<double>(out.frames()), in.frames() * c.duration, 4 * 440.0 * 2);
    // The pitch must be within 1% of 600 Hz times the expected factor.
    EXPECT_NEAR(frequency(out, 0), 600 * c.frequency, 600 * c.frequency * 0.01);
  }
}

// A track moves the sound between the channels as the window's ball would;
// Center leaves it in the middle at full level.
TEST(Render, TrackGainsFollowTheBall) {
  test::TempAppDir dir;
  const Audio in = sine(44100, 1, 4.0, 500);
  ASSERT_TRUE(writeAudio(dir.path("in.wav"), in, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  struct Case { std::vector<std::string> track; bool moves; };
  for (const auto& c : std::vector<Case>{{{"--track", "Circle"}, true},
                                         {{"--track", "PingPongH", "--ball-speed", "900"}, true},
                                         {{"--track", "3D:Circle", "--ball-speed", "1000"}, true},
                                         {{"--track", "Center"}, false}}) {
    SCOPED_TRACE(c.track[1]);
    auto args = c.track;
    args.insert(args.end(), {dir.path("in.wav"), dir.path("out.wav")});
    auto r = render(dir.dir(), args);
    ASSERT_EQ(r.rc, 0) << r.err;
    const Audio out = readAudio(dir.path("out.wav"));
    ASSERT_EQ(out.channels, 2);
    // Left/right balance per 50 ms window over the first three seconds.
    double lowest = 1e9, highest = -1e9;
    // 2205 frames is 50 ms at 44100 Hz, so three seconds give 60 windows.
    const size_t w = 2205;
    for (size_t from = 0; from + w <= 3 * 44100u; from += w) {
      // This is left RMS over right RMS in dB; a positive value means the left channel is louder.
      const double db = 20 * std::log10(rms(out, 0, from, from + w) / rms(out, 1, from, from + w));
      lowest = std::min(lowest, db);
      highest = std::max(highest, db);
    }
    // A moving track must swing the balance past 3 dB in both directions.
    if (c.moves) {
      EXPECT_LT(lowest, -3);
      EXPECT_GT(highest, 3);
    } else {
      // Center must hold the balance within 0.01 dB. Its left level must equal the input sine's
      // RMS, so nothing is lost by panning.
      EXPECT_NEAR(lowest, 0, 0.01);
      EXPECT_NEAR(highest, 0, 0.01);
      EXPECT_NEAR(rms(out, 0, 44100, 2 * 44100), 0.5 / std::sqrt(2.0), 0.01);
    }
  }
}

// The effect box: "normal" is the plain render byte for byte; "echo" and
// "3d" change the sound and keep it whole and unclipped.
TEST(Render, EffectsOverTheTrack) {
  test::TempAppDir dir;
  ASSERT_TRUE(writeAudio(dir.path("in.wav"), sine(44100, 2, 2.0, 500), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const std::vector<std::string> track{"--track", "Circle"};
  auto run = [&](const std::vector<std::string>& extra, const std::string& out) {
    auto args = track;
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {dir.path("in.wav"), dir.path(out)});
    return render(dir.dir(), args);
  };
  ASSERT_EQ(run({}, "plain.wav").rc, 0);
  ASSERT_EQ(run({"--effect", "normal"}, "normal.wav").rc, 0);
  // With --effect normal, the file must equal the plain render byte for byte.
  EXPECT_EQ(test::readFile(dir.path("normal.wav")), test::readFile(dir.path("plain.wav")));
  const Audio plain = readAudio(dir.path("plain.wav"));
  std::vector<std::string> effects{"echo"};
  // "3d" is tried only when the default SOFA file is installed.
  if (test::fileExists("/usr/share/libmysofa/default.sofa")) effects.push_back("3d");
  for (const std::string& e : effects) {
    SCOPED_TRACE(e);
    auto r = run({"--effect", e}, e + ".wav");
    ASSERT_EQ(r.rc, 0) << r.err;
    const Audio out = readAudio(dir.path(e + ".wav"));
    ASSERT_EQ(out.channels, 2);
    // An effect may lengthen the sound, for example with an echo tail, but must never shorten it.
    EXPECT_GE(out.samples.size(), plain.samples.size());
    EXPECT_NE(test::readFile(dir.path(e + ".wav")), test::readFile(dir.path("plain.wav")));
    const double level = rms(out, 0, 44100 / 2, 3 * 44100 / 2);
    EXPECT_GT(level, 0.02) << "the sound is still there (distance lowers it)";
    // The largest magnitude must stay below full scale, so nothing clips.
    EXPECT_LT(*std::max_element(out.samples.begin(), out.samples.end(),
                                [](double a, double b) { return std::abs(a) < std::abs(b); }),
              1.0);
  }
}

// Bad input, output or options: one line on stderr, a non-zero exit and no
// file left behind, not even a partial one.
TEST(Render, FailuresLeaveNothing) {
  test::TempAppDir dir;
  ASSERT_TRUE(writeAudio(dir.path("in.wav"), sine(44100, 2, 0.5, 440), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ASSERT_TRUE(writeAudio(dir.path("three.wav"), sine(44100, 3, 0.5, 440), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  // 5000 identical bytes carry no audio header, so render must fail to read them.
  test::writeFile(dir.path("noise.wav"), std::vector<unsigned char>(5000, 0x5a));
  // A zero-length sine writes a valid header with no frames.
  ASSERT_TRUE(writeAudio(dir.path("empty.wav"), sine(44100, 2, 0, 440), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  // Every failing case must leave this exact listing, so no output or partial file may remain.
  const auto before = filesIn(dir.dir());
  struct Case { std::vector<std::string> args; const char* says; };
  const std::vector<Case> cases{
      {{dir.path("missing.wav"), dir.path("out.wav")}, "cannot read"},
      {{dir.path("noise.wav"), dir.path("out.wav")}, "cannot read"},
      {{dir.path("in.wav"), dir.path("out.mp3")}, "unsupported output"},
      {{dir.path("in.wav"), dir.path("out")}, "unsupported output"},
      {{"--tempo", "3", dir.path("in.wav"), dir.path("out.wav")}, "--tempo"},
      {{"--semitones", "x", dir.path("in.wav"), dir.path("out.wav")}, "--semitones"},
      {{"--tempo", "0.5", "--semitones", "12", dir.path("in.wav"), dir.path("out.wav")}, "range"},
      {{"--track", "Manual", dir.path("in.wav"), dir.path("out.wav")}, "Manual"},
      {{"--track", "Square", dir.path("in.wav"), dir.path("out.wav")}, "unknown track"},
      {{"--radius", "200", dir.path("in.wav"), dir.path("out.wav")}, "need --track"},
      {{"--bits", "8", dir.path("in.wav"), dir.path("out.wav")}, "--bits"},
      {{"--effect", "surround", dir.path("in.wav"), dir.path("out.wav")}, "--effect"},
      {{"--frobnicate", dir.path("in.wav"), dir.path("out.wav")}, "unknown option"},
      {{dir.path("in.wav")}, "output"},
      {{dir.path("three.wav"), dir.path("out.wav")}, "3 channels"},
      {{dir.path("empty.wav"), dir.path("out.wav")}, "holds no sound (0 frames)"},
      {{dir.path("in.wav"), dir.dir() + "/no/such/folder/out.wav"}, "cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    auto r = render(dir.dir(), c.args);
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Exactly one newline means the reason fits on one line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(filesIn(dir.dir()), before);
  }
}

// --help describes the command line; --version is the common line.
TEST(Render, HelpAndVersion) {
  EXPECT_NE(test::runCapture({renderProgram(), "--help"}).find("--semitones"), std::string::npos);
  // rfind with position 0 is a prefix test: the version line must start with the program name and
  // a space.
  EXPECT_EQ(test::runCapture({renderProgram(), "--version"}).rfind("orbisonic-render ", 0), 0u);
}
