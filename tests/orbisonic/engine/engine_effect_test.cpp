// The effect box in the engine on the virtual clock: "Normal" leaves every
// byte as it was, "Echo" changes the sound and gives it back untouched when
// the box returns to "Normal", and a 3D effect without usable HRTF data
// tells the view once and plays "Normal".
#include "tests/orbisonic/engine/engine_virtual_fixture.h"

#include "common/dsp/spatial/hrtf_set.h"
#include "orbisonic/engine/effect_stage.h"

namespace orbi {
namespace {

using namespace orbi::enginetest;
using namespace orbi::soundtest;

class EngineEffect : public EngineVirtual {
 protected:
  void TearDown() override {
    setChosenEffect(static_cast<int>(spatial::Effect::Normal));
    SharedSettings::instance().write(keys::SofaFile, "");
    EngineVirtual::TearDown();
  }
  // The bytes heard after the two silent segments, `segments` of them.
  std::vector<unsigned char> heardAfterLead(std::size_t segments) const {
    const auto& h = buf()->heard();
    const std::size_t from = 2 * seg();
    return {h.begin() + static_cast<std::ptrdiff_t>(from),
            h.begin() + static_cast<std::ptrdiff_t>(std::min(h.size(), from + segments * seg()))};
  }
  // A Circle track just ticked, as the movement driver reports it.
  void tickCircle() {
    TrackSnapshot s;
    s.step = TrackStep::Circle2D;
    s.room = {40, 320, 6350 / 15.0, 363};
    s.centre = {237, 485};
    s.intervalMs = 25;
    s.ballLeft = 300;
    s.ballTop = 485;
    engine->ballTicked(s);
  }
};

TEST_F(EngineEffect, NormalIsBitExactWhileTheBallMoves) {
  const auto signal = toBytes(uniqueSignal(15876 / 4 * 6));
  start(44100, signal);
  engine->PlayDatFile();
  for (int i = 0; i < 6; ++i) {
    tickCircle();
    engine->DatBalance(-4000);
    playSegments(1);
  }
  playSegments(2);
  EXPECT_EQ(heardAfterLead(6), signal);
  EXPECT_EQ(buf()->pan(), -4000);
}

TEST_F(EngineEffect, EchoChangesTheSoundAndNormalGivesItBackExactly) {
  const auto signal = toBytes(uniqueSignal(15876 / 4 * 8));
  start(44100, signal);
  setChosenEffect(static_cast<int>(spatial::Effect::Echo));
  engine->PlayDatFile();
  playSegments(3);  // segments 0..2 of the file written with the echo
  setChosenEffect(static_cast<int>(spatial::Effect::Normal));
  playSegments(9);  // segment 3 fades the echo out, 4.. are dry
  const auto heard = heardAfterLead(8);
  ASSERT_EQ(heard.size(), signal.size());
  const std::size_t s = seg();
  EXPECT_FALSE(std::equal(signal.begin(), signal.begin() + s, heard.begin()));
  EXPECT_TRUE(std::equal(signal.begin() + 4 * s, signal.end(), heard.begin() + 4 * s));
  EXPECT_TRUE(view.effectTexts.empty());
}

// With the packaged HRTF data the 3D effect renders the direction itself:
// the device's pan stays centred at the trajectory's volume while it plays,
// and the trajectory's pan comes back with "Normal".
TEST_F(EngineEffect, ThreeDKeepsTheStreamCentredAtTheTrajectorysVolume) {
  if (!test::fileExists(spatial::HrtfSet::kDefaultPath)) GTEST_SKIP() << "no " << spatial::HrtfSet::kDefaultPath;
  const auto signal = toBytes(uniqueSignal(15876 / 4 * 400));
  start(44100, signal);
  engine->DatBalance(-5000);
  engine->DatVolume(-600);
  setChosenEffect(static_cast<int>(spatial::Effect::ThreeD));
  engine->PlayDatFile();
  ASSERT_TRUE(test::waitFor(
      [&] {
        tickCircle();
        playSegments(1);
        return buf()->pan() == 0 || refills() > 390;
      },
      30000, 20));
  EXPECT_EQ(buf()->pan(), 0);
  EXPECT_EQ(buf()->volume(), -600);
  EXPECT_EQ(engine->storedPan(), -5000);
  engine->DatBalance(2500);  // the trajectory moves on: still centred
  EXPECT_EQ(buf()->pan(), 0);
  const std::size_t rendered = static_cast<std::size_t>(refills()) - 1;  // the fade-in segment
  playSegments(2);
  const auto& h = buf()->heard();
  const std::size_t at = (rendered + 2) * seg();
  ASSERT_GE(h.size(), at + seg());
  EXPECT_FALSE(std::equal(h.begin() + static_cast<std::ptrdiff_t>(at), h.begin() + static_cast<std::ptrdiff_t>(at + seg()),
                          signal.begin() + static_cast<std::ptrdiff_t>(rendered * seg())));
  setChosenEffect(static_cast<int>(spatial::Effect::Normal));
  playSegments(1);
  EXPECT_EQ(buf()->pan(), 2500);
}

TEST_F(EngineEffect, UnusableHrtfDataToldOnceAndTheRunPlaysNormal) {
  const std::string corrupt = app().path("corrupt.sofa");
  test::writeFile(corrupt, std::vector<unsigned char>(4096, 0x5a));
  for (const std::string& path : {app().path("missing.sofa"), corrupt}) {
    SCOPED_TRACE(path);
    view = FakeView{};
    SharedSettings::instance().write(keys::SofaFile, path);
    const auto signal = toBytes(uniqueSignal(15876 / 4 * 40));
    start(44100, signal);
    setChosenEffect(static_cast<int>(spatial::Effect::ThreeD));
    engine->DatBalance(3000);
    engine->PlayDatFile();
    ASSERT_TRUE(test::waitFor(
        [&] {
          playSegments(1);
          return !view.effectTexts.empty() || refills() > 36;
        },
        10000, 20));
    playSegments(4);
    ASSERT_EQ(view.effectTexts.size(), 1u);
    EXPECT_NE(view.effectTexts[0].find(path), std::string::npos) << view.effectTexts[0];
    const auto heard = heardAfterLead(static_cast<std::size_t>(refills()) - 2);
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), signal.begin()));
    EXPECT_EQ(buf()->pan(), 3000);  // never centred: the effect did not play
    engine->StopDatFile();
    engine.reset();
  }
}

}  // namespace
}  // namespace orbi
