// Faults a disc image cannot show, on the simulated drive: unreadable
// sectors, the disc taken out and the drive pulled while playing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/cd/cd_commands.h"
#include "platform/cd/simulated/simulated_drive.h"
#include "tests/platform/cd/capturing_line.h"
#include "tests/support/wait.h"

namespace orbi::cd {
namespace {

using Clock = std::chrono::steady_clock;
using test::CapturingLine;
using orbi::test::waitFor;

// Pairs one simulated drive with the command layer. The command layer reaches the drive through a
// factory lambda that holds its own copy of the shared pointer, and its audio goes to a capturing
// line whose log the test reads back afterwards.
struct Device {
  explicit Device(SimulatedDisc disc)
      : sim(std::make_shared<SimulatedCd>(std::move(disc))),
        log(std::make_shared<CapturingLine::Log>()),
        cd([s = sim] { return s->drive(); }, std::make_unique<CapturingLine>(log)) {}
  // Returns the reply text when the command succeeds, and otherwise "#" followed by the error
  // number, so a failure compares like any reply. For example, error 276 comes back as "#276".
  std::string ask(const std::string& command) {
    char reply[64] = "";
    const CdError e = cd.send(command, reply, sizeof reply);
    return e == kCdOk ? std::string(reply) : "#" + std::to_string(e);
  }
  std::shared_ptr<SimulatedCd> sim;
  std::shared_ptr<CapturingLine::Log> log;
  CdCommands cd;
};

// Samples are interleaved stereo, so sector n starts at sample n * kFramesPerSector * 2. The range
// runs from firstSector up to, but not including, endSector. There is no bounds check, so s must
// hold at least endSector sectors.
bool silent(const std::vector<std::int16_t>& s, std::size_t firstSector, std::size_t endSector) {
  for (std::size_t i = firstSector * kFramesPerSector * 2; i < endSector * kFramesPerSector * 2; ++i)
    if (s[i] != 0) return false;
  return true;
}

TEST(CdSimulated, UnreadableSectorsPlayAsSilenceWithoutStalling) {
  SimulatedDisc disc;
  // The two tracks are 60 and 30 sectors long, so the whole disc is 90 sectors.
  disc.tracks = {{60, 440.0, true}, {30, 660.0, true}};
  // The bad range is half-open: sectors 15 to 44, which is 30 sectors, all inside the first track.
  disc.unreadable = {{15, 45}};
  disc.retryCost = std::chrono::milliseconds(4);
  Device d(disc);
  ASSERT_EQ(d.ask("open cdaudio alias cd wait shareable"), "");
  const auto start = Clock::now();
  ASSERT_EQ(d.ask("play cd from 1"), "");
  // 90 sectors are 1.2 s; the retries may cost a little more, never a stall.
  ASSERT_TRUE(waitFor([&] { return d.ask("status cd mode") == "stopped"; }, 3000));
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(took, 1.1);
  EXPECT_LE(took, 2.5);
  const std::vector<std::int16_t> got = test::samples(*d.log);
  // The frame count must still cover all 90 sectors, so the bad sectors are written out (as
  // silence) rather than skipped.
  ASSERT_EQ(got.size() / 2, 90 * kFramesPerSector);
  EXPECT_FALSE(silent(got, 0, 15));
  EXPECT_TRUE(silent(got, 15, 45));
  EXPECT_FALSE(silent(got, 45, 90));
  // Each bad sector is read and counted once: 30 reads for the 30 sectors of the range.
  EXPECT_EQ(d.sim->unreadableReads(), 30);
  EXPECT_EQ(d.ask("status cd position"), "02:00:00:30");
}

TEST(CdSimulated, AStuckReadNeverHoldsACommandLongerThanItsBound) {
  SimulatedDisc disc;
  disc.tracks = {{150, 440.0, true}};
  disc.unreadable = {{0, 5}};
  // Five bad sectors at 400 ms of retries each give the 2 s first read.
  disc.retryCost = std::chrono::milliseconds(400);  // the first read takes 2 s
  Device d(disc);
  ASSERT_EQ(d.ask("open cdaudio alias cd wait shareable"), "");
  ASSERT_EQ(d.ask("play cd from 1"), "");
  // This waits until the reader is inside the slow read before the stop is sent.
  ASSERT_TRUE(waitFor([&] { return d.sim->unreadableReads() > 0; }, 1000));
  const auto start = Clock::now();
  EXPECT_EQ(d.ask("stop cd wait"), "");
  const auto took = Clock::now() - start;
  // The stop returns within 1.5 s even though the read in progress takes 2 s.
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_EQ(d.ask("status cd mode"), "stopped");
  EXPECT_EQ(d.ask("close all "), "");
  // The reader left behind ends on its own and lets go of the drive, having
  // written nothing after the stop.
  EXPECT_TRUE(waitFor([&] { return d.sim.use_count() == 2; }, 3000));  // the test's and the opener's
  // Play was stopped inside the very first read, so no frame at all reached the line.
  EXPECT_EQ(test::frames(*d.log), 0u);
}

TEST(CdSimulated, LosingTheDiscOrTheDriveWhilePlayingEndsCleanly) {
  struct Case {
    const char* what;
    // The fault is a pointer to a member function, called on the simulated drive below. This lets
    // one loop body test both faults.
    void (SimulatedCd::*fault)();
    bool comesBack;  // a disc can be put in again; a pulled drive is gone
  };
  const std::vector<Case> cases = {
      {"disc removed", &SimulatedCd::removeDisc, true},
      {"drive pulled", &SimulatedCd::pullDrive, false},
  };
  for (const Case& c : cases) {
    SimulatedDisc disc;
    disc.tracks = {{300, 440.0, true}, {300, 550.0, true}};
    Device d(disc);
    ASSERT_EQ(d.ask("open cdaudio alias cd wait shareable"), "") << c.what;
    ASSERT_EQ(d.ask("play cd from 1"), "") << c.what;
    ASSERT_TRUE(waitFor([&] { return test::frames(*d.log) > 0; }, 1000)) << c.what;
    ((*d.sim).*c.fault)();
    EXPECT_TRUE(waitFor([&] { return d.ask("status cd mode") == "not ready"; }, 1000)) << c.what;
    EXPECT_EQ(d.ask("status cd media present"), "false") << c.what;
    // Once the media is gone, both play and position fail with error 276.
    EXPECT_EQ(d.ask("play cd"), "#276") << c.what;
    EXPECT_EQ(d.ask("status cd position"), "#276") << c.what;
    if (c.comesBack) {
      // The same disc goes back in, so the track count it reports must match the original.
      d.sim->insertDisc(disc);
      EXPECT_EQ(d.ask("status cd media present"), "true") << c.what;
      EXPECT_EQ(d.ask("status cd number of tracks"), "2") << c.what;
      EXPECT_EQ(d.ask("status cd mode"), "stopped") << c.what;
    } else {
      EXPECT_EQ(d.ask("set cd door open"), "#276") << c.what;
    }
    const auto start = Clock::now();
    EXPECT_EQ(d.ask("close all "), "") << c.what;
    // Closing after the fault must not wait on the lost drive.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200)) << c.what;
  }
}

}  // namespace
}  // namespace orbi::cd
