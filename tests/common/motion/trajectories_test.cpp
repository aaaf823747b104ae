// The eight trajectory steps, tick by tick, against hand-worked values of
// the paths (standard layout: ball home 237, 485).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "common/motion/trajectories.h"
#include "tests/support/motion_fakes.h"

namespace orbi::test {
namespace {

// The ball home position, which the tests pass as the path centre; the worked values below are
// offsets from it.
constexpr int kX0 = 237;
constexpr int kY0 = 485;

// What one step did.
struct Tick {
  // Only the entries the fakes recorded during one step, as copied out by run.
  std::vector<std::pair<double, double>> moves;
  std::vector<RecordingEngine::Call> calls;
  std::vector<FakeView::MeterCall> meters;

  // Scans backwards so that the latest call with the letter wins when a step calls more than once.
  // A missing call fails the test and yields 0.
  std::int32_t last(char what) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->what == what) return it->value;
    ADD_FAILURE() << "no call " << what;
    return 0;
  }
  // Pan is read from 'B' calls and volume from 'V' calls, as RecordingEngine records them.
  std::int32_t pan() const { return last('B'); }
  std::int32_t volume() const { return last('V'); }
  // NaN marks a meter the step did not set, which tests check with isnan.
  double meter(Meter m) const {
    for (auto it = meters.rbegin(); it != meters.rend(); ++it)
      if (it->meter == m) return it->level;
    return NAN;
  }
  // The last move of the tick. When the step moved nothing it returns NaN, so any position
  // comparison fails.
  std::pair<double, double> ball() const { return moves.empty() ? std::pair<double, double>{NAN, NAN} : moves.back(); }
};

class TrajectoriesTest : public ::testing::Test {
 protected:
  // The engine is attached before any step runs. Rows below call setEngine again to restart the
  // per-run state between rows.
  void SetUp() override { paths.setEngine(&engine); }

  // Runs the step n times and returns what each call did (index 0 = tick 1).
  std::vector<Tick> run(int n, const std::function<void()>& step) {
    std::vector<Tick> ticks;
    for (int i = 0; i < n; ++i) {
      // Sizes taken before the step mark where this tick's records start; everything after them
      // belongs to this tick.
      const size_t m = view.moves.size(), c = engine.calls.size(), l = view.meters.size();
      step();
      Tick t;
      t.moves.assign(view.moves.begin() + static_cast<long>(m), view.moves.end());
      t.calls.assign(engine.calls.begin() + static_cast<long>(c), engine.calls.end());
      t.meters.assign(view.meters.begin() + static_cast<long>(l), view.meters.end());
      ticks.push_back(t);
    }
    // The fake engine counts calls it refused; any refused call during these ticks fails the test.
    EXPECT_EQ(engine.rejected, 0);
    return ticks;
  }

  FakeView view;
  RecordingEngine engine;
  // Declared after view, so view is constructed first and paths is handed a live view.
  Trajectories paths{view};
};

// The ball x is 40 plus the position, which moves 2 pixels a tick: 200 ticks reach the right wall
// at 400 and 200 more come back. Pan is (position - 200) * 15, so position 2 gives -2970, and the
// lit side's level is |pan| / 30 = 99.
TEST_F(TrajectoriesTest, PingPongHBouncesBetweenTheWallsTwoPixelsATickAtSpeedZero) {
  // 401 ticks make one full trip there and back plus the first step of the next.
  const auto ticks = run(401, [&] { paths.PingPongH(0, 0); });
  struct Row {
    int tick, position, pan;
    Meter side;
    double sideLevel;
  };
  const Row rows[] = {
      {1, 2, -2970, Meter::Left, 99},     {100, 200, 0, Meter::Right, 0},
      {199, 398, 2970, Meter::Right, 99}, {200, 400, 3000, Meter::Right, 100},
      {201, 398, 2970, Meter::Right, 99}, {399, 2, -2970, Meter::Left, 99},
      {400, 0, -3000, Meter::Left, 100},  {401, 2, -2970, Meter::Left, 99},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tick);
    const Tick& t = ticks[static_cast<size_t>(r.tick - 1)];
    EXPECT_EQ(t.ball(), (std::pair<double, double>{40.0 + r.position, 485.0}));
    EXPECT_EQ(t.pan(), r.pan);
    // With the vertical knob at 0, the volume stays 0 and the volume meter stays full.
    EXPECT_EQ(t.volume(), 0);
    EXPECT_EQ(t.meter(Meter::Volume), 100);
    EXPECT_EQ(t.meter(r.side), r.sideLevel);
    EXPECT_TRUE(std::isnan(t.meter(r.side == Meter::Left ? Meter::Right : Meter::Left)))
        << "only the side the ball is on is set";
  }
  EXPECT_TRUE(view.ballVisible);
}

