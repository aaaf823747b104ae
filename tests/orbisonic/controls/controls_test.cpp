/*
 * Drives a Knob and an LEDMeter the way a user or the program would, then checks positions, lit
 * segments, pixels and the positionChanged signals. The Knob tests share one fixture: a shown
 * 48x48 knob with limits 0..1000 at position 500. Each test counts signals with a QSignalSpy, so
 * positions set by the program must stay silent and only key, wheel and drag moves are counted.
 * The LEDMeter tests build meters directly from an element count, orientation and segment count,
 * and read litSegments or grab the painted image.
 */
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "tests/support/qt_app.h"

namespace orbi {
namespace {

class KnobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    knob = std::make_unique<Knob>();
    knob->resize(48, 48);
    knob->setLimits(0, 1000);
    knob->setPosition(500);
    knob->show();
  }
  std::unique_ptr<Knob> knob;
};

TEST_F(KnobTest, ProgramPositionsClampAndStaySilent) {
  QSignalSpy spy(knob.get(), &Knob::positionChanged);
  knob->setPosition(1200);
  EXPECT_EQ(knob->position(), 1000);
  knob->setPosition(-5);
  EXPECT_EQ(knob->position(), 0);
  knob->setPosition(700);
  // 700 lies above the new upper bound, so it lands on 200; the next call widens the lower bound
  // only, and 200 stays where it is.
  knob->setLimits(100, 200);  // narrowing pulls the position inside
  EXPECT_EQ(knob->position(), 200);
  knob->setLimits(1, 200);
  EXPECT_EQ(knob->position(), 200);
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(KnobTest, KeysTurnByWholeStepsAndStopAtTheLimits) {
  QSignalSpy spy(knob.get(), &Knob::positionChanged);
  struct Case {
    Qt::Key key;
    int expected;
  };
  // The keys run in order, each from where the previous one left the knob. Arrows move by 1 and
  // PageUp/PageDown by 100 on this range. Up at 1000 and Down at 0 are the two presses that cannot
  // move it, so ten presses give eight signals.
  const Case cases[] = {{Qt::Key_Up, 501},     {Qt::Key_Right, 502}, {Qt::Key_Down, 501},
                        {Qt::Key_Left, 500},   {Qt::Key_PageUp, 600}, {Qt::Key_PageDown, 500},
                        {Qt::Key_End, 1000},   {Qt::Key_Up, 1000},    {Qt::Key_Home, 0},
                        {Qt::Key_Down, 0}};
  for (const auto& c : cases) {
    QTest::keyClick(knob.get(), c.key);
    EXPECT_EQ(knob->position(), c.expected) << "key " << c.key;
  }
  // A key that cannot move the knob raises nothing.
  ASSERT_EQ(spy.count(), 8);
  // The last signal carries 0, the position Home reached.
  EXPECT_EQ(spy.last().at(0).toInt(), 0);
}

TEST_F(KnobTest, WheelTurnsByNotchesAndKeepsFractions) {
  QSignalSpy spy(knob.get(), &Knob::positionChanged);
  // Builds a vertical wheel event at the knob's centre and sends it straight to the knob; a delta
  // of 120 is one notch.
  auto wheel = [this](int delta) {
    QWheelEvent ev(QPointF(24, 24), knob->mapToGlobal(QPointF(24, 24)), QPoint(), QPoint(0, delta), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(knob.get(), &ev);
  };
  wheel(120);
  EXPECT_EQ(knob->position(), 500 + knob->wheelStep());
  wheel(60);  // half a notch: nothing yet
  EXPECT_EQ(knob->position(), 500 + knob->wheelStep());
  wheel(60);
  EXPECT_EQ(knob->position(), 500 + 2 * knob->wheelStep());
  // A thousand notches down would overshoot far below the limit, so the knob clamps at 0.
  wheel(-120 * 1000);
  EXPECT_EQ(knob->position(), 0);
  // The two whole notches and the clamp raise one signal each; the lone half notch raises none.
  EXPECT_EQ(spy.count(), 3);
}

TEST_F(KnobTest, DraggingUpTurnsUpInWholePositions) {
  QSignalSpy spy(knob.get(), &Knob::positionChanged);
  QTest::mousePress(knob.get(), Qt::LeftButton, {}, QPoint(24, 40));
  QTest::mouseMove(knob.get(), QPoint(24, 30));  // 10 px of 200 for the range
  // 1000 positions over 200 px is 5 per pixel, so 10 px up gives 500 + 50.
  EXPECT_EQ(knob->position(), 550);
  QTest::mouseMove(knob.get(), QPoint(24, -400));
  EXPECT_EQ(knob->position(), 1000);
  QTest::mouseMove(knob.get(), QPoint(24, 41));
  // Movement counts from the press point, not from the last move: y=41 is 1 px below the press at
  // 40, so 500 - 5 = 495.
  EXPECT_EQ(knob->position(), 495);
  QTest::mouseRelease(knob.get(), Qt::LeftButton, {}, QPoint(24, 41));
  QTest::mouseMove(knob.get(), QPoint(24, 0));  // released: no more turning
  EXPECT_EQ(knob->position(), 495);
  // One signal each for 550, the clamp at 1000, and 495; the move after release adds none.
  ASSERT_EQ(spy.count(), 3);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 550);
}

TEST_F(KnobTest, RightButtonIsLeftToThePictureBeneath) {
  QSignalSpy spy(knob.get(), &Knob::positionChanged);
  QTest::mousePress(knob.get(), Qt::RightButton, {}, QPoint(24, 40));
  QTest::mouseMove(knob.get(), QPoint(24, 0));
  QTest::mouseRelease(knob.get(), Qt::RightButton, {}, QPoint(24, 0));
  EXPECT_EQ(knob->position(), 500);
  EXPECT_EQ(spy.count(), 0);
}

// Keyboard focus shows on the knob: a clear ring, not a faint hint.
TEST_F(KnobTest, FocusIsMarkedVisibly) {
  // Makes the knob's window active so that setFocus can really give it focus.
  QApplication::setActiveWindow(knob.get());
  knob->clearFocus();
  const QImage plain = knob->grab().toImage();
  knob->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test::pumpUntil([&] { return knob->hasFocus(); }, 2000));
  const QImage focused = knob->grab().toImage();
  ASSERT_EQ(plain.size(), focused.size());
  int strong = 0;  // pixels that changed by a third of the range or more
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      const QRgb a = plain.pixel(x, y), b = focused.pixel(x, y);
      const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      // 85 is a third of the 0..255 channel range.
      strong += d >= 85;
    }
  EXPECT_GE(strong, 60) << "the ring goes round the knob";
  knob->clearFocus();
  // The comparison is exact, so no trace of the ring may be left.
  EXPECT_EQ(knob->grab().toImage(), plain) << "and goes away with the focus";
}

