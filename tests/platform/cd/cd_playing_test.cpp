// Playing a disc image in real time into a capturing line: the tone of the
// chosen track at 75 sectors a second, the drive moving on by itself,
// fast forward and rewind by 5 s, pause and stop, the tray while playing,
// and paranoia reading an image.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/cd/cd_commands.h"
#include "platform/cd/cdio/cdio_drive.h"
#include "tests/platform/cd/capturing_line.h"
#include "tests/support/cd_image.h"
#include "tests/support/testenv.h"
#include "tests/support/wait.h"

namespace orbi::cd {
namespace {

using Clock = std::chrono::steady_clock;
using test::CapturingLine;
using orbi::test::leftFrequencyHz;
using orbi::test::waitFor;

constexpr double kRate = 44100.0;

struct Device {
  explicit Device(const std::string& source, CdioRead read = CdioRead::automatic)
      : log(std::make_shared<CapturingLine::Log>()),
        cd([source, read] { return openCdioDrive(source, read); }, std::make_unique<CapturingLine>(log)) {}
  std::string ask(const std::string& command) {
    char reply[64] = "";
    const CdError e = cd.send(command, reply, sizeof reply);
    return e == kCdOk ? std::string(reply) : "#" + std::to_string(e);
  }
  long askNumber(const std::string& command) { return std::stol(ask(command)); }
  std::shared_ptr<CapturingLine::Log> log;
  CdCommands cd;
};

TEST(CdPlaying, TrackTwoPlaysInRealTimeThenTheDriveMovesOnAndStopsAtTheEnd) {
  orbi::test::TempAppDir dir;
  Device d(orbi::test::writeCdImage(dir.dir(), "disc", {{0.6, 440}, {1.0, 660}, {0.6, 990}}));
  ASSERT_EQ(d.ask("open cdaudio alias cd wait shareable"), "");
  const auto start = Clock::now();
  ASSERT_EQ(d.ask("play cd from 2"), "");
  EXPECT_EQ(d.ask("status cd mode"), "playing");

  // Track 2's tone, at the pace of the disc.
  ASSERT_TRUE(waitFor([&] { return test::frames(*d.log) >= 22050; }, 2000));
  const double firstHalf = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(firstHalf, 0.4) << "read faster than real time";
  EXPECT_NEAR(leftFrequencyHz(test::samples(*d.log), 0, 22050), 660.0, 660.0 * 0.02);

  // The end of track 2: the drive goes on with track 3 by itself.
  ASSERT_TRUE(waitFor([&] { return d.ask("status cd position").substr(0, 2) == "03"; }, 2000));
  const double atTrack3 = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(atTrack3, 0.9);
  EXPECT_EQ(d.ask("status cd mode"), "playing");
  const double captured = static_cast<double>(test::frames(*d.log)) / kRate;
  EXPECT_LE(captured, atTrack3 + 0.1) << "the line got more than the time that passed";
  EXPECT_GE(captured, atTrack3 * 0.5);
  EXPECT_EQ(d.ask("status cd current track"), "3");

  // The end of the disc stops the drive at the lead-out.
  ASSERT_TRUE(waitFor([&] { return d.ask("status cd mode") == "stopped"; }, 2000));
  EXPECT_EQ(d.ask("status cd position"), "03:00:00:45");
  const std::vector<std::int16_t> all = test::samples(*d.log);
  ASSERT_EQ(all.size() / 2, static_cast<std::size_t>(120) * kFramesPerSector);  // tracks 2 and 3, nothing else
  EXPECT_NEAR(leftFrequencyHz(all, 44100 + 2000, 20000), 990.0, 990.0 * 0.02);
}

TEST(CdPlaying, FastForwardRewindPauseStopAndTheTrayWhilePlaying) {
  orbi::test::TempAppDir dir;
  Device d(orbi::test::writeCdImage(dir.dir(), "disc", {{6.0, 440}, {6.0, 660}}));
  ASSERT_EQ(d.ask("open cdaudio alias cd wait shareable"), "");
  ASSERT_EQ(d.ask("set cd time format milliseconds"), "");
  ASSERT_EQ(d.ask("play cd from 5000"), "");
  ASSERT_TRUE(waitFor([&] { return test::frames(*d.log) > 0; }, 1000));

  // Fast forward: position + 5000 ms, which is in track 2.
  const long before = d.askNumber("status cd position wait");
  EXPECT_GE(before, 5000);
  int flushes = test::flushes(*d.log);
  ASSERT_EQ(d.ask("play cd from " + std::to_string(before + 5000)), "");
  EXPECT_GT(test::flushes(*d.log), flushes);
  EXPECT_GE(d.askNumber("status cd position"), before + 5000 - 14);
  EXPECT_EQ(d.ask("status cd mode"), "playing");
  ASSERT_TRUE(waitFor([&] { return test::frames(*d.log) >= 8820; }, 1000));
  EXPECT_NEAR(leftFrequencyHz(test::samples(*d.log), 0, 8820), 660.0, 660.0 * 0.03);

  // Rewind: back 5000 ms into track 1; below 0 is refused and changes nothing.
  const long ahead = d.askNumber("status cd position");
  ASSERT_EQ(d.ask("play cd from " + std::to_string(ahead - 5000)), "");
  EXPECT_LT(d.askNumber("status cd position"), ahead - 4900);
  ASSERT_EQ(d.ask("set cd time format tmsf"), "");
  EXPECT_EQ(d.ask("status cd position").substr(0, 2), "01");
  ASSERT_EQ(d.ask("set cd time format milliseconds"), "");
  EXPECT_EQ(d.ask("play cd from -1000"), "#282");
  EXPECT_EQ(d.ask("status cd mode"), "playing");

  // Pause flushes and holds the position; play goes on from there.
  flushes = test::flushes(*d.log);
  ASSERT_EQ(d.ask("pause cd"), "");
  EXPECT_EQ(d.ask("status cd mode"), "paused");
  EXPECT_GT(test::flushes(*d.log), flushes);
  const long paused = d.askNumber("status cd position");
  EXPECT_FALSE(waitFor([&] { return test::frames(*d.log) > 0; }, 200)) << "the reader went on after pause";
  EXPECT_EQ(d.askNumber("status cd position"), paused);
  ASSERT_EQ(d.ask("play cd"), "");
  EXPECT_EQ(d.ask("status cd mode"), "playing");
  ASSERT_TRUE(waitFor([&] { return d.askNumber("status cd position") > paused; }, 1000));

  // Stop flushes too.
  flushes = test::flushes(*d.log);
  ASSERT_EQ(d.ask("stop cd wait"), "");
  EXPECT_EQ(d.ask("status cd mode"), "stopped");
  EXPECT_GT(test::flushes(*d.log), flushes);

  // Closing a closed tray while playing changes nothing; opening it stops
  // the disc: no disc, "open"; closed again: the disc again.
  ASSERT_EQ(d.ask("play cd from 1000"), "");
  ASSERT_EQ(d.ask("set cd door closed"), "");
  EXPECT_EQ(d.ask("status cd mode"), "playing");
  ASSERT_EQ(d.ask("set cd door open"), "");
  EXPECT_EQ(d.ask("status cd media present"), "false");
  EXPECT_EQ(d.ask("status cd mode"), "open");
  EXPECT_FALSE(waitFor([&] { return test::frames(*d.log) > 0; }, 100));
  ASSERT_EQ(d.ask("set cd door closed"), "");
  EXPECT_EQ(d.ask("status cd media present"), "true");
  EXPECT_EQ(d.ask("status cd mode"), "stopped");
}

TEST(CdPlaying, ParanoiaReadsAnImageExactly) {
  orbi::test::TempAppDir dir;
  Device d(orbi::test::writeCdImage(dir.dir(), "disc", {{0.4, 550}, {0.4, 770}}), CdioRead::paranoia);
  ASSERT_EQ(d.ask("open cdaudio alias cd"), "");
  ASSERT_EQ(d.ask("play cd from 2"), "");
  ASSERT_TRUE(waitFor([&] { return d.ask("status cd mode") == "stopped"; }, 2000));
  const std::vector<std::int16_t> got = test::samples(*d.log);
  ASSERT_EQ(got.size() / 2, static_cast<std::size_t>(30) * kFramesPerSector);
  for (std::size_t f = 0; f < got.size() / 2; ++f) {
    const std::int16_t want = orbi::test::cdImageToneSample(770, static_cast<std::int64_t>(f));
    ASSERT_EQ(got[2 * f], want) << "frame " << f;
    ASSERT_EQ(got[2 * f + 1], want) << "frame " << f;
  }
}

}  // namespace
}  // namespace orbi::cd