// The step per tick is 2 + 0.4 * speed: speed 50 moves 22 and speed 100 moves 42, so 10 ticks of
// 42 would pass the wall at 400. Each unit of ver moves y by 3.5 from 485 and sets the volume to
// -24.5 per unit of |ver|, rounded half to even. It also puts the volume meter at 100 - 2 * |ver|.
TEST_F(TrajectoriesTest, PingPongHSpeedAndVerticalKnob) {
  struct Row {
    int speed, ver, ticks, position;
    double top;
    int volume;
    double meterV;
  };
  const Row rows[] = {
      {50, 0, 1, 22, 485, 0, 100},
      {100, 0, 10, 400, 485, 0, 100},  // 420 clamped to the right wall
      {0, 1, 1, 2, 488.5, -24, 98},    // -24.5 rounds to even
      {0, -3, 1, 2, 474.5, -74, 94},   // -73.5 rounds to even
      {0, 50, 1, 2, 660, -1225, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.speed * 1000 + r.ver);
    // setEngine restarts the per-run position but not the shared direction, so the direction is
    // set back to 1 by hand for each row.
    paths.setEngine(&engine);
    paths.shared.PingPongDirection = 1;
    const auto ticks = run(r.ticks, [&] { paths.PingPongH(r.speed, r.ver); });
    EXPECT_EQ(ticks.back().ball(), (std::pair<double, double>{40.0 + r.position, r.top}));
    EXPECT_EQ(ticks.back().volume(), r.volume);
    EXPECT_DOUBLE_EQ(ticks.back().meter(Meter::Volume), r.meterV);
  }
}

// Speed 100 steps 42 a tick. The eighth step would reach 336, so it stops at 335 and turns; going
// down, 41 - 42 would be -1, so it stops at 0 and turns.
TEST_F(TrajectoriesTest, PingPongVClampsAt335AndTurnsAboveItAndAtZero) {
  const int expected[] = {42, 84, 126, 168, 210, 252, 294, 335, 293, 251, 209, 167, 125, 83, 41, 0, 42};
  const auto ticks = run(17, [&] { paths.PingPongV(100, 1); });
  // The column x is 40 + 6350 / 15 / 2 - 15, about 236.67, and hor 1 adds 3.5 to it.
  const double column = 40 + 6350.0 / 15 / 2 - 15;
  for (size_t i = 0; i < ticks.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_NEAR(ticks[i].ball().first, column + 3.5, 1e-9);
    EXPECT_EQ(ticks[i].ball().second, 320 + expected[i]);
    EXPECT_EQ(ticks[i].pan(), 52);  // 52.5 to even
    // Volume is -7 per pixel of distance from 180: tick 1 at 42 gives -7 * 138 = -966.
    EXPECT_EQ(ticks[i].volume(), -7 * std::abs(expected[i] - 180));
  }
  // The volume meter is 100 minus the distance from 180 divided by 1.75; 138 / 1.75 puts it near
  // 21.14.
  EXPECT_DOUBLE_EQ(ticks[0].meter(Meter::Volume), 100 - 138 / 1.75);
}

