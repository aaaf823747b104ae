// The CD line on the private test server: the sink it makes, the sound that
// reaches the sink's monitor, what it drops, and a server that is gone.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cd/cd_line.h"
#include "platform/cd/pulse/cd_line_pulse.h"
#include "tests/support/silent_server.h"
#include "tests/support/process.h"
#include "tests/support/sound_util.h"
#include "tests/support/testenv.h"
#include "tests/support/wait.h"

namespace orbi::cd {
namespace {

using soundtest::MonitorRecording;

// The monitor source is the sink's name with ".monitor" appended.
const std::string kMonitor = std::string(kCdSinkName) + ".monitor";

// `pactl list short sinks` prints tab-separated columns. Requiring a tab on both sides matches
// only that exact name, not a longer one that contains it.
bool sinkListed() {
  const std::string list = test::runCapture({"pactl", "list", "short", "sinks"});
  return list.find(std::string("\t") + kCdSinkName + "\t") != std::string::npos;
}

// The description the server shows for our sink, or "" when it is not there.
std::string sinkDescription() {
  // Finds our sink's name in the JSON list, then takes the first "description" value after it, up
  // to the next quote.
  const std::string json = test::runCapture({"pactl", "-f", "json", "list", "sinks"});
  const auto at = json.find(std::string("\"name\":\"") + kCdSinkName + "\"");
  if (at == std::string::npos) return "";
  const std::string key = "\"description\":\"";
  const auto d = json.find(key, at);
  if (d == std::string::npos) return "";
  const auto end = json.find('"', d + key.size());
  return json.substr(d + key.size(), end - d - key.size());
}

// Records the CD sink's monitor from before the first sample is written.
class Listener {
 public:
  // Recording of the monitor starts here, into monitor.raw in the test directory.
  explicit Listener(const test::TempAppDir& dir) : rec_(kMonitor, dir.path("monitor.raw")) {}
  // Waits up to 3 s for the first recorded frame, so nothing written later is lost before the
  // recorder runs.
  bool started() { return test::waitFor([&] { return rec_.frames() > 0; }, 3000); }
  // Waits until `seconds` more have been recorded.
  bool recordFor(double seconds) {
    // The target counts from what is recorded now. The timeout is the wanted length plus 3 s of
    // slack.
    const std::size_t until = rec_.frames() + static_cast<std::size_t>(seconds * kCdLineRate);
    return test::waitFor([&] { return rec_.frames() >= until; }, static_cast<int>(seconds * 1000) + 3000);
  }
  std::vector<std::int16_t> samples() const { return rec_.samples(); }

 private:
  MonitorRecording rec_;
};

// Writes `stereo` in chunks of one CD sector (588 frames) at the disc's pace.
void writeAtRealTimePace(CdLine& line, const std::vector<std::int16_t>& stereo) {
  // At 44100 Hz, 588 frames is 1/75 s.
  constexpr std::size_t kSector = 588;
  const std::size_t frames = stereo.size() / 2;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t f = 0; f < frames; f += kSector) {
    // Each chunk is due at f / kCdLineRate seconds after one fixed start, so sleep errors do not
    // add up across chunks.
    std::this_thread::sleep_until(start + std::chrono::microseconds(f * 1000000 / kCdLineRate));
    // The last chunk may be shorter than a sector.
    line.write(stereo.data() + 2 * f, std::min(kSector, frames - f));
  }
}

// Two cycles check that the line opens again after a close.
TEST(CdLine, OpenMakesTheSinkAndCloseRemovesItTwice) {
  ORBI_REQUIRE_PULSE();
  // A sink left over from an earlier run would make sinkListed() true before open.
  ASSERT_FALSE(sinkListed()) << "a sink " << kCdSinkName << " was left on the test server";
  auto line = openPulseCdLine();
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    std::string why;
    ASSERT_TRUE(line->open(&why)) << why;
    EXPECT_TRUE(sinkListed());
    EXPECT_EQ(sinkDescription(), kCdSinkDescription);
    line->close();
    // Removal can lag behind close(), so the test polls for up to 2 s.
    EXPECT_TRUE(test::waitFor([] { return !sinkListed(); }, 2000)) << "the sink stayed after close";
    line->close();  // idempotent
  }
}

