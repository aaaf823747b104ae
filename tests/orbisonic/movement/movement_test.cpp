// The movement driver: track lists, track choices and their timers, the
// knob-derived arguments, manual positioning and the two resets.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "common/motion/track_tick.h"
#include "orbisonic/movement/movement.h"
#include "tests/support/motion_fakes.h"
#include "tests/support/qt_app.h"

namespace orbi::test {
namespace {

// Builds one QCoreApplication on the first call and hands back the same one after that. argc and
// argv are static because QCoreApplication keeps references to them for its whole life, so locals
// here would leave it pointing at dead storage.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "movement_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

// Each test gets a fresh view, engine, run state and driver. The driver is declared last because
// members are built in declaration order, and `driver{view}` needs the view to exist already.
class MovementDriverTest : public ::testing::Test {
 protected:
  // The application comes first so the driver's timers have one to run on. Engine, run state and
  // ball centre are wired in before any test body runs. The centre uses the same arguments (30,
  // 33) as every other driver in this file.
  MovementDriverTest() {
    app();
    driver.setEngine(&engine);
    driver.setRunState(&run);
    driver.setBallCenter(MovementDriver::ballCenterFor(view.roomGeometry(), 30, 33));
  }
  // Any call the recording engine counted as rejected fails the test, whichever test made it.
  void TearDown() override { EXPECT_EQ(engine.rejected, 0); }