// Pan is 52.5 * hor, rounded half to even: hor 3 gives 157.5, which becomes 158.
TEST_F(TrajectoriesTest, PingPongVPanFromHorAndSideMetersFromTheHorKnob) {
  struct PanRow {
    int hor, pan;
  };
  for (const PanRow r : {PanRow{-1, -52}, PanRow{3, 158}, PanRow{50, 2625}, PanRow{-50, -2625}}) {
    EXPECT_EQ(run(1, [&] { paths.PingPongV(0, r.hor); })[0].pan(), r.pan) << r.hor;
  }

  using Seq = std::vector<std::pair<Meter, double>>;
  struct MeterRow {
    int knob;
    Seq sides;  // in order
  };
  // Above 500 the right meter is (knob - 500) / 5 and the left is the rest of 100, so 900 gives 80
  // and 20. Below 500 the left meter is (500 - knob) / 5, so 250 gives 50 and 50. The expected
  // pairs follow the order of the meter calls.
  const MeterRow rows[] = {
      {500, {{Meter::Right, 100}, {Meter::Left, 100}, {Meter::Right, 0}, {Meter::Left, 100}}},
      {750, {{Meter::Right, 50}, {Meter::Left, 50}}},
      {900, {{Meter::Right, 80}, {Meter::Left, 20}}},
      {250, {{Meter::Left, 50}, {Meter::Right, 50}}},
      {0, {{Meter::Left, 100}, {Meter::Right, 0}}},
  };
  for (const MeterRow& r : rows) {
    // The step reads the Hor knob from the view, so it is set before run.
    view.knobs[static_cast<int>(BallKnob::Hor)] = r.knob;
    Seq got;
    const Tick t = run(1, [&] { paths.PingPongV(0, 0); })[0];
    for (const auto& m : t.meters)
      if (m.meter != Meter::Volume) got.emplace_back(m.meter, m.level);
    EXPECT_EQ(got, r.sides) << r.knob;
  }
}

// Volume is -(rad - 40) * 50 / 7, so 110 gives -500 and 180 gives -1000. The volume meter is 100
// plus volume / 10.
TEST_F(TrajectoriesTest, Circle2DVolumeShrinksWithTheRadius) {
  struct Row {
    int rad, volume;
    double meterV;
  };
  for (const Row r : {Row{40, 0, 100}, Row{110, -500, 50}, Row{180, -1000, 0}}) {
    const Tick t = run(1, [&] { paths.Circle_2D(r.rad, 10, kX0, kY0); })[0];
    EXPECT_EQ(t.volume(), r.volume) << r.rad;
    EXPECT_DOUBLE_EQ(t.meter(Meter::Volume), r.meterV) << r.rad;
  }
}

TEST_F(TrajectoriesTest, Circle2DGoesRoundAndWrapsOnlyAbove360) {
  // The angle moves 10 degrees a tick, so tick 36 is at 360 degrees and tick 37 at 370, which
  // wraps.
  const auto ticks = run(38, [&] { paths.Circle_2D(110, 10, kX0, kY0); });
  struct Row {
    int tick;
    double x, y;
    int pan;
    double right, left;
  };
  // Tick 1 is at 10 degrees with radius 110: x = 237 + 110 cos 10 = 345.33 and y = 485 - 110 sin
  // 10 = 465.90. The full-side level at 180 degrees is 110 / 180 * 100 = 61.11, and the pan there
  // is -3000 * 110 / 180 = -1833. At 10 degrees both scale by cos 10, giving 60.18 and 1805.
  const Row rows[] = {
      {1, 345.32884979, 465.89870071, 1805, 60.18269433, 0},
      // At 90 degrees the constant puts x a hair left of the centre.
      {9, 237, 375, 0, 0, 1.2534e-8},
      {18, 127, 485, -1833, 0, 61.11111111},
      {37, 345.32884979, 465.89870071, 1805, 60.18269433, 0},  // 370 degrees, then 0
      {38, 345.32884979, 465.89870071, 1805, 60.18269433, 0},  // 10 degrees again
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tick);
    const Tick& t = ticks[static_cast<size_t>(r.tick - 1)];
    EXPECT_NEAR(t.ball().first, r.x, 1e-6);
    EXPECT_NEAR(t.ball().second, r.y, 1e-6);
    EXPECT_EQ(t.pan(), r.pan);
    EXPECT_NEAR(t.meter(Meter::Right), r.right, 1e-6);
    EXPECT_NEAR(t.meter(Meter::Left), r.left, 1e-6);
  }
  // At 90 degrees the left meter is tiny but above 0, since the cosine computed there is not
  // exactly zero.
  EXPECT_LT(ticks[8].meter(Meter::Left), 1e-6);
  EXPECT_GT(ticks[8].meter(Meter::Left), 0);
  // After drawing 370 degrees the stored angle restarts at 0, so tick 38 leaves it at 10.
  EXPECT_EQ(paths.shared.CircleAngle, 10);
}

