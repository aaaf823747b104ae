// The run sequence on a virtual clock: steps run in order at the times their
// waits give, polls end on their condition or their limit, and a cancelled
// sequence does nothing more. No real time passes in these tests.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbisonic/engine/run_sequence.h"
#include "tests/orbisonic/engine/virtual_clock.h"

namespace orbi {
namespace {

using test::VirtualClock;

// Runs one RunSequence on a VirtualClock and records what its finished signal reports. The fields
// stay empty, or at -1, when finished never fires.
class Sequence : public ::testing::Test {
 protected:
  // The sequence owns the clock, and clock() reaches it through seq.clock().
  Sequence() : seq(std::make_unique<VirtualClock>()) {
    // Records the outcome, the failure text and the virtual time of the end, so tests can check
    // when the sequence ended as well as how.
    QObject::connect(&seq, &RunSequence::finished, [this](bool ok, const QString& why) {
      result = ok;
      failure = why.toStdString();
      endedAtMs = clock().nowMs();
    });
  }
  // The downcast holds because the constructor handed the sequence a VirtualClock.
  VirtualClock& clock() { return static_cast<VirtualClock&>(seq.clock()); }
  // A step that notes when it ran.
  std::function<void()> note(const std::string& name) {
    // Entries read as "name@ms", so one comparison checks both the order and the timing of steps.
    return [this, name] { ran.push_back(name + "@" + std::to_string(clock().nowMs())); };
  }

