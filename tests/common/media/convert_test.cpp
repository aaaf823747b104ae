// Sources of every format libsndfile reads, made at test time, planned and
// written into the channel files: their length, and the tone they carry at
// the right frequency and level after folding, resampling and dither.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "common/media/convert.h"
#include "common/media/prepare.h"
#include "common/report.h"
#include "common/store/settings.h"
#include "tests/common/media/audio_fixture.h"
#include "tests/support/testenv.h"

using namespace orbi;
using namespace orbi::test::audio;

namespace {

// True when stat finds anything at the path, a folder as well as a file, so it shows whether a
// channel file was ever made.
bool exists(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

// One source to make and convert; expectDb is the peak level each output channel should measure,
// which differs from the written level only when the tone has to be folded into two sides.
struct Format {
  const char* name;
  const char* file;
  int format, rate, channels;
  std::vector<int> toneChannels;  // empty: all
  double expectDb;                // what each output channel should carry
};

}  // namespace

TEST(Convert, EveryFormatBecomesChannelFilesWithItsToneAndLength) {
  test::TempAppDir app;
  // A peak of -10 dBFS gives writeTone an amplitude of 10^(-10/20), about 0.316 of full scale.
  const double db = -10;
  const std::vector<Format> formats = {
      {"24-bit extensible WAV", "a.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 44100, 2, {}, db},
      {"float WAV", "b.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, {}, db},
      {"double WAV", "c.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 22050, 1, {}, db},
      {"8-bit WAV", "d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, 1, {}, db},
      {"48 kHz WAV", "e.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, {}, db},
      {"96 kHz 24-bit WAV", "f.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 2, {}, db},
      {"mono 8 kHz WAV", "g.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, {}, db},
      // The tone in the centre only: -3 dB into each side.
      {"5.1 FLAC", "h.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 6, {2}, db - 3.0103},
      {"MP3", "i.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, {}, db},
      {"Ogg Vorbis", "j.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, {}, db},
      {"Opus", "k.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, {}, db},
      {"AIFF", "l.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, {}, db},
  };
  // Every format writes the same two channel files, so each iteration reads what its own
  // conversion left there.
  const std::string left = app.path("FLeft.dat"), right = app.path("FRight.dat");
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    const std::string path = app.path(f.file);
    ASSERT_TRUE(writeTone(path, f.format, f.rate, f.channels, 1.0, 440, db, f.toneChannels));

    const SourcePlan plan = PlanSource(path);
    ASSERT_TRUE(plan.accepted) << plan.why;
    // Each source here has a rate, depth, channel count or codec that needs conversion, so none
    // may be planned as canonical.
    EXPECT_FALSE(plan.canonical);
    // Lossy codecs may add a frame or two of padding.
    EXPECT_NEAR(plan.seconds(), 1.0, 0.06);
    // Whatever the source rate, the plan targets 44100 Hz, and any count above one folds to
    // stereo; the six-channel FLAC becomes 2.
    EXPECT_EQ(plan.rate, 44100);
    EXPECT_EQ(plan.channels, f.channels == 1 ? 1 : 2);

    PrepareControl control;
    const ChannelFilesOutcome out = WriteChannelFiles(path, plan, control);
    ASSERT_TRUE(out.ok) << out.why;
    // Progress is counted in thousandths, so 1000 means the conversion reported itself complete.
    EXPECT_EQ(control.permille.load(), 1000);
    std::vector<std::vector<std::int16_t>> sides = {readPcm16(left)};
    if (plan.channels == 2) sides.push_back(readPcm16(right));
    else EXPECT_FALSE(exists(right));
    for (const auto& s : sides) {
      EXPECT_EQ(static_cast<std::int64_t>(s.size()), out.frames);
      // The tolerance of 0.01 s is 441 frames at 44100 Hz.
      EXPECT_NEAR(double(s.size()) / 44100, plan.seconds(), 0.01);
      const Tone t = measure(s, 44100);
      EXPECT_NEAR(t.hz, 440, 2);
      // For the 5.1 case the centre tone reaches each side at 0.7071 of its level: -10 - 3.0103 =
      // -13.0103 dB.
      EXPECT_NEAR(t.dbfs, f.expectDb, 0.5);
    }
  }
}

// The dithered 24-bit path must be repeatable from run to run, and a 16-bit source already at
// 44100 Hz must come out sample for sample.
TEST(Convert, TheSameFileConvertsTheSameWayAndSixteenBitsStayExact) {
  test::TempAppDir app;
  const std::string left = app.path("FLeft.dat");
  const std::string deep = app.path("deep.flac");
  // 24-bit at 48 kHz forces both resampling and dither to 16 bits.
  ASSERT_TRUE(writeTone(deep, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, 0.5, 440, -10));
  std::vector<std::vector<std::int16_t>> runs;
  for (int i = 0; i < 2; ++i) {
    PrepareControl control;
    ASSERT_TRUE(WriteChannelFiles(deep, PlanSource(deep), control).ok);
    runs.push_back(readPcm16(left));
  }
  EXPECT_EQ(runs[0], runs[1]);

  // 16-bit samples at the workers' rate are copied, not dithered.
  const std::string flat = app.path("flat.flac");
  ASSERT_TRUE(writeTone(flat, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 0.5, 440, -10));
  // Half a second at 44100 Hz is 22050 frames.
  std::vector<std::int16_t> expected(22050);
  SF_INFO info{};
  SNDFILE* f = sf_open(flat.c_str(), SFM_READ, &info);
  // libsndfile's own 16-bit read of the source is the reference the channel file must equal
  // exactly.
  ASSERT_EQ(sf_readf_short(f, expected.data(), 22050), 22050);
  sf_close(f);
  PrepareControl control;
  ASSERT_TRUE(WriteChannelFiles(flat, PlanSource(flat), control).ok);
  EXPECT_EQ(readPcm16(left), expected);
}

TEST(Convert, DownmixWeightsFollowTheUsualLayouts) {
  // Six channels are taken in the order left, right, centre, LFE, left surround, right surround.
  const auto five1 = media::downmixRows(6);
  ASSERT_EQ(five1.size(), 6u);
  EXPECT_FLOAT_EQ(five1[2].left, five1[2].right);        // centre to both
  EXPECT_FLOAT_EQ(five1[3].left + five1[3].right, 0.0f);  // LFE left out
  // 0.7071 is 1/sqrt(2), a -3 dB weight.
  EXPECT_NEAR(five1[4].left, 0.7071, 1e-4);              // Ls to the left
  EXPECT_FLOAT_EQ(five1[5].left, 0.0f);
  // Every channel count from 1 to 12 gets exactly one weight row per input channel.
  for (int ch = 1; ch <= 12; ++ch) EXPECT_EQ(media::downmixRows(ch).size(), static_cast<std::size_t>(ch));
}

TEST(Convert, UnreadableAndCutFilesAreRefusedWithTheDecodersWords) {
  test::TempAppDir app;
  const std::string left = app.path("FLeft.dat");
  const std::string text = app.path("notes.mp3");
  std::ofstream(text) << "shopping list: milk, bread, a new record player\n";
  const std::string cut = app.path("cut.flac");
  ASSERT_TRUE(writeTone(cut, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 4.0, 440, -10));
  struct stat st{};
  ::stat(cut.c_str(), &st);
  // Cutting the FLAC to half its size leaves a stream that fails partway through decoding rather
  // than at the header.
  ASSERT_EQ(::truncate(cut.c_str(), st.st_size / 2), 0);

  SharedSettings store(app.settingsPath());
  for (const std::string& path : {text, cut}) {
    SCOPED_TRACE(path);
    test::CapturingReporter cap;
    std::int32_t rate = -7;
    const PrepareResult r = ChangeFormatFileCore(store, path, rate);
    EXPECT_FALSE(r.split);
    ASSERT_FALSE(cap.reports.empty());
    const Report& box = cap.reports.back();
    EXPECT_EQ(box.title, "Wrong File Format");
    EXPECT_NE(box.text.find("\nThe decoder said: "), std::string::npos) << box.text;
    // Even the cut file, which decodes for a while before failing, must leave no channel file
    // behind.
    EXPECT_FALSE(exists(left));
    EXPECT_FALSE(exists(app.path("FRight.dat")));
  }
}

TEST(Convert, ACancelledConversionLeavesNoChannelFiles) {
  test::TempAppDir app;
  const std::string path = app.path("long.wav");
  // Thirty seconds of 96 kHz 24-bit stereo keeps the conversion busy long enough for the cancel to
  // arrive in the middle.
  ASSERT_TRUE(writeTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 2, 30.0, 440, -10));
  const SourcePlan plan = PlanSource(path);
  PrepareControl control;
  ChannelFilesOutcome out;
  std::thread worker([&] { out = WriteChannelFiles(path, plan, control); });
  while (control.permille.load() == 0) std::this_thread::yield();
  control.cancel = true;
  // out is written by the worker through the reference capture, so it is read only after join.
  worker.join();
  EXPECT_TRUE(out.cancelled);
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(exists(app.path("FLeft.dat")));
  EXPECT_FALSE(exists(app.path("FRight.dat")));
}
