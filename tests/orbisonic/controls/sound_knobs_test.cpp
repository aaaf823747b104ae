/*
 * Tests SoundKnobs, which ties six knobs and their labels to a SharedSettings store kept in a
 * temporary directory, together with the free functions soundKnobFactor and soundKnobPosition. The
 * fixture owns the knobs and labels and hands raw pointer arrays to SoundKnobs before calling
 * setUp. The tests read the QT and QP keys back from the store, where "unset" means nothing was
 * written. Turns go through keys, so SoundKnobs reacts to them as it would to a user.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/sound_knobs.h"
#include "tests/support/testenv.h"
#include "tests/support/qt_app.h"

namespace orbi {
namespace {

using Ix = SoundKnobs::Index;

class SoundKnobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    store = std::make_unique<SharedSettings>(dir.settingsPath());
    std::array<Knob*, 6> k{};
    std::array<QLabel*, 6> l{};
    for (int i = 0; i < 6; ++i) {
      knobs[i] = std::make_unique<Knob>();
      labels[i] = std::make_unique<QLabel>();
      k[i] = knobs[i].get();
      l[i] = labels[i].get();
    }
    sk = std::make_unique<SoundKnobs>(k, l, *store);
    sk->setUp();
  }
  Knob& knob(Ix i) { return *knobs[i]; }
  QString label(Ix i) { return labels[i]->text(); }
  // The "unset" default tells a missing key apart from any written value.
  std::string key(std::string_view k) { return store->read(proto::kAppKelvane, proto::kSecPhonoplex, k, "unset"); }
  // A user turn, as the knob reports it.
  void turn(Ix i, int position) {
    // The knob is first set one step away, which raises no signal, and then a key press makes the
    // last step, so positionChanged fires as for a user turn. At the maximum, the step comes from
    // below.
    if (position < knob(i).maximum()) {
      knob(i).setPosition(position + 1);
      QTest::keyClick(&knob(i), Qt::Key_Down);
    } else {
      knob(i).setPosition(position - 1);
      QTest::keyClick(&knob(i), Qt::Key_Up);
    }
    ASSERT_EQ(knob(i).position(), position);
  }

  test::TempAppDir dir;
  std::unique_ptr<SharedSettings> store;
  std::array<std::unique_ptr<Knob>, 6> knobs;
  std::array<std::unique_ptr<QLabel>, 6> labels;
  std::unique_ptr<SoundKnobs> sk;
};

TEST(SoundKnobFactor, EndsAndMiddleAndInverse) {
  EXPECT_DOUBLE_EQ(soundKnobFactor(1), 0.5);
  EXPECT_NEAR(soundKnobFactor(99), 0.99495, 1e-5);
  EXPECT_DOUBLE_EQ(soundKnobFactor(100), 1.0);
  EXPECT_DOUBLE_EQ(soundKnobFactor(200), 2.0);
  // Every whole position must survive the round trip through the factor and back within 1e-9.
  for (int p = 1; p <= 200; ++p) EXPECT_NEAR(soundKnobPosition(soundKnobFactor(p)), p, 1e-9) << p;
}

TEST_F(SoundKnobsTest, StartStateDesignRangesAndColour) {
  const int lows[] = {0, 0, 0, 0, 1, 1};
  const int highs[] = {1000, 1000, 1000, 1000, 200, 200};
  const int starts[] = {500, 500, 500, 500, 100, 100};
  const char* texts[] = {"500", "500", "500", "500", "0", "0"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(knobs[i]->minimum(), lows[i]);
    EXPECT_EQ(knobs[i]->maximum(), highs[i]);
    EXPECT_EQ(knobs[i]->position(), starts[i]);
    EXPECT_EQ(labels[i]->text(), texts[i]);
    EXPECT_EQ(knobs[i]->color(), QColor(0x63, 0x5F, 0x5F));
  }
  // The factor stays 0 until the speed handler has run.
  EXPECT_EQ(sk->soundSpeedFactor(), 0.0);
  EXPECT_EQ(key(proto::kQT), "unset") << "setting up writes nothing";
}

// The rule between the two sound knobs: the knob turned by the user, the
// other one before, and what both show and write afterwards.
TEST_F(SoundKnobsTest, RuleKeepsPitchWithinHalfAndTwiceTheTempo) {
  struct Case {
    const char* what;
    Ix turned;
    int pitchBefore, speedBefore, turnedTo;
    int pitchAfter, speedAfter;
    const char* qt;
    const char* qp;
    const char* lPitch;
    const char* lSpeed;
  };
  // Going by these cases, QT follows the SoundSpeed factor and QP the Pitch factor, and each label
  // shows 5 x position - 500: 150 gives 250, 1 gives -495 and 100 gives 0. Whichever knob is
  // turned keeps its place, and the other one is pulled to 100 when needed.
  const Case cases[] = {
      {"pitch to 200 pulls speed 50 up to 100", Ix::Pitch, 100, 50, 200, 200, 100, "1", "2", "500", "0"},
      {"speed to 1 pulls pitch 200 down to 100", Ix::SoundSpeed, 200, 100, 1, 100, 1, "0.5", "1", "0", "-495"},
      {"pitch 150 with speed 100 moves nothing", Ix::Pitch, 100, 100, 150, 150, 100, "1", "1.5", "250", "0"},
      {"speed to 200 pulls pitch 1 up to 100", Ix::SoundSpeed, 1, 100, 200, 100, 200, "2", "1", "0", "500"},
      {"pitch to 1 pulls speed 200 down to 100", Ix::Pitch, 100, 200, 1, 1, 100, "1", "0.5", "-495", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both start positions are set silently, so only the turn below runs a handler.
    knob(Ix::Pitch).setPosition(c.pitchBefore);
    knob(Ix::SoundSpeed).setPosition(c.speedBefore);
    turn(c.turned, c.turnedTo);
    EXPECT_EQ(knob(Ix::Pitch).position(), c.pitchAfter);
    EXPECT_EQ(knob(Ix::SoundSpeed).position(), c.speedAfter);
    EXPECT_EQ(key(proto::kQT), c.qt);
    EXPECT_EQ(key(proto::kQP), c.qp);
    EXPECT_EQ(label(Ix::Pitch), c.lPitch);
    EXPECT_EQ(label(Ix::SoundSpeed), c.lSpeed);
  }
}

TEST_F(SoundKnobsTest, WholePositionsNeverStartALoop) {
  // Factors whose doubled or halved value falls between whole positions.
  for (int p = 1; p <= 200; p += 7) {
    for (int s : {1, 37, 99, 100, 163, 200}) {
      knob(Ix::Pitch).setPosition(p);
      knob(Ix::SoundSpeed).setPosition(s);
      QSignalSpy pitchSpy(&knob(Ix::Pitch), &Knob::positionChanged);
      QSignalSpy speedSpy(&knob(Ix::SoundSpeed), &Knob::positionChanged);
      // Both handlers are called directly; the spies, made after the positions were set, catch any
      // knob move a handler makes.
      sk->pitchChanged();
      sk->soundSpeedChanged();
      EXPECT_EQ(pitchSpy.count() + speedSpy.count(), 0) << "a handler raised a knob event";
      const double qt = store->readReal(proto::kAppKelvane, proto::kSecPhonoplex, proto::kQT, 0);
      const double qp = store->readReal(proto::kAppKelvane, proto::kSecPhonoplex, proto::kQP, 0);
      // QP must stay between half and twice QT, with a 1e-12 margin for rounding.
      EXPECT_GE(qp, qt / 2 - 1e-12) << p << " " << s;
      EXPECT_LE(qp, qt * 2 + 1e-12) << p << " " << s;
      EXPECT_GE(qt, 0.5);
      EXPECT_LE(qt, 2.0);
    }
  }
}

TEST_F(SoundKnobsTest, SoundSpeedFactorFromTheSpeedHandlerOnly) {
  sk->pitchChanged();
  EXPECT_EQ(sk->soundSpeedFactor(), 0.0);
  turn(Ix::SoundSpeed, 100);
  // 100 gives 0.82 and 200 twice that; 50 is expected to give about 0.8970.
  EXPECT_DOUBLE_EQ(sk->soundSpeedFactor(), 0.82);
  turn(Ix::SoundSpeed, 50);
  EXPECT_NEAR(sk->soundSpeedFactor(), 0.8970, 5e-5);
  turn(Ix::SoundSpeed, 200);
  EXPECT_DOUBLE_EQ(sk->soundSpeedFactor(), 2.0 * 0.82);
}

TEST_F(SoundKnobsTest, BallKnobLabelsAndResets) {
  // The Rad label shows the position itself.
  turn(Ix::Rad, 731);
  EXPECT_EQ(label(Ix::Rad), "731");
  turn(Ix::Hor, 12);
  turn(Ix::Pitch, 180);
  turn(Ix::SoundSpeed, 140);
  sk->resetKnob(Ix::Rad);
  EXPECT_EQ(knob(Ix::Rad).position(), 500);
  EXPECT_EQ(label(Ix::Rad), "500");
  EXPECT_EQ(knob(Ix::Hor).position(), 12) << "one knob only";

  // A changed colour proves that resetAll restores the colour too.
  knob(Ix::Speed).setColor(Qt::red);
  sk->resetAll();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(knobs[i]->position(), i < 4 ? 500 : 100);
    EXPECT_EQ(labels[i]->text(), i < 4 ? "500" : "0");
    EXPECT_EQ(knobs[i]->color(), QColor(0x63, 0x5F, 0x5F));
  }
  // resetAll writes both factors back as 1.
  EXPECT_EQ(key(proto::kQT), "1");
  EXPECT_EQ(key(proto::kQP), "1");
}

}  // namespace
}  // namespace orbi