  FakeView view;
  RecordingEngine engine;
  RunState run;
  MovementDriver driver{view};
};

TEST_F(MovementDriverTest, BallCenterOfTheStandardLayout) {
  // The default FakeView room puts the centre at (237, 485). Later tests expect the ball to land
  // there after a reset.
  EXPECT_EQ(driver.BallCenterX(), 237);
  EXPECT_EQ(driver.BallCenterY(), 485);
  // A room rounded to 423 whole pixels puts the centre on a half, which
  // rounds to the even 236: the window has to report the real width.
  EXPECT_EQ(MovementDriver::ballCenterFor({40, 320, 423, 363}, 30, 33).x, 236);
}

// Each row is one dimension: its index and the track names its list must show. The 3D row runs
// first, so the 2D row starts from the state the 3D dimension left behind.
TEST_F(MovementDriverTest, EachDimensionHasItsTrackListAndStartsCentred) {
  struct Row {
    int dim;
    std::vector<std::string> tracks;
  };
  const Row rows[] = {
      {1, {"Center", "Circle", "Fix8V"}},
      {0, {"Center", "Circle", "HalfCircle", "Fix8H", "Fix8V", "Manual", "PingPongH", "PingPongV"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dim);
    // A moving track has to be running first; otherwise the reset done by chooseDimension would
    // change nothing visible.
    driver.chooseTrack(1);  // something moving, to see the reset
    // The records are cleared so the checks below see only what chooseDimension produced.
    engine.calls.clear();
    view.meters.clear();
    view.moves.clear();

    driver.chooseDimension(r.dim);
    EXPECT_EQ(view.dimIndex, r.dim);
    EXPECT_EQ(driver.Dim3D(), r.dim == 1);
    EXPECT_EQ(view.tracks, r.tracks);
    EXPECT_EQ(view.trackIndex, 0);
    EXPECT_EQ(driver.TrackKind(), kTrackNone);
    EXPECT_FALSE(driver.TimerTracks().isActive());
    EXPECT_EQ(view.moves.back(), (std::pair<double, double>{237, 485}));
    EXPECT_TRUE(view.ballVisible);
    EXPECT_EQ(view.meter(Meter::Volume), 80);
    EXPECT_EQ(view.meter(Meter::Left), 80);
    EXPECT_EQ(view.meter(Meter::Right), 80);
    // Selecting "Center" runs its choice, and the handler runs it once more.
    ASSERT_EQ(engine.calls.size(), 4u);
    // The four calls alternate 'B' then 'V', all with value 0: two balance/volume pairs.
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(engine.calls[i].what, i % 2 ? 'V' : 'B');
      EXPECT_EQ(engine.calls[i].value, 0);
    }
  }
}

// chosenMs is the interval right after the choice. tickMs is the interval after one tick with the
// Speed knob at `speed`. Circle2D and PingPong stay at 25 whatever the speed. HalfCircle goes from
// 200 at speed 0 to 1 at speed 1000. Circle3D goes from 210 to 11.
TEST_F(MovementDriverTest, TrackTimerIntervalsPerKindAndBallSpeed) {
  struct Row {
    int dim, index;
    std::int16_t kind;
    int chosenMs, speed, tickMs;
  };
  const Row rows[] = {
      {0, 1, kTrackCircle2D, 25, 0, 25},        {0, 1, kTrackCircle2D, 25, 1000, 25},
      {0, 2, kTrackHalfCircle2D, 100, 0, 200},  {0, 2, kTrackHalfCircle2D, 100, 1000, 1},
      {0, 2, kTrackHalfCircle2D, 100, 500, 100},  // 100.5 to even
      {0, 3, kTrackFixH8_2D, 100, 333, 134},    {0, 3, kTrackFixH8_2D, 100, 1000, 1},
      {0, 4, kTrackFixV8_2D, 100, 0, 200},      {0, 6, kTrackPingPongH, 25, 1000, 25},
      {0, 7, kTrackPingPongV, 25, 0, 25},       {1, 1, kTrackCircle3D, 50, 0, 210},
      {1, 1, kTrackCircle3D, 50, 1000, 11},     {1, 2, kTrackFixV8_3D, 10, 0, 200},
      {1, 2, kTrackFixV8_3D, 10, 500, 100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.dim << "/" << r.index << " speed " << r.speed);
    driver.chooseDimension(r.dim);
    view.tag = "MOVE";  // the choice must clear it, or its reset would not run
    // Speed is set before the choice so that the first tick reads it.
    view.knobs[static_cast<int>(BallKnob::Speed)] = r.speed;
    driver.chooseTrack(r.index);
    EXPECT_EQ(view.tag, "NOT_MOVE");
    EXPECT_EQ(driver.TrackKind(), r.kind);
    EXPECT_TRUE(driver.TimerTracks().isActive());
    EXPECT_EQ(driver.TimerTracks().interval(), r.chosenMs);
    EXPECT_EQ(view.cursor, RoomCursor::Arrow);
    // The first tick replaces the interval set by the choice with one derived from the Speed knob.
    driver.tickTracks();
    EXPECT_EQ(driver.TimerTracks().interval(), r.tickMs);
  }
}

// The two 3D tracks start from different Angle3D values: -1.570796327 for Circle3D and -90 for
// FixV8_3D.
TEST_F(MovementDriverTest, ThreeDTracksSetTheirStartAngle) {
  driver.chooseDimension(1);
  driver.chooseTrack(1);
  // Half of the pi constant, stored as degrees: the first lap starts near 0.
  EXPECT_DOUBLE_EQ(driver.trajectories().shared.Angle3D, -1.570796327);
  driver.chooseTrack(2);
  EXPECT_EQ(driver.trajectories().shared.Angle3D, -90);
  // One tick of FixV8_3D from -90 leaves the ball at the centre (237, 485), to within 1e-6.
  driver.tickTracks();
  EXPECT_NEAR(view.moves.back().first, 237, 1e-6);
  EXPECT_NEAR(view.moves.back().second, 485, 1e-6);
}

// All knobs stay at FakeView's start positions. Each choice is followed by tick(s), and then the
// exact position or engine value is checked.
TEST_F(MovementDriverTest, KnobsAtTheirStartPositionsGiveTheMiddleArguments) {
  const Trajectories& paths = driver.trajectories();
  driver.chooseDimension(0);

  driver.chooseTrack(1);  // Circle_2D: Rad 110, SpeedBall 10
  driver.tickTracks();
  // The last engine call of a Circle2D tick carries -500. After one tick, CircleAngle has moved to
  // 10.
  EXPECT_EQ(engine.calls.back().value, -500);
  EXPECT_EQ(paths.shared.CircleAngle, 10);

  driver.chooseTrack(2);  // HalfCircle_2D: Rad 90, Horizontal 5.5
  driver.tickTracks();
  EXPECT_NEAR(view.moves.back().first, 240.63636364, 1e-6);
  EXPECT_NEAR(view.moves.back().second, 396.36730194, 1e-6);

  driver.chooseTrack(4);  // FixV8_2D: RX 55, RY 14 (second tick, 20 degrees)
  driver.tickTracks();
  driver.tickTracks();
  EXPECT_NEAR(view.moves.back().first, 255.81110764, 1e-6);
  EXPECT_NEAR(view.moves.back().second, 481.62278676, 1e-6);

  // Ver is moved away from 500 first, so the check can see that choosing PingPongH puts both the
  // knob and its label back to 500.
  view.knobs[static_cast<int>(BallKnob::Ver)] = 900;
  driver.chooseTrack(6);  // PingPongH: Speed 50, Ver 0 (the choice centres SlidVer)
  EXPECT_EQ(view.knobs[static_cast<int>(BallKnob::Ver)], 500);
  EXPECT_EQ(view.labels[static_cast<int>(BallKnob::Ver)], "500");
  EXPECT_EQ(view.labels[static_cast<int>(BallKnob::Speed)], "500");
  driver.tickTracks();
  // With Ver centred, the horizontal ping-pong keeps the ball on the centre row (y = 485).
  // pingPongH reads 22 after one tick.
  EXPECT_EQ(paths.instance.pingPongH, 22);
  EXPECT_EQ(view.moves.back().second, 485);

  // Mirrors the PingPongH case: PingPongV puts a moved Hor knob back to 500 and relabels it.
  view.knobs[static_cast<int>(BallKnob::Hor)] = 0;
  driver.chooseTrack(7);
  EXPECT_EQ(view.knobs[static_cast<int>(BallKnob::Hor)], 500);
  EXPECT_EQ(view.labels[static_cast<int>(BallKnob::Hor)], "500");
}

// Choosing Manual hides the ball and stops the track timer. The manual timer is set to 50 ms but
// stays idle until the ball is picked up.
TEST_F(MovementDriverTest, ManualPickUpAndPutDown) {
  driver.chooseDimension(0);
  view.cursor = RoomCursor::Ball;
  driver.chooseTrack(5);
  EXPECT_TRUE(driver.ManualMode());
  EXPECT_FALSE(view.ballVisible);
  EXPECT_FALSE(driver.TimerManual().isActive());
  EXPECT_EQ(driver.TimerManual().interval(), 50);
  EXPECT_FALSE(driver.TimerTracks().isActive());

  // RunState starts with neither a file run nor a CD source, so a mouse-up picks nothing up.
  driver.roomMouseUp();  // nothing plays
  EXPECT_FALSE(driver.ManualHolding());
  EXPECT_FALSE(driver.TimerManual().isActive());

  // Either source alone is enough for a pick-up. Each pass picks the ball up and then puts it down
  // again, so both passes start from the same state.
  for (const bool file : {true, false}) {
    SCOPED_TRACE(file ? "file run" : "CD");
    run.FilePlaybackActive = file;
    run.CdSourceOn = !file;
    // The first mouse-up picks the ball up: timer running, ball cursor, ball still hidden. The
    // second one puts it down.
    driver.roomMouseUp();
    EXPECT_TRUE(driver.ManualHolding());
    EXPECT_TRUE(driver.TimerManual().isActive());
    EXPECT_EQ(view.cursor, RoomCursor::Ball);
    EXPECT_FALSE(view.ballVisible);

    view.mouse = {300, 400};
    driver.roomMouseUp();
    EXPECT_FALSE(driver.ManualHolding());
    EXPECT_FALSE(driver.TimerManual().isActive());
    EXPECT_EQ(view.cursor, RoomCursor::Arrow);
    // The recorded move is the cursor shifted by (-15, -16.5): (300, 400) becomes (285, 383.5).
    EXPECT_EQ(view.moves.back(), (std::pair<double, double>{285, 383.5}));  // under the cursor
    EXPECT_TRUE(view.ballVisible);
  }
}

// Fields are the cursor position, whether a tick applies it, the two engine values (pan, then
// volume) and the three meters. For pan, 142 is one percent right of centre and sends 50, and the
// right edge sends 2500. So a percent is worth 50 pan units, counted from 50 percent.
TEST_F(MovementDriverTest, ManualTicksTurnTheCursorIntoPanAndVolume) {
  view.area = {40, 320, 240, 520};  // 200 x 200: a pixel is half a percent
  struct Row {
    int x, y;
    bool applies;
    int pan, volume;
    double v, left, right;
  };
  const Row rows[] = {
      {140, 420, true, 0, 0, 95, 0, 100},  // centre: both sides run, R ends at 100
      {240, 420, true, 2500, 0, 95, 0, 100},
      {40, 420, true, -2500, 0, 95, 100, 0},
      {141, 420, true, 0, 0, 95, 0, 100},    // 50.5 to even
      {142, 420, true, 50, 0, 95, 98, 2},
      {140, 320, true, 0, -1250, 52, 0, 100},  // 52.5 to even
      {140, 418, true, 0, 0, 95, 0, 100},      // -0.5 to even
      {140, 414, true, 0, -100, 92, 0, 100},
      {140, 326, true, 0, -1200, 54, 0, 100},
      {39, 420, true, -2500, 0, 95, 100, 0},  // -0.5 rounds to 0: still inside
      {38, 420, false, 0, 0, 0, 0, 0},
      {140, 522, false, 0, 0, 0, 0, 0},
      {241, 300, false, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
    engine.calls.clear();
    view.meters.clear();
    view.mouse = {r.x, r.y};
    driver.tickManual();
    // A cursor outside the area must leave both the engine and the meters untouched.
    if (!r.applies) {
      EXPECT_TRUE(engine.calls.empty());
      EXPECT_TRUE(view.meters.empty());
      continue;
    }
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_EQ(engine.calls[0].value, r.pan);
    EXPECT_EQ(engine.calls[1].value, r.volume);
    EXPECT_EQ(view.meter(Meter::Volume), r.v);
    EXPECT_EQ(view.meter(Meter::Left), r.left);
    EXPECT_EQ(view.meter(Meter::Right), r.right);
  }
  // An area with zero width is skipped as a whole: no engine calls.
  view.area = {40, 320, 40, 520};  // no width yet
  engine.calls.clear();
  driver.tickManual();
  EXPECT_TRUE(engine.calls.empty());
}

// The ball is picked up at (252, 502) during a file run. ResetMovement then stops the manual timer
// but keeps the hold, so only a mouse move can start the timer again.
TEST_F(MovementDriverTest, MouseMovesKeepTheHeldBallsTimerTicking) {
  driver.chooseDimension(0);
  driver.chooseTrack(5);
  run.FilePlaybackActive = true;
  view.mouse = {252, 502};
  driver.roomMouseUp();
  driver.ResetMovement();  // stops the timer but leaves the ball held
  EXPECT_FALSE(driver.TimerManual().isActive());
  EXPECT_TRUE(driver.ManualHolding());

  engine.calls.clear();
  // A stream of mouse moves, far denser than the 50 ms ticks: a timer that
  // restarted on each move would never tick.
  QTimer moves;
  // A 1 ms timer fires roomMouseMove far more often than the 50 ms manual tick.
  moves.setInterval(1);
  QObject::connect(&moves, &QTimer::timeout, [&] { driver.roomMouseMove(); });
  moves.start();
  // One direct move starts the manual timer before the stream of moves begins.
  driver.roomMouseMove();
  // Each manual tick makes two engine calls, pan then volume. Six calls therefore means three
  // ticks ran within 5000 ms.
  EXPECT_TRUE(pumpUntil([&] { return engine.calls.size() >= 2u * 3; }, 5000))
      << "three ticks despite the moves";
  moves.stop();
  EXPECT_TRUE(driver.TimerManual().isActive());

  // With no file run and no CD source, a move after the reset does not restart the timer.
  run.FilePlaybackActive = false;
  driver.ResetMovement();
  driver.roomMouseMove();
  EXPECT_FALSE(driver.TimerManual().isActive());
}

// Unlike the other tests, this one lets the real track timer fire through the event loop and waits
// up to 5000 ms for four moves.
TEST_F(MovementDriverTest, TheTrackTimerMovesTheBall) {
  driver.chooseDimension(0);
  driver.chooseTrack(1);
  view.moves.clear();
  EXPECT_TRUE(pumpUntil([&] { return view.moves.size() >= 4u; }, 5000));
}

// While the ball is tagged "MOVE", ResetMovement leaves everything alone: timer, kind, TrackAngle
// 33 and the CD timer's stop count. With "NOT_MOVE" it resets, but it stops the CD timer only when
// the CD source is off.
TEST_F(MovementDriverTest, ResetMovementWaitsWhileTheBallIsTaggedMove) {
  driver.chooseDimension(0);
  driver.chooseTrack(1);
  driver.trajectories().shared.TrackAngle = 33;
  const int cdStops = view.cdTimerDisabled;

  view.tag = "MOVE";
  driver.ResetMovement();
  EXPECT_TRUE(driver.TimerTracks().isActive());
  EXPECT_EQ(driver.TrackKind(), kTrackCircle2D);
  EXPECT_EQ(driver.trajectories().shared.TrackAngle, 33);
  EXPECT_EQ(view.cdTimerDisabled, cdStops);

  view.tag = "NOT_MOVE";
  run.CdSourceOn = true;
  driver.ResetMovement();
  EXPECT_FALSE(driver.TimerTracks().isActive());
  EXPECT_EQ(driver.TimerTracks().interval(), 0);
  EXPECT_EQ(driver.TrackKind(), kTrackNone);
  EXPECT_EQ(driver.trajectories().shared.TrackAngle, 0);
  EXPECT_EQ(view.cdTimerDisabled, cdStops) << "the CD panel keeps running for a CD";

  run.CdSourceOn = false;
  driver.ResetMovement();
  EXPECT_EQ(view.cdTimerDisabled, cdStops + 1);

  view.moves.clear();
  // With no track chosen, a tick moves nothing.
  driver.tickTracks();  // no track: nothing
  EXPECT_TRUE(view.moves.empty());
}

// orbisonic-render runs the shared track tick on its own clock (a fresh
// state, the first interval, then each tick's interval and step); the
// driver's timer ticks must give the same steps and intervals.
TEST(MovementDriverTick, TicksAreTheSharedTrackTick) {
  // Each case builds its own driver and a separate reference Trajectories on a second FakeView.
  // The driver's ticks are compared with stepTrack driven by hand.
  app();
  struct Case {
    int dim, index;
    TrackStep step;
  };
  const Case cases[] = {
      {0, 1, TrackStep::Circle2D},  {0, 2, TrackStep::HalfCircle2D}, {0, 3, TrackStep::FixH8_2D},
      {0, 4, TrackStep::FixV8_2D},  {0, 6, TrackStep::PingPongH},    {0, 7, TrackStep::PingPongV},
      {1, 1, TrackStep::Circle3D},  {1, 2, TrackStep::FixV8_3D},
  };
  // The knobs are set only after the choice, on both views. Both sides then tick with the same
  // non-default values from their first tick on.
  const std::array<int, 4> knobs{730, 260, 880, 140};  // speed, radius, hor, ver
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    FakeView view;
    RecordingEngine engine;
    MovementDriver driver(view);
    driver.setEngine(&engine);
    driver.setBallCenter(MovementDriver::ballCenterFor(view.roomGeometry(), 30, 33));
    driver.chooseDimension(c.dim);
    driver.chooseTrack(c.index);
    // The interval right after the choice must equal firstIntervalMs, before any tick has run.
    EXPECT_EQ(driver.TimerTracks().interval(), firstIntervalMs(c.step));
    view.knobs = knobs;
    // Records are cleared so the comparison below covers only the ticks.
    view.moves.clear();
    view.meters.clear();
    engine.calls.clear();

    FakeView shared;
    RecordingEngine sharedEngine;
    Trajectories paths(shared);
    paths.setEngine(&sharedEngine);
    startTrack(c.step, paths.shared);
    shared.knobs = knobs;
    const TrackCentre centre = trackCentreFor(shared.roomGeometry(), 30, 33);
    // The reference interval starts where the driver's timer started. It is replaced each tick
    // only when tickIntervalMs returns a value.
    int interval = firstIntervalMs(c.step);

    // 400 ticks are run, and the driver's timer interval is checked against the reference after
    // every step.
    for (int tick = 0; tick < 400; ++tick) {
      driver.tickTracks();
      const TrackKnobs k = trackKnobsOf(shared);
      if (const auto ms = tickIntervalMs(c.step, k)) interval = *ms;
      stepTrack(c.step, k, centre, paths);
      ASSERT_EQ(driver.TimerTracks().interval(), interval) << "tick " << tick;
    }
    // The whole move, meter and engine-call histories must match entry by entry.
    EXPECT_EQ(view.moves, shared.moves);
    ASSERT_EQ(view.meters.size(), shared.meters.size());
    for (size_t i = 0; i < view.meters.size(); ++i) {
      EXPECT_EQ(view.meters[i].meter, shared.meters[i].meter) << i;
      EXPECT_EQ(view.meters[i].level, shared.meters[i].level) << i;
    }
    ASSERT_EQ(engine.calls.size(), sharedEngine.calls.size());
    for (size_t i = 0; i < engine.calls.size(); ++i) {
      EXPECT_EQ(engine.calls[i].what, sharedEngine.calls[i].what) << i;
      EXPECT_EQ(engine.calls[i].value, sharedEngine.calls[i].value) << i;
    }
    // An empty engine history would make the match above pass for nothing.
    EXPECT_FALSE(engine.calls.empty());
  }
}

}  // namespace
}  // namespace orbi::test
