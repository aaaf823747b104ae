// The CD source driven through the real window: choosing the CD lists the
// disc, Play sends a track's tone through the CD line, Recorder and
// Tempowarp to the sink, the transport moves over the disc, the panel
// follows the drive, and a missing drive or disc ends the source cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "common/playlist/phx.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/cd/cd_player.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "tests/orbisonic/transport/list_snapshot.h"
#include "tests/support/cd_image.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_util.h"
#include "tests/support/wait.h"

namespace orbi {
namespace {

using namespace orbi::soundtest;
namespace fs = std::filesystem;

class CdSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)test::qtApp();
    (void)app();
    for (auto f : {"FOut.dat", "FLeft.dat", "FRight.dat", "FRecord.dat", "rec.raw"}) std::remove(app().path(f).c_str());
    for (auto p : {"Tempowarp", "Recorder"}) {
      std::remove(app().path(p).c_str());
      ASSERT_EQ(::symlink((test::binDir() + "/" + p).c_str(), app().path(p).c_str()), 0);
    }
    fs::create_directories(app().path("discs"));
  }
  void open() {
    win = std::make_unique<FrmHeadSound>(SharedSettings::instance());
    win->load();
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    t = &win->transport();
    list = &win->playList();
    QObject::connect(t, &Transport::sequenceEnded, [this](bool ok, const QString& why) {
      lastOk = ok;
      lastWhy = why.toStdString();
    });
  }
  void TearDown() override {
    if (win) win->closeProgram();
    win.reset();
    ::unsetenv("ORBISONIC_CD_DEVICE");
  }
  std::string disc(const std::string& name, std::vector<test::CdImageTrack> tracks) {
    return test::writeCdImage(app().path("discs"), name, tracks);
  }
  void useDisc(const std::string& cue) { ::setenv("ORBISONIC_CD_DEVICE", cue.c_str(), 1); }
  bool settle(int ms = 20000) {
    EXPECT_TRUE(test::pumpUntil([&] { return !t->busy(); }, ms)) << "still at " << t->sequence()->currentStep();
    return !t->busy() && lastOk;
  }
  void chooseCd() {
    t->cdDown();
    t->cdUp();
    ASSERT_TRUE(settle()) << lastWhy;
  }
  std::string led() { return win->findChild<QLabel*>(QStringLiteral("lblLogo"))->text().toStdString(); }
  std::string key(std::string_view k) {
    return SharedSettings::instance().read(proto::kAppKelvane, proto::kSecPhonoplex, k, "");
  }
  // How often a step ran in the last sequence.
  int ran(const std::string& step) {
    int n = 0;
    for (const auto& b : t->sequence()->trace()) n += b.name == step;
    return n;
  }
  int green() {
    for (int i = 1; i <= list->count(); ++i)
      if (list->widget().topLevelItem(i - 1)->foreground(0).color() == PlayList::kPlaying) return i;
    return 0;
  }

  std::unique_ptr<FrmHeadSound> win;
  Transport* t = nullptr;
  PlayList* list = nullptr;
  bool lastOk = false;
  std::string lastWhy;
};