// The angle moves 10 degrees a tick: up to 90 at tick 9, down to -90 at tick 27, then back to -80.
// With divisor 1 the ball x is 237 + 2 * angle.
TEST_F(TrajectoriesTest, HalfCircleSwingsBetweenMinus90And90AndPanFlipsAtZero) {
  const auto ticks = run(28, [&] { paths.HalfCircle_2D(180, 1.0, kX0, kY0); });
  for (int i = 1; i <= 28; ++i) {
    const int angle = i <= 9 ? 10 * i : i <= 27 ? 90 - 10 * (i - 9) : -80;
    SCOPED_TRACE(i);
    const Tick& t = ticks[static_cast<size_t>(i - 1)];
    EXPECT_DOUBLE_EQ(t.ball().first, 2.0 * angle + kX0);
    EXPECT_EQ(t.pan(), angle >= 0 ? 3000 : -3000);
    EXPECT_EQ(t.meter(angle >= 0 ? Meter::Right : Meter::Left), 100);
    EXPECT_EQ(t.meter(angle >= 0 ? Meter::Left : Meter::Right), 0);
  }
  const Tick& front = ticks[17];  // angle 0, straight ahead
  // Straight ahead, the ball sits a radius of 180 above home: 485 - 180 = 305.
  EXPECT_EQ(front.ball().second, 305);
  EXPECT_EQ(front.volume(), -1000);
  EXPECT_DOUBLE_EQ(front.meter(Meter::Volume), -8);
  EXPECT_EQ(ticks[8].volume(), 0);  // at the side
  // The turn at -90 set the direction back to 1.
  EXPECT_EQ(paths.shared.HalfCircleDirection, 1);

  // A larger divisor pulls the ball in and the pan towards the middle.
  paths.shared.TrackAngle = 0;
  // Restarting from angle 0 makes this tick 10 degrees, now with an x offset of 2 * 10 / 5.5 =
  // 3.64.
  const Tick t = run(1, [&] { paths.HalfCircle_2D(100, 5.5, kX0, kY0); })[0];
  EXPECT_NEAR(t.ball().first, 240.63636364, 1e-6);
  EXPECT_NEAR(t.ball().second, 386.51922607, 1e-6);
  EXPECT_EQ(t.pan(), 1500);
  EXPECT_EQ(t.meter(Meter::Right), 50);
  EXPECT_EQ(t.volume(), -547);
}