TEST(CdLine, ASinkThatWasThereIsUsedAndLeftInPlace) {
  ORBI_REQUIRE_PULSE();
  // Loads a null sink with our name first. pactl prints the module's index, which is used at the
  // end to unload it.
  const std::string module = test::runCapture(
      {"pactl", "load-module", "module-null-sink", std::string("sink_name=") + kCdSinkName, "norewinds=1"});
  ASSERT_FALSE(module.empty());
  {
    auto line = openPulseCdLine();
    std::string why;
    ASSERT_TRUE(line->open(&why)) << why;
  }  // the destructor closes
  // The line's close must not unload a sink it did not load itself.
  EXPECT_TRUE(sinkListed()) << "a sink we did not load was unloaded";
  test::runCapture({"pactl", "unload-module", module});
  EXPECT_TRUE(test::waitFor([] { return !sinkListed(); }, 2000));
}

TEST(CdLine, AToneWrittenAtTheDiscsPaceIsHeardWholeOnTheMonitor) {
  ORBI_REQUIRE_PULSE();
  test::TempAppDir dir;
  // Kept as a PulseCdLine through a raw pointer so the failure message can read ringRunsDry() and
  // serverUnderflows().
  auto owned = std::make_unique<PulseCdLine>();
  PulseCdLine* line = owned.get();
  std::string why;
  ASSERT_TRUE(line->open(&why)) << why;
  // The listener starts after open(), since the monitor exists only once the sink does.
  Listener listener(dir);
  ASSERT_TRUE(listener.started());

  // One second of a 660 Hz tone, since its length is kCdLineRate frames.
  const auto tone = soundtest::stereoSine(kCdLineRate, 660, 8000, kCdLineRate);
  writeAtRealTimePace(*line, tone);
  ASSERT_TRUE(listener.recordFor(0.6));
  const auto got = listener.samples();

  EXPECT_GE(soundtest::secondsAt(soundtest::loudWindows(got), 660), 0.9);
  // The tone's first frame is 0: it starts one frame before the first sound,
  // and arrives bit for bit, with no gap and nothing repeated.
  const std::size_t first = soundtest::firstNonSilentFrame(got);
  ASSERT_NE(first, std::string::npos) << "nothing was heard";
  // Needed so that first - 1 below is a valid frame.
  ASSERT_GE(first, 1u);
  EXPECT_EQ(soundtest::compareFrames(got, first - 1, tone), "");
  // Within one second from the first sound, any silent run longer than one frame counts as a gap.
  EXPECT_LE(soundtest::longestSilentRun(got, first, first + kCdLineRate - 1), 1u)
      << "ring ran dry " << line->ringRunsDry() << " times, the server ran out " << line->serverUnderflows()
      << " times";
}

TEST(CdLine, FlushDropsWhatIsQueued) {
  ORBI_REQUIRE_PULSE();
  test::TempAppDir dir;
  auto line = openPulseCdLine();
  std::string why;
  ASSERT_TRUE(line->open(&why)) << why;
  Listener listener(dir);
  ASSERT_TRUE(listener.started());

  // 0.4 s at 440 Hz is written and flushed at once, then 0.3 s at 660 Hz follows.
  const auto dropped = soundtest::stereoSine(kCdLineRate * 4 / 10, 440, 8000, kCdLineRate);
  line->write(dropped.data(), dropped.size() / 2);
  line->flush();
  const auto kept = soundtest::stereoSine(kCdLineRate * 3 / 10, 660, 8000, kCdLineRate);
  line->write(kept.data(), kept.size() / 2);
  ASSERT_TRUE(listener.recordFor(0.8));
  const auto got = listener.samples();
  const auto windows = soundtest::loudWindows(got);
  std::string heard;
  for (const auto& w : windows) heard += std::to_string(w.frame) + ":" + std::to_string(int(w.hz)) + " ";
  // Up to 0.1 s of the flushed tone may still be heard.
  EXPECT_LE(soundtest::secondsAt(windows, 440), 0.1) << heard;
  EXPECT_GE(soundtest::secondsAt(windows, 660), 0.25) << heard;
  const std::size_t first = soundtest::firstNonSilentFrame(got);
  ASSERT_NE(first, std::string::npos);
  // Trims trailing silent frames to find the end of what was heard.
  std::size_t last = got.size() / 2;
  while (last > first && got[2 * (last - 1)] == 0 && got[2 * (last - 1) + 1] == 0) --last;
  EXPECT_EQ(soundtest::longestSilentRun(got, first, last), 1u) << "heard from " << first << " to " << last;
}