TEST_F(CdSourceTest, ChoosingTheCdListsTheDiscAndPlayedTracksReachTheSink) {
  ORBI_REQUIRE_PULSE();
  useDisc(disc("three", {{4.0, 440}, {4.0, 660}, {4.0, 990}}));
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  MonitorRecording rec(sink, app().path("rec.raw"));
  open();
  chooseCd();
  EXPECT_TRUE(t->state().CdSourceOn);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->name(1), "Track 1");
  EXPECT_EQ(list->timeText(2), "00:00:04");
  const std::string identity = t->state().CdIdentity;
  EXPECT_EQ(identity.size(), 8u);
  EXPECT_EQ(list->row(2).SourceText, "CD <" + identity + ">  2");
  EXPECT_EQ(key("Status"), "MIC");
  EXPECT_EQ(key("Mode"), "ON");
  EXPECT_EQ(key("CaptureSource"), "orbisonic_cd.monitor");

  // A click on item 2, then Play: its tone comes through the whole chain.
  list->select(2);
  t->listClicked();
  EXPECT_EQ(t->state().StartPlayFile, 2);
  t->Play();
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_EQ(t->playTag(), "PLAY");
  EXPECT_TRUE(t->state().CdPlaying);
  EXPECT_EQ(green(), 2);
  EXPECT_EQ(t->state().StartPlayFile, 3) << "Play moves on past the track it starts";
  const std::size_t from = rec.frames();
  ASSERT_TRUE(test::pumpUntil([&] { return loudWindows(rec.samples(), from).size() >= 10; }, 8000))
      << "the sink heard nothing";
  EXPECT_NEAR(secondsAt(loudWindows(rec.samples(), from), 660) * 20, double(loudWindows(rec.samples(), from).size()),
              4.0)
      << "not track 2's tone";
  ASSERT_TRUE(test::pumpUntil([&] { return led().find("TRACK [02]") != std::string::npos; }, 3000)) << led();
  // The panel's meter shows the share of the track played.
  auto* meter = win->findChild<LEDMeter*>(QStringLiteral("LEDtimer"));
  ASSERT_TRUE(test::pumpUntil([&] { return meter->level() > 0; }, 3000));

  // Fast forward by 5 s crosses into track 3; rewind comes back.
  CD_Player& cd = t->cdPlayer();
  t->FastForwardClick();
  EXPECT_EQ(cd.Track, 3);
  t->RewindClick();
  EXPECT_EQ(cd.Track, 2);

  // The drive moves on to track 3 by itself; the green item follows.
  ASSERT_TRUE(test::pumpUntil([&] { return green() == 3; }, 8000)) << led();
  const std::size_t at3 = rec.frames();
  ASSERT_TRUE(test::pumpUntil([&] { return secondsAt(loudWindows(rec.samples(), at3), 990) > 0.5; }, 8000))
      << "track 3's tone never came";

  // Previous while playing: the live run restarts and track 2 plays.
  t->Previous();
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_EQ(green(), 2);
  EXPECT_EQ(cd.Track, 2);
  EXPECT_EQ(t->playTag(), "PLAY");

  // Stop restarts the live run; the CD waits.
  t->Stop();
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_EQ(t->playTag(), "STOP");
  EXPECT_FALSE(t->state().CdPlaying);
  EXPECT_EQ(key("Mode"), "ON") << "the live run goes on for the next Play";
}

// With Loop, the end of a track starts the same track again instead of
// letting the drive go on.
TEST_F(CdSourceTest, LoopRepeatsTheTrackThatEnded) {
  ORBI_REQUIRE_PULSE();
  useDisc(disc("loop", {{2.0, 440}, {6.0, 660}}));
  open();
  chooseCd();
  t->loopClick(true);
  t->Play();
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_EQ(green(), 1);
  // The drive reaches track 2; the panel stops and plays track 1 again.
  ASSERT_TRUE(test::pumpUntil([&] { return t->busy(); }, 5000)) << "no repeat started";
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_EQ(t->playTag(), "PLAY");
  EXPECT_EQ(green(), 1);
  EXPECT_EQ(t->cdPlayer().Track, 1);

  // Switched off while it plays: the CD's own stop only, no second Stop.
  t->cdOnPress();
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_FALSE(t->state().CdSourceOn);
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(ran("Stop"), 0);
  EXPECT_EQ(ran("StopChain"), 1);
}

TEST_F(CdSourceTest, TwelveTracksAreNamedWithAndWithoutTheBlank) {
  ORBI_REQUIRE_PULSE();
  std::vector<test::CdImageTrack> tracks(12, {1.0, 500});
  useDisc(disc("twelve", tracks));
  open();
  chooseCd();
  ASSERT_EQ(list->count(), 12);
  EXPECT_EQ(list->name(9), "Track 9");
  EXPECT_EQ(list->name(10), "Track10");
  EXPECT_EQ(list->row(9).SourceText.substr(list->row(9).SourceText.size() - 2), " 9");
  EXPECT_EQ(list->row(12).SourceText.substr(list->row(12).SourceText.size() - 2), "12");
  EXPECT_EQ(t->state().StartPlayFile, 1);
}