// The angle steps by 24 through four phases of 8 ticks each: 0 to 168, 180 down to 12, 0 down to
// -168, and -180 up to -12, then 0 again. The ball x is 237 + angle.
TEST_F(TrajectoriesTest, FixH8RunsItsFourPhasesIn32Ticks) {
  std::vector<int> angles;
  for (int a = 0; a <= 168; a += 24) angles.push_back(a);
  for (int a = 180; a >= 12; a -= 24) angles.push_back(a);
  for (int a = 0; a >= -168; a -= 24) angles.push_back(a);
  for (int a = -180; a <= -12; a += 24) angles.push_back(a);
  angles.push_back(0);
  ASSERT_EQ(angles.size(), 33u);

  // A stale CircleAngle that the step must clear, as checked after the run.
  paths.shared.CircleAngle = 77;
  const auto ticks = run(33, [&] { paths.FixH8_2D(80, 2, kX0, kY0); });
  for (size_t i = 0; i < ticks.size(); ++i)
    EXPECT_DOUBLE_EQ(ticks[i].ball().first, angles[i] + kX0) << "tick " << i + 1;
  EXPECT_EQ(paths.shared.CircleAngle, 0);
  // After 32 ticks the phase is back at the first one.
  EXPECT_EQ(paths.instance.eightPhase, 1);

  struct Row {
    int tick;
    double top;
    int volume, pan;
    Meter side;
    double sideLevel;
  };
  const Row rows[] = {
      {1, 485, 0, 0, Meter::Left, -100},
      {5, 325.87649536, -580, 1600, Meter::Left, 6.66666667},  // 96 degrees, upper loop
      {9, 485, -514, 3000, Meter::Left, 100},                 // 180, clamped
      {24, 451.73413086, -491, -2800, Meter::Right, 86.66666667},
      {25, 485, -514, -3000, Meter::Right, 100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tick);
    const Tick& t = ticks[static_cast<size_t>(r.tick - 1)];
    EXPECT_NEAR(t.ball().second, r.top, 1e-6);
    EXPECT_EQ(t.volume(), r.volume);
    EXPECT_EQ(t.pan(), r.pan);
    EXPECT_NEAR(t.meter(r.side), r.sideLevel, 1e-6);
  }
}

// In phase 1 with the angle at -30, the step must touch nothing: no move, no engine call, no
// meter, and the angle left unchanged.
TEST_F(TrajectoriesTest, FixH8DoesNothingInAStateNoPhaseMatches) {
  paths.instance.eightPhase = 1;
  paths.shared.TrackAngle = -30;
  const Tick t = run(1, [&] { paths.FixH8_2D(40, 5, kX0, kY0); })[0];
  EXPECT_TRUE(t.moves.empty());
  EXPECT_TRUE(t.calls.empty());
  EXPECT_TRUE(t.meters.empty());
  EXPECT_EQ(paths.shared.TrackAngle, -30);
}

// The angle moves 20 degrees a tick. Ticks 1 to 18 run the upper loop from 0, and tick 19 starts
// the lower loop at 360 and counts down. At 180 degrees the ball is 176 above home (309) on the
// upper loop and 176 below home (661) on the lower one.
TEST_F(TrajectoriesTest, FixV8TwoDRunsTheUpperLoopForwardsAndTheLowerBackwards) {
  const auto ticks = run(37, [&] { paths.FixV8_2D(100, 22, 100, 22, kX0, kY0); });
  struct Row {
    int tick;  // upper loop: angle 20 (tick - 1); lower: 360 - 20 (tick - 19)
    double x, y;
    int volume, pan;
    double right, left;
  };
  const Row rows[] = {
      {1, 237, 485, 0, 0, -50, -100},
      {5, 335.48077393, 412.28103638, -548, 2954, 146.20193481, -50},
      {10, 237, 309, -514, 0, -50, -100},
      {19, 237, 485, 0, 0, -50, -100},
      {23, 335.48077393, 557.71896362, -548, 2954, 146.20193481, -50},
      {28, 237, 661, -514, 0, -50, -100},
      {37, 237, 485, 0, 0, -50, -100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tick);
    const Tick& t = ticks[static_cast<size_t>(r.tick - 1)];
    EXPECT_NEAR(t.ball().first, r.x, 1e-6);
    EXPECT_NEAR(t.ball().second, r.y, 1e-6);
    EXPECT_EQ(t.volume(), r.volume);
    // The volume meter is 0.4 * volume + 100 in every row; for example, -514 gives 94.4.
    EXPECT_DOUBLE_EQ(t.meter(Meter::Volume), 0.4 * r.volume + 100);
    EXPECT_EQ(t.pan(), r.pan);
    EXPECT_NEAR(t.meter(Meter::Right), r.right, 1e-6);
    EXPECT_NEAR(t.meter(Meter::Left), r.left, 1e-6);
  }
  // After 37 ticks the path is on the upper loop again, at 20 degrees.
  EXPECT_EQ(paths.shared.Fix8VAngle, 20);
  EXPECT_EQ(paths.instance.eightLoop, 0);
}

