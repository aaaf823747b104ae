// The ball for the engine's effects: the driver hands the engine a track's
// snapshot after every tick, and a forecast run from one snapshot finds the
// ball exactly where the driver's later ticks put it (the sound follows the
// ball it will be heard with); still places for Center and Manual.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <optional>
#include <vector>

#include "common/motion/track_forecast.h"
#include "orbisonic/movement/movement.h"
#include "tests/support/motion_fakes.h"

namespace orbi::test {
namespace {

// An engine that also takes the ball.
class BallEngine final : public PanVolume, public BallPlaceSink {
 public:
  bool DatVolume(std::int32_t) override { return true; }
  bool DatBalance(std::int32_t) override { return true; }
  void ballTicked(const TrackSnapshot& s) override { ticks.push_back(s); }
  void ballStill(const BallOffset& b) override { still = b; }
  std::vector<TrackSnapshot> ticks;
  std::optional<BallOffset> still;
};

QCoreApplication& qtApp() {
  static int argc = 1;
  static char name[] = "ball_place_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

TEST(BallPlace, ForecastFromOneTickMeetsTheLaterTicks) {
  qtApp();
  struct Case {
    int dim, index;
  };
  // Circle, HalfCircle, Fix8H, PingPongV; the 3 Dim Circle and Fix8V.
  for (const Case c : {Case{0, 1}, Case{0, 2}, Case{0, 3}, Case{0, 7}, Case{1, 1}, Case{1, 2}}) {
    SCOPED_TRACE(std::to_string(c.dim) + ":" + std::to_string(c.index));
    FakeView view;
    view.knobs = {730, 260, 880, 140};
    BallEngine engine;
    MovementDriver driver{view};
    driver.setBallCenter(MovementDriver::ballCenterFor(view.roomGeometry(), 30, 33));
    driver.setEngine(&engine);
    driver.chooseDimension(c.dim);
    driver.chooseTrack(c.index);
    for (int i = 0; i < 5; ++i) driver.tickTracks();
    ASSERT_EQ(engine.ticks.size(), 5u);
    const TrackSnapshot snap = engine.ticks.back();
    EXPECT_EQ(snap.threeD, c.dim == 1);
    TrackForecast forecast;
    forecast.start(snap);
    double ms = 0;
    for (int i = 0; i < 40; ++i) {
      ms += driver.TimerTracks().interval();  // the wait before this tick
      driver.tickTracks();
      const TrackSnapshot& now = engine.ticks.back();
      const BallOffset want = offsetOf(now, now.ballLeft, now.ballTop);
      const BallOffset got = forecast.at(ms);
      ASSERT_NEAR(got.x, want.x, 1e-9) << "tick " << i;
      ASSERT_NEAR(got.y, want.y, 1e-9) << "tick " << i;
    }
  }
}

TEST(BallPlace, CenterAndManualAreStillPlaces) {
  qtApp();
  FakeView view;
  BallEngine engine;
  RunState run;
  run.FilePlaybackActive = true;
  MovementDriver driver{view};
  driver.setRunState(&run);
  driver.setEngine(&engine);
  driver.chooseDimension(1);  // chooses Center
  ASSERT_TRUE(engine.still);
  EXPECT_EQ(engine.still->x, 0);
  EXPECT_TRUE(engine.still->threeD);
  driver.chooseDimension(0);
  driver.chooseTrack(5);  // Manual: the cursor three quarters right, at the top
  view.mouse = {40 + 3 * 424 / 4, 320};
  view.area = {40, 320, 464, 684};
  driver.tickManual();
  ASSERT_TRUE(engine.still);
  EXPECT_NEAR(engine.still->x, 0.25, 0.01);
  EXPECT_NEAR(engine.still->y, -0.5, 0.01);
  EXPECT_FALSE(engine.still->threeD);
}

}  // namespace
}  // namespace orbi::test
