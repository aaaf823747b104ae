// Every command string of the CD device against disc images through the
// real libcdio backend: replies, errors, the tray, identities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cd/cd_commands.h"
#include "platform/cd/cdio/cdio_drive.h"
#include "tests/platform/cd/capturing_line.h"
#include "tests/support/cd_image.h"
#include "tests/support/testenv.h"

namespace orbi::cd {
namespace {

using test::CapturingLine;

// Joins a CdCommands over a libcdio drive opened from `source` with a CapturingLine whose log the
// test keeps. The lambda captures `source` by value, so it does not depend on the constructor
// argument.
struct Device {
  explicit Device(const std::string& source)
      : log(std::make_shared<CapturingLine::Log>()),
        cd([source] { return openCdioDrive(source); }, std::make_unique<CapturingLine>(log)) {}
  // The reply, or "#<code>" when the command fails.
  std::string ask(const std::string& command) {
    // The reply is prefilled, so a successful command that leaves the buffer alone yields
    // "untouched" rather than "".
    char reply[64] = "untouched";
    const CdError e = cd.send(command, reply, sizeof reply);
    // A failing command with code 263 yields "#263".
    return e == kCdOk ? std::string(reply) : "#" + std::to_string(e);
  }
  std::shared_ptr<CapturingLine::Log> log;
  CdCommands cd;
};

struct Step {
  const char* command;
  // "" means success with an empty reply.
  const char* reply;  // "#n" for error n
};

// Three tracks: 2.48 s (186 sectors), 3 s (225), 1 s (75).
const std::vector<orbi::test::CdImageTrack> kThreeTracks = {{2.48, 440}, {3.0, 660}, {1.0, 990}};

// The script runs in order on one device, and each step depends on the state earlier steps left:
// open or closed, time format, position and tray.
TEST(CdCommands, EveryCommandStringRepliesAsTheWindowReadsIt) {
  orbi::test::TempAppDir dir;
  Device d(orbi::test::writeCdImage(dir.dir(), "three", kThreeTracks));
  // The sector counts make the replies easy to trace. Track 1's 186 sectors are 2*75+36, giving
  // "00:02:36". The disc's 486 sectors are 6 s 36 frames. Position 2:00:01:10 is 186+75+10 = 271
  // sectors, and 271*1000/75 gives 3613 ms. 6013 ms is 450.97 sectors, truncated to 450, which
  // reads back as 6000 ms. 3600 ms is 270 sectors, which is 84 sectors into track 2, giving
  // 02:00:01:09.
  const std::vector<Step> script = {
      {"status cd media present", "#263"},  // not open yet
      {"play cd", "#263"},
      {"close all", ""},
      {"open cdaudio alias cd wait shareable", ""},
      {"open cdaudio alias cd", "#289"},
      {"set cd time format tmsf wait", ""},
      {"status cd time format", "tmsf"},
      {"status cd media present", "true"},
      {"status cd number of tracks wait", "3"},
      {"status cd number of tracks", "3"},
      {"status cd length track 1", "00:02:36"},
      {"status cd length track 2", "00:03:00"},
      {"status cd length track 3", "00:01:00"},
      {"status cd length track 4", "#282"},
      {"status cd length track x", "#270"},
      {"status cd length", "00:06:36"},
      {"status cd position", "01:00:00:00"},
      {"status cd current track", "1"},
      {"status cd mode", "stopped"},
      {"seek cd to 1", ""},
      {"seek cd to 3", ""},
      {"status cd position", "03:00:00:00"},
      {"seek cd to 2:00:01:10", ""},
      {"status cd position", "02:00:01:10"},
      {"seek cd to 0", "#282"},
      {"seek cd to 4", "#282"},
      {"play cd from 9", "#282"},
      {"status cd position", "02:00:01:10"},
      // Fast forward and rewind: disc milliseconds, 186 + 85 sectors = 3613 ms.
      {"set cd time format milliseconds", ""},
      {"status cd time format", "milliseconds"},
      {"status cd position wait", "3613"},
      {"status cd length track 1", "2480"},
      {"seek cd to 6013", ""},
      {"status cd position", "6000"},  // whole sectors
      {"seek cd to 3600", ""},
      {"status cd position", "3600"},
      {"seek cd to -1400", "#282"},
      {"play cd from -1400", "#282"},
      {"seek cd to 99999", "#282"},
      {"status cd position", "3600"},
      {"set cd time format tmsf", ""},
      {"status cd position", "02:00:01:09"},
      // The play list reads lengths as mm:ss after asking for hms.
      {"set cd time format hms", ""},
      {"status cd length track 2", "00:03:00"},
      {"set cd time format frames", "#293"},
      {"info cd identity", "0d000603"},
      {"info cd product", "Orbisonic CD"},
      {"pause cd", ""},
      {"stop cd wait", ""},
      {"status cd mode", "stopped"},
      {"frobnicate cd", "#261"},
      {"", "#261"},
      {"status cd volume", "#259"},
      {"status dvd mode", "#263"},
      {"STATUS CD MODE", "stopped"},
      // The tray: open is no disc, closed is the disc again.
      {"set cd door open", ""},
      {"status cd media present", "false"},
      {"status cd mode", "open"},
      {"status cd position", "#276"},
      {"status cd number of tracks", "#276"},
      {"info cd identity", "#276"},
      {"play cd from 1", "#276"},
      {"set cd door closed wait", ""},
      {"status cd media present", "true"},
      {"status cd mode", "stopped"},
      {"status cd number of tracks", "3"},
      {"status cd position", "01:00:00:00"},
      {"close cd", ""},
      {"status cd mode", "#263"},
      {"close cd", "#263"},
      {"open cdaudio alias cd", ""},
      {"set cd time format milliseconds", ""},
      {"close all ", ""},
      {"close all ", ""},
      {"open cdaudio alias cd wait shareable", ""},
      {"status cd time format", "tmsf"},  // every open starts in tmsf
      {"close all", ""},
  };
  // EXPECT lets the script run on after a mismatch, and each failure names its command.
  for (const Step& s : script) EXPECT_EQ(d.ask(s.command), s.reply) << "command: \"" << s.command << "\"";
}

TEST(CdCommands, RepliesAreCutToTheBuffer) {
  orbi::test::TempAppDir dir;
  Device d(orbi::test::writeCdImage(dir.dir(), "three", kThreeTracks));
  // A null buffer of size 0 is accepted when the reply is not wanted.
  ASSERT_EQ(d.cd.send("open cdaudio alias cd wait shareable", nullptr, 0), kCdOk);
  // Six bytes hold five characters and the terminator, so "01:00:00:00" comes back as "01:00".
  char reply[6] = "xxxxx";
  EXPECT_EQ(d.cd.send("status cd position", reply, sizeof reply), kCdOk);
  EXPECT_STREQ(reply, "01:00");
  // A one-byte buffer holds only the terminator.
  char one[1] = {'x'};
  EXPECT_EQ(d.cd.send("status cd mode", one, sizeof one), kCdOk);
  EXPECT_EQ(one[0], '\0');
  // A failed command leaves an empty reply, which reads as "no disc".
  char failed[30] = "true";
  // "presence" is not a word the device knows. The buffer starts as "true" to show that the
  // failure overwrites it.
  EXPECT_NE(d.cd.send("status cd media presence", failed, sizeof failed), kCdOk);
  EXPECT_STREQ(failed, "");
}

TEST(CdCommands, TwelveTracksAndIdentities) {
  orbi::test::TempAppDir dir;
  std::vector<orbi::test::CdImageTrack> twelve;
  // Track t lasts 0.2+0.04t s with a tone of 300+50t Hz. Track 12 (t = 11) lasts 0.64 s, which is
  // 48 sectors and so "00:00:48".
  for (int t = 0; t < 12; ++t) twelve.push_back({0.2 + 0.04 * t, 300.0 + 50 * t});
  const std::string twelveCue = orbi::test::writeCdImage(dir.dir(), "twelve", twelve);
  const std::string threeCue = orbi::test::writeCdImage(dir.dir(), "three", kThreeTracks);

  Device a(twelveCue);
  ASSERT_EQ(a.ask("open cdaudio alias cd wait shareable"), "");
  EXPECT_EQ(a.ask("status cd number of tracks wait"), "12");
  EXPECT_EQ(a.ask("status cd length track 12"), "00:00:48");
  EXPECT_EQ(a.ask("seek cd to 10"), "");
  EXPECT_EQ(a.ask("status cd position"), "10:00:00:00");
  const std::string id = a.ask("info cd identity");
  // The identity is exactly eight lowercase hex digits.
  ASSERT_EQ(id.size(), 8u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_EQ(id.substr(6), "0c");  // the track count ends the id
  // The trailing space after "all" is accepted. Reopening must give the same identity, so it is
  // stable across opens.
  EXPECT_EQ(a.ask("close all "), "");
  EXPECT_EQ(a.ask("open cdaudio alias cd"), "");
  EXPECT_EQ(a.ask("info cd identity"), id);

  // A different image on a fresh device must give a different identity of the same size.
  Device b(threeCue);
  ASSERT_EQ(b.ask("open cdaudio alias cd"), "");
  const std::string other = b.ask("info cd identity");
  EXPECT_NE(other, id);
  EXPECT_EQ(other.size(), 8u);
}

TEST(CdCommands, OpeningWithoutADriveFailsAndTheDeviceStaysUsable) {
  orbi::test::TempAppDir dir;
  struct Case {
    const char* what;
    std::string source;
    bool refuseLine;
    CdError error;
  };
  const std::string cue = orbi::test::writeCdImage(dir.dir(), "three", kThreeTracks);
  // The third source is written at the next step, after this table and before the loop. It is a
  // .cue file whose contents are not a cue sheet.
  const std::vector<Case> cases = {
      {"no image", dir.path("missing.cue"), false, kCdErrCannotLoadDriver},
      {"no drive", dir.path("no-such-drive"), false, kCdErrCannotLoadDriver},
      {"a file that is no image", dir.path("settings.txt.cue"), false, kCdErrCannotLoadDriver},
      {"the line refused", cue, true, kCdErrHardware},
  };
  orbi::test::writeFile(dir.path("settings.txt.cue"), {'n', 'o', 't', '\n'});
  for (const Case& c : cases) {
    Device d(c.source);
    // Set before the first send. The drive opens, but the line refuses, which gives kCdErrHardware
    // instead of the driver error.
    d.log->refuseOpen = c.refuseLine;
    char reply[30] = "x";
    EXPECT_EQ(d.cd.send("open cdaudio alias cd wait shareable", reply, sizeof reply), c.error) << c.what;
    // Each failure code has some error text.
    EXPECT_FALSE(d.cd.errorText(c.error).empty());
    // After a failed open the device answers as it does before any open, and "close all" still
    // succeeds.
    EXPECT_EQ(d.ask("status cd media present"), "#263") << c.what;
    EXPECT_EQ(d.ask("close all "), "") << c.what;
  }
}

}  // namespace
}  // namespace orbi::cd