  RunSequence seq;
  std::vector<std::string> ran;
  std::optional<bool> result;
  std::string failure;
  std::int64_t endedAtMs = -1;
};

// The waits add up to 2000 + 1000 + 200 + 100 = 3300 ms, so the steps fall at 0, 2000, 3000, 3200
// and 3300.
TEST_F(Sequence, StepsRunAtTheTimesTheirWaitsGive) {
  // The shape of a transport sequence: its fixed waits in order.
  seq.step("stop playback", note("stop"))
      .waitMs("workers end", 2000)
      .step("delete files", note("delete"))
      .waitMs("device settles", 1000)
      .step("Mode OFF", note("off"))
      .waitMs("Mode seen", 200)
      .step("Mode ON", note("on"))
      .waitMs("worker starts", 100)
      .step("play", note("play"));
  seq.start();
  EXPECT_TRUE(ran.empty()) << "nothing runs inside start()";
  EXPECT_TRUE(seq.running());
  // Even a zero advance fires what is due at time 0, which is the first step.
  clock().advance(0);
  EXPECT_EQ(ran, (std::vector<std::string>{"stop@0"}));
  // At 1999 ms the 2000 ms wait has not elapsed, and one more millisecond releases "delete".
  clock().advance(1999);
  EXPECT_EQ(ran.size(), 1u);
  clock().advance(1);
  EXPECT_EQ(ran.back(), "delete@2000");
  // VirtualClock fires each due callback at its own due time, so a single large advance still
  // gives the exact times below.
  clock().advance(10000);
  EXPECT_EQ(ran, (std::vector<std::string>{"stop@0", "delete@2000", "off@3000", "on@3200", "play@3300"}));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  // The sequence ends when its last step runs, since no wait follows "play".
  EXPECT_EQ(endedAtMs, 3300);
  EXPECT_FALSE(seq.running());
  // The trace names every step with the time it began.
  const std::pair<const char*, std::int64_t> trace[] = {
      {"stop playback", 0}, {"workers end", 0},   {"delete files", 2000}, {"device settles", 2000}, {"Mode OFF", 3000},
      {"Mode seen", 3000},  {"Mode ON", 3200},    {"worker starts", 3200}, {"play", 3300}};
  // A wait's entry carries the time the step before it ran, because the wait begins right then.
  ASSERT_EQ(seq.trace().size(), std::size(trace));
  for (std::size_t i = 0; i < std::size(trace); ++i) {
    EXPECT_EQ(seq.trace()[i].name, trace[i].first);
    EXPECT_EQ(seq.trace()[i].atMs, trace[i].second);
  }
}

// The poll looks every 100 ms for at most 1000 ms. With the condition true from 350, the looks at
// 0, 100, 200 and 300 are pending and the look at 400 is done. An empty timeout text means the
// limit is not a failure and the sequence goes on.
TEST_F(Sequence, PollEndsOnItsConditionOrItsLimit) {
  struct Case {
    const char* name;
    std::int64_t trueFromMs;  // -1: never
    bool failNow;
    std::string timeoutText;
    bool ok;
    std::int64_t endMs;
    std::string failure;
  };
  const Case cases[] = {
      {"true at once", 0, false, "late", true, 0, ""},
      {"true between two looks", 350, false, "late", true, 400, ""},
      {"never true", -1, false, "late", false, 1000, "late"},
      {"never true, no timeout text: goes on", -1, false, "", true, 1000, ""},
      {"the check fails", -1, true, "late", false, 0, "broken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSequence s(std::make_unique<VirtualClock>());
    auto& clk = static_cast<VirtualClock&>(s.clock());
    int looks = 0;
    std::optional<bool> ok;
    std::string why;
    std::int64_t endMs = -1;
    bool after = false;
    QObject::connect(&s, &RunSequence::finished, [&](bool r, const QString& w) {
      ok = r;
      why = w.toStdString();
      endMs = clk.nowMs();
    });
    s.pollUntil(
         "condition", 100, 1000,
         [&] {
           ++looks;
           // A failed look ends the sequence at once with its text, here at time 0.
           if (c.failNow) return PollResult::failed("broken");
           return c.trueFromMs >= 0 && clk.nowMs() >= c.trueFromMs ? PollResult::done() : PollResult::pending();
         },
         c.timeoutText)
        .step("after", [&] { after = true; });
    s.start();
    clk.advance(5000);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, c.ok);
    EXPECT_EQ(endMs, c.endMs);
    EXPECT_EQ(why, c.failure);
    // The step after the poll runs only when the sequence ends well.
    EXPECT_EQ(after, c.ok);
    // Looks at 0, 100, up to 1000 make eleven, the most the limit allows.
    EXPECT_LE(looks, 11) << "one look every 100 ms";
  }
}

// A step whose function returns a non-empty string fails with that string as its text. The wait
// and "c" that follow never run, and currentStep stays on "b".
TEST_F(Sequence, AFailedStepEndsTheSequenceWithItsText) {
  seq.step("a", note("a"))
      .stepOrFail("b", [] { return std::string("b went wrong"); })
      .waitMs("never", 100)
      .step("c", note("c"));
  seq.start();
  clock().advance(1000);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@0"}));
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  EXPECT_EQ(failure, "b went wrong");
  EXPECT_EQ(seq.currentStep(), "b");
}

TEST_F(Sequence, CancelStopsEverythingAndStartRunsAgain) {
  seq.step("a", note("a")).waitMs("wait", 500).step("b", note("b"));
  seq.start();
  clock().advance(200);
  // Cancelling during the 500 ms wait leaves no callback armed, so the later advance fires
  // nothing.
  seq.cancel();
  EXPECT_FALSE(seq.running());
  EXPECT_FALSE(clock().armed());
  clock().advance(2000);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@0"}));
  EXPECT_FALSE(result.has_value()) << "a cancelled sequence does not finish";
  // A step may cancel its own sequence: nothing after it runs.
  RunSequence self(std::make_unique<VirtualClock>());
  bool later = false, finished = false;
  QObject::connect(&self, &RunSequence::finished, [&] { finished = true; });
  // The first step cancels from inside its own run, so neither "later" nor finished follows.
  self.step("cancel", [&] { self.cancel(); }).step("later", [&] { later = true; });
  self.start();
  static_cast<VirtualClock&>(self.clock()).advance(10);
  EXPECT_FALSE(later);
  EXPECT_FALSE(finished);
  // Started again, the first sequence runs from its first step.
  ran.clear();
  // The virtual clock is now at 200 + 2000 = 2200, so a restart gives "a" at 2200 and "b" 500 ms
  // later.
  seq.start();
  clock().advance(500);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@2200", "b@2700"}));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
}

}  // namespace
}  // namespace orbi