TEST_F(CdSourceTest, NoDriveSaysSoAndTheProgramGoesOn) {
  ORBI_REQUIRE_PULSE();
  useDisc(app().path("discs/none.cue"));
  open();
  test::CapturingReporter boxes;
  t->cdDown();
  t->cdUp();
  settle();
  ASSERT_FALSE(boxes.reports.empty());
  EXPECT_NE(boxes.reports[0].text.find("No CD drive"), std::string::npos);
  EXPECT_NE(boxes.reports[0].text.find("none.cue: No such file or directory"), std::string::npos)
      << "the named image and why: " << boxes.reports[0].text;
  EXPECT_FALSE(t->state().CdSourceOn);
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(win->isVisible());
  EXPECT_NE(key("Mode"), "ON");
}

TEST_F(CdSourceTest, ADiscThatDisappearsEndsTheSourceWithNoCd) {
  ORBI_REQUIRE_PULSE();
  const std::string cue = disc("gone", {{3.0, 440}, {3.0, 660}});
  useDisc(cue);
  open();
  chooseCd();
  t->Play();
  ASSERT_TRUE(settle()) << lastWhy;
  fs::remove(cue);
  // The panel's next tick notices within about a second.
  ASSERT_TRUE(test::pumpUntil([&] { return led() == "         NO CD "; }, 2500)) << led();
  ASSERT_TRUE(test::pumpUntil([&] { return !t->state().CdSourceOn; }, 2500));
  ASSERT_TRUE(test::pumpUntil([&] { return !t->busy(); }, 8000))
      << led() << (t->busy() ? " at " + t->sequence()->currentStep() : std::string());
  EXPECT_EQ(led(), "         NO CD ");
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(t->playTag(), "STOP");
}

TEST_F(CdSourceTest, EjectOpensTheTrayAndTheNextPressClosesItAndChoosesTheCdAgain) {
  ORBI_REQUIRE_PULSE();
  useDisc(disc("tray", {{2.0, 440}, {2.0, 660}}));
  open();
  chooseCd();
  t->Eject();
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_TRUE(t->state().DoorOpen);
  EXPECT_EQ(list->count(), 0);
  // Nothing listed: Play and Next leave the knobs and the workers' keys alone.
  auto knobs = [&] {
    std::vector<int> at;
    for (const Knob* k : win->findChildren<Knob*>()) at.push_back(k->position());
    return at;
  };
  const std::vector<int> before = knobs();
  const std::string qt = key("QT"), qp = key("QP");
  t->Play();
  ASSERT_TRUE(settle()) << lastWhy;
  t->Next();
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_EQ(knobs(), before);
  EXPECT_EQ(key("QT"), qt);
  EXPECT_EQ(key("QP"), qp);
  EXPECT_EQ(t->playTag(), "STOP");
  // An open tray is no reason to leave the source; the panel says so.
  QTest::qWait(1500);
  EXPECT_TRUE(t->state().CdSourceOn);
  EXPECT_EQ(led(), "         NO CD ");
  t->Eject();
  ASSERT_TRUE(test::pumpUntil([&] { return !t->busy() && list->count() == 2; }, 20000));
  EXPECT_FALSE(t->state().DoorOpen);
  EXPECT_TRUE(t->state().CdSourceOn);
}

TEST_F(CdSourceTest, ACdPlayListImportsOnlyWithItsDisc) {
  ORBI_REQUIRE_PULSE();
  const std::string right = disc("right", {{2.0, 440}, {2.0, 660}, {2.0, 990}});
  const std::string other = disc("other", {{3.0, 440}});
  useDisc(right);
  open();
  chooseCd();
  const std::string file = app().path("cd.phx");
  t->setPlayListChooser([file](bool) { return file; });
  t->Export();
  ASSERT_EQ(fs::file_size(file), 3 * phx::kRecordSize);

  // The first thing after a start: the CD line must exist before the
  // capture is routed to it.
  win->closeProgram();
  win.reset();
  open();
  t->setPlayListChooser([file](bool) { return file; });
  t->Import();
  ASSERT_TRUE(settle()) << lastWhy;
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(key("CaptureSource"), "orbisonic_cd.monitor");

  t->setFileChooser([] { return std::vector<std::string>{}; });
  t->wavDown();
  t->wavUp();
  ASSERT_TRUE(settle()) << lastWhy;
  ASSERT_FALSE(t->state().CdSourceOn);

  t->Import();
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_TRUE(t->state().CdSourceOn);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->name(1), "Track1");
  EXPECT_EQ(list->timeText(3), "00:00:02");

  // Another disc in the drive.
  t->wavDown();
  t->wavUp();
  ASSERT_TRUE(settle()) << lastWhy;
  useDisc(other);
  test::CapturingReporter boxes;
  t->Import();
  settle();
  ASSERT_FALSE(boxes.reports.empty());
  EXPECT_EQ(boxes.reports.back().text, "The correct cd is not in the drive");
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(t->state().CdSourceOn);
}