TEST_F(TrajectoriesTest, Circle3DFirstLapFromNearZeroThenEachLapTurns10Degrees) {
  paths.shared.Angle3D = -3.141592654 / 2;  // what choosing the track stores
  // Tick 15 shows lap 2 restarting from -90, and each later lap adds 10 degrees of tilt, as ticks
  // 20 and 38 show.
  const auto ticks = run(38, [&] { paths.Circle_3D(110, kX0, kY0); });
  struct Row {
    int tick;
    double x, y;
    int pan;
    Meter lit;
    double level;
  };
  const Row rows[] = {
      {1, 346.95866385, 481.98466530, -2999, Meter::Right, 99.98},  // tilt 0: full width
      {14, 0, 0, 0, Meter::Right, 0},                                // last of lap 1 (258.4)
      {15, 237, 375, 0, Meter::Right, 40},                           // lap 2 from -90
      {20, 343.68309414, 504.10129955, -2910, Meter::Right, 98.2},   // 10 degrees, tilt 10
      {38, 338.79582362, 504.10129955, -2776, Meter::Right, 95.52},  // 10 degrees, tilt 20
  };
  for (const Row& r : rows) {
    if (r.tick == 14) continue;
    SCOPED_TRACE(r.tick);
    const Tick& t = ticks[static_cast<size_t>(r.tick - 1)];
    EXPECT_NEAR(t.ball().first, r.x, 1e-6);
    EXPECT_NEAR(t.ball().second, r.y, 1e-6);
    EXPECT_EQ(t.pan(), r.pan);
    EXPECT_NEAR(t.meter(r.lit), r.level, 1e-9);
    // The unlit side's meter is -50 in every checked row.
    EXPECT_EQ(t.meter(r.lit == Meter::Right ? Meter::Left : Meter::Right), -50);
    // Volume and the volume meter do not change with the angle here: they are -306 and 75 in every
    // row.
    EXPECT_EQ(t.volume(), -306);
    EXPECT_DOUBLE_EQ(t.meter(Meter::Volume), 75);
  }
  // The first lap ends after 14 ticks, at 258.4 degrees.
  EXPECT_EQ(paths.instance.circleTilt, 30);
  EXPECT_EQ(paths.instance.circleLastPan, -2776);
}

TEST_F(TrajectoriesTest, FixV8ThreeDMovesTheBallTwiceWhenTheFirstLoopEnds) {
  // Angle3D is set to -90 here, unlike the value the Circle_3D test stores.
  paths.shared.Angle3D = -90;
  const auto ticks = run(37, [&] { paths.FixV8_3D(90, 90, 90, 90, kX0, kY0); });
  for (size_t i = 0; i < ticks.size(); ++i)
    EXPECT_EQ(ticks[i].moves.size(), i == 17 ? 2u : 1u) << "tick " << i + 1;

  const Tick& turn = ticks[17];
  EXPECT_NEAR(turn.moves[0].first, 206.21818715, 1e-6);  // end of the upper loop, 250 degrees
  EXPECT_NEAR(turn.moves[0].second, 479.57233589, 1e-6);
  EXPECT_NEAR(turn.moves[1].first, 237, 1e-6);  // start of the lower loop
  EXPECT_NEAR(turn.moves[1].second, 485, 1e-6);
  // Four calls: the upper loop's pan and volume, then the lower loop's starting pan and volume,
  // both 0.
  ASSERT_EQ(turn.calls.size(), 4u);
  EXPECT_EQ(turn.calls[0].value, 1026);  // upper loop's pan, then volume
  EXPECT_EQ(turn.calls[1].value, -30);
  EXPECT_EQ(turn.calls[2].value, 0);
  EXPECT_EQ(turn.calls[3].value, 0);

  struct Row {
    int tick;
    double x, y;
    int pan, volume;
    double meterV;
  };
  const Row rows[] = {
      {10, 237, 305, 0, -1000, 50},               // top of the upper loop
      {27, 237, 665, 0, -1000, 50},               // bottom of the lower loop
      {36, 237, 485, 0, 0, 100},                  // both loops done: upper again
      {37, 267.31416798, 479.57233588, -1010, -30, 98.49231552},  // tilt 10
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tick);
    const Tick& t = ticks[static_cast<size_t>(r.tick - 1)];
    EXPECT_NEAR(t.ball().first, r.x, 1e-6);
    EXPECT_NEAR(t.ball().second, r.y, 1e-6);
    EXPECT_EQ(t.pan(), r.pan);
    EXPECT_EQ(t.volume(), r.volume);
    EXPECT_NEAR(t.meter(Meter::Volume), r.meterV, 1e-6);
  }
  // After 37 ticks the second-loop flag is clear again.
  EXPECT_FALSE(paths.instance.eightSecondLoop);
}