TEST(LEDMeterTest, LevelsOutsideTheScaleClampOnScreenAndResetClears) {
  test::qtApp();
  // Two elements, horizontal, 20 segments.
  LEDMeter meter(nullptr, 2, Qt::Horizontal, 20);
  meter.setBounds(0, 100);
  struct Case {
    double level;
    int lit;
  };
  // With 0..100 over 20 segments each segment is 5 units, and a level lights the nearest whole
  // count. 2.4 is 0.48 of a segment and gives 0; 2.6 is 0.52 and gives 1; 97.6 gives 20. NaN
  // lights nothing and infinity lights all.
  const Case cases[] = {{0, 0},      {50, 10},  {100, 20},  {-50, 0},  {-100, 0},
                        {250, 20},   {2.4, 0},  {2.6, 1},   {97.6, 20}, {std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), 20}};
  for (const auto& c : cases) {
    meter.SetLevel(c.level, 1);
    EXPECT_EQ(meter.litSegments(1), c.lit) << c.level;
    EXPECT_EQ(meter.litSegments(0), 0) << "the other element keeps its level";
  }
  meter.SetLevel(-50, 0);
  EXPECT_EQ(meter.level(0), -50) << "the level is kept as given";
  meter.SetLevel(80, 0);
  meter.SetLevel(7, 5);  // no such element: ignored
  // reset clears the kept levels as well as the lit segments of both elements.
  meter.reset();
  EXPECT_EQ(meter.litSegments(0), 0);
  EXPECT_EQ(meter.litSegments(1), 0);
  EXPECT_EQ(meter.level(0), 0);
  // Painting any of this must not fail.
  meter.resize(160, 16);
  // A huge negative level is painted at a real size to prove painting survives it.
  meter.SetLevel(-1e300, 0);
  EXPECT_FALSE(meter.grab().isNull());
}

TEST(LEDMeterTest, StereoPairShowsElementOneOnTop) {
  test::qtApp();
  LEDMeter meter(nullptr, 2, Qt::Horizontal, 10);
  meter.resize(100, 20);
  meter.SetLevel(100, 1);  // L
  meter.SetLevel(0, 0);    // R
  const QImage img = meter.grab().toImage();
  auto lit = [&img](int y) {
    int n = 0;
    for (int x = 0; x < img.width(); ++x) n += qGreen(img.pixel(x, y)) > 150;
    return n;
  };
  // Rows 6 and 14 lie in the upper and lower halves of the 20 px image; green above 150 counts as
  // lit.
  EXPECT_GT(lit(6), 50);
  EXPECT_EQ(lit(14), 0);
}

TEST(LEDMeterTest, BoundsSetTheScale) {
  test::qtApp();
  LEDMeter meter(nullptr, 1, Qt::Vertical, 10);
  meter.setBounds(100, 0);  // either order
  EXPECT_EQ(meter.lowerBound(), 0);
  EXPECT_EQ(meter.upperBound(), 100);
  meter.setBounds(50, 150);
  meter.SetLevel(100);
  // 50..150 over 10 segments is 10 units each; 100 is 50 above the lower bound, so 5 segments,
  // while 40 lies below the bound and lights none.
  EXPECT_EQ(meter.litSegments(), 5);
  meter.SetLevel(40);
  EXPECT_EQ(meter.litSegments(), 0);
}

}  // namespace
}  // namespace orbi