// Space during the CD's start is kept for its end; the meter and the
// desktop controls follow the track that sounds, also after the drive moves
// on by itself; Next is heard without a restart of the live run; the
// microphone then ends the CD with one stop.
TEST_F(CdSourceTest, SpaceDuringTheStartPlaysAndTheTrackThatSoundsIsFollowed) {
  ORBI_REQUIRE_PULSE();
  useDisc(disc("follow", {{2.0, 440}, {8.0, 660}, {4.0, 990}}));
  PrivateSink sink;
  PrivateMic mic;
  ASSERT_TRUE(sink.ok() && mic.ok());
  MonitorRecording rec(sink, app().path("rec.raw"));
  open();
  Knob* focus = win->findChild<Knob*>(QStringLiteral("SlidHor"));
  focus->setFocus();
  t->cdDown();
  t->cdUp();
  ASSERT_TRUE(t->busy());
  QTest::keyClick(focus, Qt::Key_Space);
  EXPECT_TRUE(t->intendedPlaying());
  ASSERT_TRUE(test::pumpUntil([&] { return !t->busy() && t->playTag() == "PLAY"; }, 20000)) << "Space was lost";
  EXPECT_EQ(t->soundingItem(), 1);

  CD_Player& cd = t->cdPlayer();
  auto* meter = win->findChild<LEDMeter*>(QStringLiteral("LEDtimer"));
  ASSERT_TRUE(test::pumpUntil([&] { return cd.Track == 2 && cd.Sec >= 3; }, 12000)) << led();
  EXPECT_EQ(green(), 2);
  EXPECT_EQ(t->soundingItem(), 2);
  EXPECT_NEAR(meter->level(), 100.0 * cd.Sec / 8, 13) << "measured against another track";

  const std::size_t at = rec.frames();
  QElapsedTimer heard;
  heard.start();
  t->Next();
  ASSERT_TRUE(test::pumpUntil([&] { return secondsAt(loudWindows(rec.samples(), at), 990) > 0.2; }, 8000))
      << "Next was never heard";
  EXPECT_LT(heard.elapsed(), 2600) << "slower than the live run's restart";
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_EQ(t->playTag(), "PLAY");
  EXPECT_EQ(green(), 3);
  EXPECT_EQ(t->soundingItem(), 3);

  // The microphone while the CD plays: the CD stops once, nothing else does.
  t->micDown();
  t->micUp();
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_TRUE(t->state().MicSourceOn);
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(ran("Stop"), 0);
  EXPECT_EQ(ran("StopChain"), 1);
}

// The WAV list and its items' settings wait while the CD is chosen and come
// back with WAV; the CD list is made from the disc each time.
TEST_F(CdSourceTest, TheWavListAndItsSettingsComeBackAfterTheCd) {
  ORBI_REQUIRE_PULSE();
  useDisc(disc("two", {{2.0, 440}, {2.0, 660}}));
  open();
  std::vector<std::string> files;
  for (int i = 1; i <= 3; ++i) {
    files.push_back(app().path("kept" + std::to_string(i) + ".wav"));
    writeWav(files.back(), stereoSine(22050, 300.0 * i, 8000, 44100), 44100);
  }
  t->setFileChooser([files] { return files; });
  t->Open();
  ASSERT_TRUE(settle()) << lastWhy;
  ASSERT_EQ(list->count(), 3);
  test::giveDistinctSettings(*list);
  const auto before = test::snapshot(*list);

  chooseCd();
  ASSERT_EQ(list->count(), 2);
  t->wavDown();
  t->wavUp();
  ASSERT_TRUE(settle()) << lastWhy;
  EXPECT_TRUE(t->state().WavSourceOn);
  EXPECT_EQ(test::snapshot(*list), before);

  chooseCd();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->name(1), "Track 1");
}

}  // namespace
}  // namespace orbi
