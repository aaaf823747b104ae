// What the user asks for while a run starts: a Stop ends the start, other
// transport actions wait for it and the last one wins, files handed over
// meanwhile all arrive, and a source button released meanwhile comes back.
#include <sys/stat.h>

#include <QComboBox>

#include "tests/orbisonic/transport/transport_fixture.h"

namespace orbi {
namespace {

TEST_F(TransportTest, AStopDuringAStartEndsItAndNothingPlaysAfterwards) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  MonitorRecording rec(sink, app().path("rec.raw"));
  // The run's waits end as soon as the workers are ready: a Tempowarp that
  // takes 1.5 s to start keeps the start going long enough to act during it.
  const std::string slow = app().path("Tempowarp");
  std::remove(slow.c_str());
  const std::string script = "#!/bin/sh\nsleep 1.5\nexec '" + test::binDir() + "/Tempowarp'\n";
  test::writeFile(slow, std::vector<unsigned char>(script.begin(), script.end()));
  ASSERT_EQ(::chmod(slow.c_str(), 0755), 0);
  auto* dim = win->findChild<QComboBox*>(QStringLiteral("CmbDim"));
  auto* track = win->findChild<QComboBox*>(QStringLiteral("CmbTrack"));
  EXPECT_FALSE(dim->isEnabled()) << "the boxes are locked from the start until Play";
  EXPECT_FALSE(track->isEnabled());
  const std::vector<std::string> files{wav("first.wav", 2, 441), wav("second.wav", 2, 882)};
  openFiles(files);
  ASSERT_EQ(win->playList().count(), 2);
  ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() > 0; }, 5000)) << "parecord records nothing";
  Knob* focus = win->findChild<Knob*>(QStringLiteral("SlidHor"));
  focus->setFocus();

  play();
  ASSERT_TRUE(t->busy());
  EXPECT_TRUE(t->intendedPlaying());
  // Pressed before the start, released during it: refused and shown again.
  t->micDown();
  t->micUp();
  EXPECT_TRUE(shown("ImgMIC"));
  EXPECT_FALSE(t->state().MicSourceOn);
  // Two hand-offs from second starts during the start.
  t->openFiles({files[0]});
  t->openFiles({files[1]});
  QTest::qWait(1000);
  ASSERT_TRUE(t->busy()) << "the start ended within a second";
  EXPECT_TRUE(dim->isEnabled() && track->isEnabled()) << "Play unlocks the boxes";
  QTest::keyClick(focus, Qt::Key_Period, Qt::ControlModifier);
  EXPECT_FALSE(t->intendedPlaying()) << "the bus would report the start's state";
  ASSERT_TRUE(test::pumpUntil([&] { return !t->busy() && win->playList().count() == 4; }, 15000))
      << "list " << win->playList().count() << (t->busy() ? " at " + t->sequence()->currentStep() : std::string());
  EXPECT_EQ(t->playTag(), "STOP");
  EXPECT_NE(key("Mode"), "ON");

  // Long enough for the start to have played the file and moved on.
  const std::size_t from = rec.frames();
  ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() >= from + 3 * 44100; }, 6000));
  EXPECT_EQ(loudSeconds(rec), 0.0) << "the stopped start was heard";
  EXPECT_EQ(t->playTag(), "STOP");
  EXPECT_FALSE(t->busy());
  EXPECT_EQ(win->playList().firstNotIdle(), 1) << "the list moved on";
  EXPECT_EQ(running("Tempowarp"), 0);

  // Space starts; Next and Pause during the start: the last one wins.
  QTest::keyClick(focus, Qt::Key_Space);
  ASSERT_TRUE(t->busy());
  t->Next();
  t->Pause();
  EXPECT_TRUE(t->intendedPlaying());
  EXPECT_TRUE(t->intendedPaused());
  ASSERT_TRUE(test::pumpUntil([&] { return !t->busy() && t->state().RunPaused; }, 15000));
  EXPECT_EQ(t->playTag(), "PLAY");
  EXPECT_EQ(t->state().StartPlayFile, 1) << "Next was overruled by Pause";
  EXPECT_EQ(key("CheackPause"), "True");
}

}  // namespace
}  // namespace orbi
