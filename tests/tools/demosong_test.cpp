// The demonstration song the build writes into bin/media: a WAV the program
// reads, of the promised format, size and level, the same on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/media/wavread.h"
#include "tests/support/process.h"
#include "tests/support/testenv.h"

using namespace orbi;
using namespace orbi::test;

namespace {

// Path of the song the build placed under the binary folder; every test here reads this copy.
std::string builtSong() { return binDir() + "/media/Orbisonic_Demo.wav"; }

// Level in dB relative to 32768, so 32768 gives 0 and 16384 gives about -6.02.
double dbfs(double level) { return 20.0 * std::log10(level / 32768.0); }

TEST(DemoSong, IsA16BitStereoCdWavOfAFewBars) {
  // Collects any reports raised while it is in scope; the test expects wavread to raise none.
  CapturingReporter reports;
  const WavInfo w = wavread(builtSong());
  EXPECT_TRUE(reports.reports.empty()) << ::testing::PrintToString(reports.texts());
  EXPECT_EQ(w.FormatTag, 1);
  EXPECT_EQ(w.Channels, 2);
  EXPECT_EQ(w.SampleRate, 44100);
  EXPECT_EQ(w.BitsPerSample, 16);
  // DataStart counts from one, so the first sample byte sits at index 44.
  EXPECT_EQ(w.DataStart, 45);  // the canonical 44-byte header
  // Sample data runs to the last byte of the file, with no chunk after it.
  EXPECT_EQ(w.DataEnd, w.FileLength);
  EXPECT_LT(w.FileLength, 2'000'000);
  const double seconds = static_cast<double>(w.FrameCount) / 44100.0;
  EXPECT_GE(seconds, 8.0);
  EXPECT_LE(seconds, 11.0);
}

TEST(DemoSong, IsAudibleWideAndUnclipped) {
  const WavInfo w = wavread(builtSong());
  const std::vector<unsigned char> bytes = readFile(builtSong());
  ASSERT_EQ(w.Channels, 2);
  ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), w.FileLength);
  std::vector<int> left, right;
  // Steps one 4-byte stereo frame at a time and stops before a frame would run past DataEnd.
  for (std::int64_t at = w.DataStart - 1; at + 3 < w.DataEnd; at += 4) {
    auto sample = [&](std::int64_t i) {
      // Little-endian bytes, sign-extended through int16: bytes 0xFF, 0xFF give -1.
      return static_cast<int>(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    };
    left.push_back(sample(at));
    right.push_back(sample(at + 2));
  }
  ASSERT_EQ(static_cast<std::int64_t>(left.size()), w.FrameCount);

  int peak = 0;
  double sideEnergy = 0.0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    // Energy of the left-minus-right difference; identical channels would give zero.
    sideEnergy += static_cast<double>(left[i] - right[i]) * (left[i] - right[i]);
  }
  EXPECT_GE(dbfs(peak), -12.0);
  EXPECT_LE(dbfs(peak), -0.5);
  for (const auto* channel : {&left, &right}) {
    double energy = 0.0;
    for (int s : *channel) energy += static_cast<double>(s) * s;
    // Root-mean-square level per channel.
    EXPECT_GT(dbfs(std::sqrt(energy / static_cast<double>(channel->size()))), -30.0);
  }
  // Some width: the difference of the channels is well above rounding noise.
  EXPECT_GT(dbfs(std::sqrt(sideEnergy / static_cast<double>(left.size()))), -50.0);
  // It starts and ends in silence, so neither edge clicks.
  for (const auto* channel : {&left, &right}) {
    EXPECT_LT(std::abs(channel->front()), 64);
    EXPECT_LT(std::abs(channel->back()), 64);
  }
}

TEST(DemoSong, IsTheSameOnEveryRun) {
  TempAppDir dir;
  const std::string again = dir.path("again.wav");
  Process run(binDir() + "/orbisonic-demosong", {again});
  ASSERT_TRUE(run.started());
  // A fresh run into a temporary folder must exit with 0.
  ASSERT_EQ(run.wait(10'000), 0);
  // A leftover .part file would mean the temporary output was not renamed into place.
  EXPECT_FALSE(fileExists(again + ".part"));
  EXPECT_TRUE(readFile(again) == readFile(builtSong()));
}

}  // namespace
