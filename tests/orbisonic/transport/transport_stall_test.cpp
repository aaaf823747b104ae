// The end of a run waits for the sound, not for a clock: an output that
// stalls in the middle of a file (the sink suspended) is still heard whole.
#include "tests/orbisonic/transport/transport_fixture.h"

namespace orbi {
namespace {

TEST_F(TransportTest, AFileWhoseOutputStallsIsHeardWhole) {
  ORBI_REQUIRE_PULSE();
  // PipeWire takes a suspended sink's streams on at the same pace and drops
  // their sound: nothing stalls there, and its monitor stays silent after.
  if (runCapture({"pactl", "info"}).find("PipeWire") != std::string::npos)
    GTEST_SKIP() << "a suspended sink does not hold its streams on PipeWire";
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  MonitorRecording rec(sink, app().path("rec.raw"));
  openFiles({wav("stall.wav", 10, 441)});
  ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() > 0; }, 5000)) << "parecord records nothing";
  play();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(test::pumpUntil([&] { return loudSeconds(rec) >= 2.5; }, 8000)) << "the file is not heard";
  auto suspend = [&](const char* on) { return runCapture({"pactl", "suspend-sink", sink.name(), on}); };
  suspend("1");
  QTest::qWait(5000);
  suspend("0");
  ASSERT_TRUE(test::pumpUntil([&] { return !t->busy() && t->playTag() == "STOP"; }, 20000)) << "the run did not end";
  // 10 s less a window at either end; a run ended by the clock is 5 s short.
  EXPECT_GE(secondsAt(loudWindows(rec.samples()), 441), 9.8);
}

}  // namespace
}  // namespace orbi