TEST(CdLine, FiveSecondsAtOnceReturnAtOnceAndOnlyHalfASecondPlays) {
  ORBI_REQUIRE_PULSE();
  test::TempAppDir dir;
  PulseCdLine line;
  std::string why;
  ASSERT_TRUE(line.open(&why)) << why;
  Listener listener(dir);
  ASSERT_TRUE(listener.started());

  const auto signal = soundtest::uniqueSignal(5 * kCdLineRate);
  const auto before = soundtest::nowMs();
  line.write(signal.data(), signal.size() / 2);
  // write() must not block, even for far more than the ring holds.
  EXPECT_LT(soundtest::nowMs() - before, 100) << "write waited for the line";
  // Everything beyond the ring's capacity is dropped: 5 s of frames minus kCdLineRingFrames.
  EXPECT_EQ(line.droppedFrames(), 5 * kCdLineRate - kCdLineRingFrames);
  ASSERT_TRUE(listener.recordFor(1.0));

  // What fitted plays bit for bit (the signal has no silent frame); after
  // it, silence.
  const auto got = listener.samples();
  const std::size_t first = soundtest::firstNonSilentFrame(got);
  ASSERT_NE(first, std::string::npos) << "nothing was heard";
  const std::vector<std::int16_t> fitted(signal.begin(), signal.begin() + 2 * kCdLineRingFrames);
  EXPECT_EQ(soundtest::compareFrames(got, first, fitted), "");
  // `after` is clamped to the recorded length, so the sub-vector never starts past the end.
  const std::size_t after = first + kCdLineRingFrames;
  EXPECT_EQ(soundtest::firstNonSilentFrame(std::vector<std::int16_t>(got.begin() + 2 * std::min(after, got.size() / 2),
                                                                     got.end())),
            std::string::npos)
      << "more than the ring was played";
}

// There is no ORBI_REQUIRE_PULSE here: neither case needs a real server.
TEST(CdLine, AServerThatIsGoneOrSilentFailsInTimeWithAReason) {
  test::TempAppDir dir;
  // A socket that accepts connections and never answers.
  test::SilentSocket silent(dir.path("silent"));
  ASSERT_TRUE(silent.ok());
  const struct {
    const char* name;
    std::string address;
  } cases[] = {
      {"missing socket", "unix:" + dir.path("missing")},
      {"server that never answers", "unix:" + dir.path("silent")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays alive over the block below, in which the line is opened.
    test::ServerAddress address(c.address);
    const auto before = soundtest::nowMs();
    {
      auto line = openPulseCdLine();
      std::string why;
      EXPECT_FALSE(line->open(&why));
      EXPECT_FALSE(why.empty());
      // 1176 zeros are 588 stereo frames. Writing and flushing after a failed open must do no
      // harm.
      line->write(std::vector<std::int16_t>(1176).data(), 588);  // dropped, harmless
      line->flush();
    }
    // The whole attempt, including the silent server, must end within 2 s.
    EXPECT_LT(soundtest::nowMs() - before, 2000);
  }
}

}  // namespace
}  // namespace orbi::cd
