// CD_Player over the real CD device and a disc image (the line keeps what
// is played): the refresh, the LED text, and track changes as the drive
// takes them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orbisonic/cd/cd_player.h"
#include "platform/cd/cd_commands.h"
#include "platform/cd/cdio/cdio_drive.h"
#include "tests/platform/cd/capturing_line.h"
#include "tests/support/cd_image.h"
#include "tests/support/testenv.h"

namespace orbi {
namespace {

// Stands in for the panel: keeps the last LED text, counts progress clears and ActiveCd calls, and
// collects every error text in the order shown.
struct View final : CdPlayerView {
  void setCdLedText(const std::string& text) override { led = text; }
  void clearCdProgress() override { ++progressCleared; }
  void ActiveCd() override { ++activeCd; }
  void showCdError(const std::string& text) override { errors.push_back(text); }
  std::string led;
  int progressCleared = 0;
  int activeCd = 0;
  std::vector<std::string> errors;
};

// view is declared before player, so it is built first and already exists when player is handed
// it.
struct Player {
  explicit Player(const std::string& cue)
      : player(view, std::make_unique<cd::CdCommands>(
                         [cue] { return cd::openCdioDrive(cue); },
                         std::make_unique<cd::test::CapturingLine>(std::make_shared<cd::test::CapturingLine::Log>()))) {}
  View view;
  CD_Player player;
};

TEST(CdPlayer, TheFirstRefreshReadsTheDiscAndShowsTrackOne) {
  test::TempAppDir dir;
  Player p(test::writeCdImage(dir.dir(), "four", {{2, 440}, {2, 550}, {2, 660}, {2, 770}}));
  ASSERT_TRUE(p.player.Initialize());
  EXPECT_TRUE(p.player.IsCDinside);
  EXPECT_EQ(p.player.numTracks, 4);
  EXPECT_EQ(p.player.Track, 1);
  EXPECT_FALSE(p.player.IsNextTrack) << "LastSeenTrack is 100 after Initialize";
  EXPECT_EQ(p.player.CurTRKdisplay, "[01] 00.00");
  // The LED shows CurTRKdisplay after eight spaces and "TRACK ".
  EXPECT_EQ(p.view.led, "        TRACK [01] 00.00");
  EXPECT_GE(p.view.progressCleared, 1);
}

TEST(CdPlayer, TrackChangesFollowTheDriveAndAreNotTakenForItMovingOn) {
  test::TempAppDir dir;
  Player p(test::writeCdImage(dir.dir(), "four", {{2, 440}, {2, 550}, {2, 660}, {2, 770}}));
  ASSERT_TRUE(p.player.Initialize());
  CD_Player& cd = p.player;
  // Each step pairs a label, a CD_Player member called through cd.*action, and the track expected
  // right after it.
  struct Step {
    const char* what;
    void (CD_Player::*action)();
    int track;
  } steps[] = {
      {"back at 0:00 of track 1 goes to the last", &CD_Player::BackTrack, 4},
      {"forward on the last seeks track 1", &CD_Player::ForwardTrack, 1},
      {"forward", &CD_Player::ForwardTrack, 2},
      {"back", &CD_Player::BackTrack, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    (cd.*s.action)();
    EXPECT_EQ(cd.Track, s.track);
    EXPECT_FALSE(cd.IsNextTrack);
    // A refresh after each move must not take the new track for the drive having moved on by
    // itself.
    cd.Update();
    EXPECT_FALSE(cd.IsNextTrack) << "LastSeenTrack is 10 above the old track";
  }
  // The last track, playing: forward seeks track 1 and the drive stops.
  cd.PlayTrack(4);
  cd.PlayCD();
  cd.ForwardTrack();
  EXPECT_EQ(cd.Track, 1);
  // The buffer has one byte more than send is given, and it starts zeroed, so even a 30-character
  // reply stays terminated.
  char mode[31] = {};
  cd.send("status cd mode", mode, 30);
  EXPECT_STREQ(mode, "stopped");
}

TEST(CdPlayer, AOneTrackDiscIsInsideButNeverGivesAPosition) {
  test::TempAppDir dir;
  Player p(test::writeCdImage(dir.dir(), "one", {{2, 440}}));
  ASSERT_TRUE(p.player.Initialize());
  EXPECT_TRUE(p.player.IsCDinside);
  EXPECT_EQ(p.player.numTracks, 1);
  // A one-track disc is inside, yet Track stays 0 and the LED is never written.
  EXPECT_EQ(p.player.Track, 0);
  EXPECT_TRUE(p.view.led.empty());
}

TEST(CdPlayer, NoDriveIsReportedAndTheTrayClosingChoosesTheCdAgain) {
  test::TempAppDir dir;
  Player none(dir.path("missing.cue"));
  EXPECT_FALSE(none.player.Initialize());

  Player p(test::writeCdImage(dir.dir(), "two", {{2, 440}, {2, 550}}));
  ASSERT_TRUE(p.player.Initialize());
  // The drive moved on since the last refresh, then the tray opened.
  p.player.ForwardTrack();
  // After forward went to track 2, setting LastSeenTrack to 1 makes this refresh count a move on,
  // which the assert confirms before the eject has to clear it.
  p.player.LastSeenTrack = 1;
  p.player.Update();
  ASSERT_TRUE(p.player.IsNextTrack);
  p.player.Eject();
  EXPECT_FALSE(p.player.IsCDinside);
  EXPECT_FALSE(p.player.IsNextTrack) << "a stale move on hides the missing disc from the panel";
  p.player.Close_door();
  EXPECT_EQ(p.view.activeCd, 1);
}

TEST(CdPlayer, RepliesAreReadByPositionOrLeaveTheMembersAlone) {
  // TrimAtNull keeps the text before the first NUL; text without one gives an empty string.
  EXPECT_EQ(TrimAtNull(std::string_view("abc\0def", 7)), "abc");
  EXPECT_EQ(TrimAtNull("no nul"), "");
  struct Case {
    const char* text;
    long long value;
  } cases[] = {{"12", 12}, {" 7x", 7}, {"", 0}, {"true", 0}, {"-5000", -5000}};
  // leadingNumber skips leading spaces and stops at the first non-digit, so " 7x" gives 7, while
  // "" and "true" give 0.
  for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace orbi