TEST_F(TrajectoriesTest, ANewEngineRestartsThePerRunPathsOnly) {
  // Three ticks leave the ball at 6; the new engine restarts pingPongH at 0, but the shared
  // direction stays -1.
  run(3, [&] { paths.PingPongH(0, 0); });
  paths.shared.PingPongDirection = -1;
  RecordingEngine next;
  paths.setEngine(&next);
  EXPECT_EQ(paths.instance.pingPongH, 0);
  paths.PingPongH(0, 0);  // -2 clamps to 0 and turns
  // At position 0 the pan is the full-left -3000, as the engine's first call shows.
  EXPECT_EQ(view.moves.back().first, 40);
  EXPECT_EQ(paths.shared.PingPongDirection, 1);
  ASSERT_FALSE(next.calls.empty());
  EXPECT_EQ(next.calls.front().value, -3000);

  // Without an engine the ball and the meters still move.
  paths.releaseEngine();
  // Without an engine the step still adds one move and advances the position to 2.
  const size_t moves = view.moves.size();
  paths.PingPongH(0, 0);
  EXPECT_EQ(view.moves.size(), moves + 1);
  EXPECT_EQ(paths.instance.pingPongH, 2);
  // next keeps only the pan and volume from the step made before releaseEngine.
  EXPECT_EQ(next.calls.size(), 2u);
}

TEST_F(TrajectoriesTest, ArgumentsOutsideTheDriversRangesNeverReachTheEngineOutOfRange) {
  // Circle_2D with radius 2000 would give pan -33333 and volume -14000; the other steps use
  // divisor 0, radius 0 and zero knobs.
  const std::vector<std::function<void()>> steps = {
      [&] { paths.Circle_2D(2000, 180, kX0, kY0); },  // pan -33333, volume -14000
      [&] { paths.HalfCircle_2D(180, 0.0, kX0, kY0); },
      [&] { paths.FixH8_2D(0, 0, kX0, kY0); },
      [&] { paths.FixV8_2D(0, 0, 0, 0, kX0, kY0); },
      [&] { paths.Circle_3D(0, kX0, kY0); },
      [&] { paths.FixV8_3D(0, 0, 0, 0, kX0, kY0); },
  };
  for (const auto& step : steps) run(3, step);
  EXPECT_EQ(engine.rejected, 0);
  // The engine's first two calls, Circle_2D's pan and volume, arrive clamped to -10000.
  EXPECT_EQ(engine.calls[0].value, -10000);
  EXPECT_EQ(engine.calls[1].value, -10000);
  // Divisors and radii of 0 must not put NaN or infinity into any position or meter.
  for (const auto& [l, t] : view.moves) EXPECT_TRUE(std::isfinite(l) && std::isfinite(t));
  for (const auto& m : view.meters) EXPECT_TRUE(std::isfinite(m.level));
}

}  // namespace
}  // namespace orbi::test
