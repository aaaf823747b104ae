// Desktop media controls of the real Orbisonic: a private session bus,
// playerctl and dbus-send as a desktop's media widget would use them, the
// real workers, and what the private sink hears.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/playlist/phx.h"
#include "common/store/keys.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/controls/sound_knobs.h"
#include "tests/support/process.h"
#include "tests/support/sound_util.h"
#include "tests/support/wait.h"

namespace orbi {
namespace {

using namespace orbi::soundtest;

// The bus name and object path that every dbus-send call here is sent to.
constexpr const char* kDest = "--dest=org.mpris.MediaPlayer2.orbisonic";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";

// An empty default makes a missing key read as "".
std::string key(std::string_view k) {
  return SharedSettings::instance().read(proto::kAppKelvane, proto::kSecPhonoplex, k, "");
}

std::string fileText(const std::string& path) {
  const auto bytes = test::readFile(path);
  return {bytes.begin(), bytes.end()};
}

// `-p orbisonic` makes playerctl talk only to this player, not to any other player on the bus. The
// captured output is what the checks compare.
std::string ctl(std::vector<std::string> args) {
  args.insert(args.begin(), {"playerctl", "-p", "orbisonic"});
  return runCapture(args);
}

// A method call with dbus-send; its printed reply.
std::string call(const std::string& method, std::vector<std::string> args = {}) {
  std::vector<std::string> argv{"dbus-send", "--print-reply", kDest, kPath, method};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCapture(argv);
}

// Properties.Get with the interface and property as string arguments. The printed reply is
// searched with contains.
std::string get(const std::string& interface, const std::string& property) {
  return call("org.freedesktop.DBus.Properties.Get", {"string:" + interface, "string:" + property});
}

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The next search starts one character past each match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class MprisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORBI_REQUIRE_PULSE();
    // An existing file is removed first because symlink fails if the target name already exists.
    for (auto p : {"Tempowarp", "Recorder"}) {
      std::remove(app().path(p).c_str());
      ASSERT_EQ(::symlink((test::binDir() + "/" + p).c_str(), app().path(p).c_str()), 0);
    }
    // Each test gets its own runtime directory, with mode 0700, named after the test. The
    // environment set here is inherited by every child started later, so SetUp has to run before
    // any of them.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    runtimeDir_ = app().path("run-" + name);
    ::mkdir(runtimeDir_.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    ::setenv("ORBISONIC_BOXES", "stderr", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    errPath_ = app().path(name + ".err");
  }

  // A session bus of this test's own; its address goes to every child.
  void startBus() {
    // dbus-daemon prints its address to the file given as Child's output.
    const std::string addr = app().path("bus.address");
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, addr);
    // The address is complete only once its line ends, so the file is polled until a newline shows
    // up. The newline is then cut off before the address is exported.
    ASSERT_TRUE(test::waitFor([&] { return contains(fileText(addr), "\n"); }, 10000, 20)) << "no dbus-daemon";
    std::string text = fileText(addr);
    text.erase(text.find('\n'));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
  }

  void startOrbisonic() {
    // Orbisonic's stderr goes to errPath_; err() reads it back into failure messages.
    orbisonic_ = std::make_unique<Child>(std::vector<std::string>{test::binDir() + "/Orbisonic"}, "", errPath_);
    ASSERT_TRUE(orbisonic_->started());
  }

  std::string err() const { return fileText(errPath_); }

  std::string wav(const std::string& name, double hz) {
    // 3 * 44100 frames at 44100 Hz make a 3 s tone. The metadata checks expect an mpris:length of
    // 3000000 µs for it.
    const std::string path = app().path(name + ".wav");
    writeWav(path, stereoSine(3 * 44100, hz, 8000, 44100), 44100);
    return path;
  }

  bool statusIs(const std::string& want, int timeoutMs = 15000) {
    // Polls playerctl's status every 50 ms until it equals `want` or the time runs out.
    return test::waitFor([&] { return ctl({"status"}) == want; }, timeoutMs, 50);
  }

  // The sink heard at least half a second of `hz` since `fromFrame`.
  static bool hears(const MonitorRecording& rec, std::size_t fromFrame, double hz) {
    return test::waitFor([&] { return secondsAt(loudWindows(rec.samples(fromFrame)), hz) >= 0.5; }, 15000, 100);
  }

  std::unique_ptr<Child> bus_;
  std::unique_ptr<Child> orbisonic_;
  std::string runtimeDir_;
  std::string errPath_;
};

TEST_F(MprisTest, ThePlayerFollowsTheDesktopsMediaControls) {
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  // The bus has to exist before the monitor and Orbisonic start, so that they pick up its address.
  startBus();
  // The track-list signals as the bus carries them.
  const std::string monitored = app().path("monitor.txt");
  Child monitor(
      std::vector<std::string>{"dbus-monitor", "--session", "type=signal,interface=org.mpris.MediaPlayer2.TrackList"},
      monitored);
  // NameLost showing up in the monitor's output means dbus-monitor has become a monitor. Signals
  // sent after this point are captured.
  ASSERT_TRUE(test::waitFor([&] { return contains(fileText(monitored), "member=NameLost"); }, 10000, 20))
      << "dbus-monitor did not become a monitor";
  startOrbisonic();
  // The first start is given 60 s. Until an item is opened, CanSeek reads false.
  ASSERT_TRUE(statusIs("Stopped", 60000)) << err();
  EXPECT_TRUE(contains(get("org.mpris.MediaPlayer2", "Identity"), "string \"Orbisonic\""));
  EXPECT_TRUE(contains(get("org.mpris.MediaPlayer2.Player", "CanSeek"), "boolean false"));

  // What a desktop's media widget hears: PropertiesChanged as playerctl
  // follows it.
  const std::string followed = app().path("follow.txt");
  Child follow(std::vector<std::string>{"playerctl", "-p", "orbisonic", "--follow", "status"}, followed);
  ASSERT_TRUE(test::waitFor([&] { return contains(fileText(followed), "Stopped"); }, 10000, 20));

  // Three 3 s tones at different pitches, so the sink can tell which file is playing.
  const std::string a = wav("alpha", 440), b = wav("beta", 660), c = wav("gamma", 880);
  // The recording starts before the first open, so frame 0 is before alpha.
  MonitorRecording rec(sink, app().path("rec.raw"));
  ctl({"open", "file://" + a});
  ASSERT_TRUE(statusIs("Playing")) << err();
  EXPECT_TRUE(hears(rec, 0, 440)) << "the sink did not hear the opened file";
  EXPECT_EQ(ctl({"metadata", "xesam:title"}), "alpha");
  EXPECT_EQ(ctl({"metadata", "mpris:length"}), "3000000");
  EXPECT_EQ(ctl({"metadata", "mpris:trackid"}), "'/org/orbisonic/track/1'");
  EXPECT_EQ(ctl({"metadata", "xesam:url"}), "file://" + a);

  ctl({"pause"});
  ASSERT_TRUE(statusIs("Paused"));
  // Pause and play are mirrored into the kCheackPause key as "True" and "False".
  EXPECT_EQ(key(proto::kCheackPause), "True");
  ctl({"play"});
  ASSERT_TRUE(statusIs("Playing"));
  EXPECT_EQ(key(proto::kCheackPause), "False");

  // Rate is a speed, QT a duration: 0.5 (half speed) is QT 2, the whole
  // position 200.
  call("org.freedesktop.DBus.Properties.Set",
       {"string:org.mpris.MediaPlayer2.Player", "string:Rate", "variant:double:0.5"});
  EXPECT_TRUE(test::waitFor([&] { return key(proto::kQT) == "2"; }, 5000, 20)) << "QT " << key(proto::kQT);
  EXPECT_TRUE(contains(get("org.mpris.MediaPlayer2.Player", "Rate"), "double 0.5"));
  // Rate is limited to the range 0.5 to 2.
  EXPECT_TRUE(contains(get("org.mpris.MediaPlayer2.Player", "MaximumRate"), "double 2"));
  EXPECT_TRUE(contains(get("org.mpris.MediaPlayer2.Player", "MinimumRate"), "double 0.5"));
  call("org.freedesktop.DBus.Properties.Set",
       {"string:org.mpris.MediaPlayer2.Player", "string:Rate", "variant:double:1"});
  EXPECT_TRUE(test::waitFor([&] { return key(proto::kQT) == "1"; }, 5000, 20)) << "QT " << key(proto::kQT);

  // Two more files join the list; each opened file becomes the current
  // item and plays.
  ctl({"open", "file://" + b});
  ctl({"open", "file://" + c});
  ASSERT_TRUE(test::waitFor(
      [&] { return contains(get("org.mpris.MediaPlayer2.TrackList", "Tracks"), "/org/orbisonic/track/3"); }, 15000,
      50));
  const std::string tracks = get("org.mpris.MediaPlayer2.TrackList", "Tracks");
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(contains(tracks, "object path \"/org/orbisonic/track/" + std::to_string(i) + "\"")) << tracks;
  EXPECT_FALSE(contains(tracks, "/track/4")) << tracks;
  const std::string third =
      call("org.mpris.MediaPlayer2.TrackList.GetTracksMetadata", {"array:objpath:/org/orbisonic/track/3"});
  EXPECT_TRUE(contains(third, "string \"gamma\"")) << third;
  EXPECT_TRUE(contains(third, "int64 3000000")) << third;
  // The frame count is taken before waiting, so hears only looks at audio from after gamma
  // started.
  const std::size_t beforeGamma = rec.frames();
  ASSERT_TRUE(test::waitFor([&] { return ctl({"metadata", "xesam:title"}) == "gamma"; }, 15000, 50));
  ASSERT_TRUE(statusIs("Playing"));
  EXPECT_TRUE(hears(rec, beforeGamma, 880)) << "the last opened file did not play";
  // One TrackAdded per file, each after the one before.
  EXPECT_TRUE(test::waitFor([&] { return count(fileText(monitored), "member=TrackAdded") == 3; }, 5000, 20))
      << fileText(monitored);
  const std::string sent = fileText(monitored);
  // The first TrackAdded is placed after NoTrack, and gamma's is placed after track 2.
  EXPECT_TRUE(contains(sent, "object path \"/org/mpris/MediaPlayer2/TrackList/NoTrack\"")) << sent;
  EXPECT_TRUE(contains(sent, "string \"gamma\"") && contains(sent, "object path \"/org/orbisonic/track/2\"")) << sent;
  EXPECT_FALSE(contains(sent, "member=TrackListReplaced")) << sent;

  const std::size_t beforePrevious = rec.frames();
  // Previous goes from gamma (item 3) to beta.
  ctl({"previous"});
  ASSERT_TRUE(test::waitFor([&] { return ctl({"metadata", "xesam:title"}) == "beta"; }, 15000, 50));
  ASSERT_TRUE(statusIs("Playing"));
  EXPECT_TRUE(hears(rec, beforePrevious, 660)) << "Previous did not play the second item";

  for (const char* p : {"CanPause", "CanGoNext", "CanGoPrevious", "CanPlay"})
    EXPECT_TRUE(contains(get("org.mpris.MediaPlayer2.Player", p), "boolean true")) << p;
  // Next goes from beta back to item 3.
  ctl({"next"});
  ASSERT_TRUE(test::waitFor(
      [&] {
        return ctl({"metadata", "mpris:trackid"}) == "'/org/orbisonic/track/3'";
      },
      15000, 50));
  ASSERT_TRUE(statusIs("Playing"));

  ctl({"stop"});
  ASSERT_TRUE(statusIs("Stopped"));
  EXPECT_TRUE(test::waitFor([&] { return key(proto::kPlay) == "OFF"; }, 10000, 20));

  // Every change reached the follower, in order.
  const auto inOrder = [&] {
    const std::string seen = fileText(followed);
    std::size_t at = 0;
    for (const char* s : {"Stopped", "Playing", "Paused", "Playing", "Stopped"}) {
      at = seen.find(s, at);
      if (at == std::string::npos) return false;
      ++at;
    }
    return true;
  };
  EXPECT_TRUE(test::waitFor(inOrder, 5000, 20)) << fileText(followed);

  // Quit must end the process, with exit code 0.
  call("org.mpris.MediaPlayer2.Quit");
  const auto rc = orbisonic_->wait(15000);
  ASSERT_TRUE(rc.has_value()) << "Quit did not end the program";
  EXPECT_EQ(*rc, 0) << err();
}

// A .phx list of two 3 s items is opened. It only fills the list: the status stays Stopped.
TEST_F(MprisTest, APlayListFileIsImportedAndNotPlayed) {
  startBus();
  startOrbisonic();
  ASSERT_TRUE(statusIs("Stopped", 60000)) << err();
  std::string bytes;
  for (const auto& [name, hz] : {std::pair{"alpha", 440.0}, {"beta", 660.0}})
    bytes += phx::record(PartRow::newItem(wav(name, hz)), "00:00:03");
  const std::string list = app().path("two.phx");
  ASSERT_TRUE(phx::writeFile(list, bytes));

  // An http address is refused, and the file list opened after it still imports.
  ctl({"open", "http://example.invalid/x.wav"});  // not a file: refused
  ctl({"open", "file://" + list});
  ASSERT_TRUE(test::waitFor(
      [&] { return contains(get("org.mpris.MediaPlayer2.TrackList", "Tracks"), "/org/orbisonic/track/2"); }, 15000,
      50))
      << err();
  const std::string meta = call("org.mpris.MediaPlayer2.TrackList.GetTracksMetadata",
                                {"array:objpath:/org/orbisonic/track/1,/org/orbisonic/track/2"});
  EXPECT_TRUE(contains(meta, "string \"alpha\"") && contains(meta, "string \"beta\"")) << meta;
  EXPECT_FALSE(contains(get("org.mpris.MediaPlayer2.TrackList", "Tracks"), "/track/3"));
  EXPECT_EQ(ctl({"status"}), "Stopped");

  // Addresses OpenUri refuses: the caller gets an error, nothing plays and
  // the list stays as it was.
  const std::string alpha = app().path("alpha.wav");
  const std::string garbage = app().path("garbage.wav");
  // The refused inputs include 4096 bytes of 'x' that are not a WAV, a FIFO, an unreadable file,
  // /dev/zero, a non-local host, a name with %00 in it, a missing file and a non-address.
  test::writeFile(garbage, std::vector<unsigned char>(4096, 'x'));
  const std::string fifo = app().path("fifo.wav");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string locked = app().path("locked.wav");
  writeWav(locked, stereoSine(4410, 440, 8000, 44100), 44100);
  ::chmod(locked.c_str(), 0);
  std::vector<std::string> refused{"file://" + alpha + "%00.phx", "file://" + app().path("missing.wav"),
                                   "file://" + garbage,           "file://" + fifo,
                                   "file:///dev/zero",            "file://elsewhere.invalid" + alpha,
                                   "http://example.invalid/x.wav", "not an address at all"};
  // Root reads every file whatever its mode.
  if (::geteuid() != 0) refused.push_back("file://" + locked);
  const std::string errFile = app().path("openuri.err");
  for (const std::string& uri : refused) {
    // Each refused OpenUri makes dbus-send exit with 1, with InvalidArgs in the error written to
    // errFile.
    test::Process send(std::vector<std::string>{"dbus-send", "--print-reply", kDest, kPath,
                                                "org.mpris.MediaPlayer2.Player.OpenUri", "string:" + uri},
                       "", errFile);
    EXPECT_EQ(send.wait(10000).value_or(-1), 1) << uri;
    EXPECT_TRUE(contains(fileText(errFile), "InvalidArgs")) << uri << ": " << fileText(errFile);
  }
  // After all the refusals the list still holds exactly two tracks, and nothing plays.
  EXPECT_TRUE(contains(get("org.mpris.MediaPlayer2.TrackList", "Tracks"), "/org/orbisonic/track/2"));
  EXPECT_FALSE(contains(get("org.mpris.MediaPlayer2.TrackList", "Tracks"), "/track/3"));
  EXPECT_EQ(ctl({"status"}), "Stopped");

  call("org.mpris.MediaPlayer2.Quit");
  const auto rc = orbisonic_->wait(15000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0) << err();
}

// RMS of the left channel over the loud windows at `hz` (their middle
// half, away from the tone's edges).
double levelAt(const std::vector<std::int16_t>& stereo, double hz) {
  // Only loud windows within 5 % of `hz` are used. With fewer than four of them the level is 0.
  std::vector<std::size_t> at;
  for (const ToneWindow& w : loudWindows(stereo))
    if (std::abs(w.hz - hz) < hz * 0.05) at.push_back(w.frame);
  if (at.size() < 4) return 0;
  double sum = 0;
  std::size_t n = 0;
  // The middle half of the matching windows is used: with 8 windows, indices 2 to 5. From each
  // window's start, up to 2205 frames (50 ms at 44100 Hz) of the left channel are summed. The left
  // channel is the even samples of the interleaved buffer.
  for (std::size_t i = at.size() / 4; i < at.size() * 3 / 4; ++i)
    for (std::size_t f = at[i]; f < at[i] + 2205 && 2 * f < stereo.size(); ++f, ++n)
      sum += static_cast<double>(stereo[2 * f]) * stereo[2 * f];
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

TEST_F(MprisTest, RateVolumePositionOpenAndGoToAsTheSinkHearsThem) {
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  startBus();
  const std::string monitored = app().path("player-signals.txt");
  Child monitor(std::vector<std::string>{"dbus-monitor", "--session", "type=signal,path=/org/mpris/MediaPlayer2"},
                monitored);
  ASSERT_TRUE(test::waitFor([&] { return contains(fileText(monitored), "member=NameLost"); }, 10000, 20));
  startOrbisonic();
  ASSERT_TRUE(statusIs("Stopped", 60000)) << err();

  // alpha is the current item, stopped.
  const std::string list = app().path("one.phx");
  // A one-item list makes alpha the current item without playing it.
  ASSERT_TRUE(phx::writeFile(list, phx::record(PartRow::newItem(wav("alpha", 440)), "00:00:03")));
  ctl({"open", "file://" + list});
  ASSERT_TRUE(test::waitFor([&] { return ctl({"metadata", "xesam:title"}) == "alpha"; }, 15000, 50)) << err();

  // Rate 0.8 is QT 1.25: the file lasts 1.25 times as long.
  call("org.freedesktop.DBus.Properties.Set",
       {"string:org.mpris.MediaPlayer2.Player", "string:Rate", "variant:double:0.8"});
  // QT is 1 / Rate: a Rate of 0.8 gives QT 1.25.
  ASSERT_TRUE(test::waitFor([&] { return key(proto::kQT) == "1.25"; }, 5000, 20)) << "QT " << key(proto::kQT);
  EXPECT_TRUE(contains(get("org.mpris.MediaPlayer2.Player", "Rate"), "double 0.8"));
  // The MPRIS volume is written to MasterVolume as the same number.
  ctl({"volume", "0.5"});
  EXPECT_TRUE(test::waitFor([&] { return contains(get("org.mpris.MediaPlayer2.Player", "Volume"), "double 0.5"); },
                            5000, 20));
  EXPECT_EQ(SharedSettings::instance().read(keys::MasterVolume, ""), "0.5");
  EXPECT_TRUE(contains(get("org.mpris.MediaPlayer2.Player", "CanControl"), "boolean true"));

  // The opened file, not the current alpha, plays.
  MonitorRecording rec(sink, app().path("rec.raw"));
  ctl({"open", "file://" + wav("beta", 660)});
  ASSERT_TRUE(test::waitFor([&] { return ctl({"metadata", "xesam:title"}) == "beta"; }, 15000, 50)) << err();
  ASSERT_TRUE(statusIs("Playing"));
  ASSERT_TRUE(hears(rec, 0, 660)) << "the opened file did not play";

  // Position in the source's time: a second of playing is 0.8 s of beta.
  const auto position = [&] {
    const std::string r = get("org.mpris.MediaPlayer2.Player", "Position");
    const std::size_t at = r.find("int64 ");
    return at == std::string::npos ? -1.0 : std::atof(r.c_str() + at + 6) / 1e6;
  };
  const double p0 = position();
  const std::int64_t t0 = nowMs();
  sleepMs(1000);
  const double p1 = position();
  const double played = static_cast<double>(nowMs() - t0) / 1000.0;
  EXPECT_GT(p0, 0.0);
  // At Rate 0.8, about 1 s of wall time moves Position by about 0.8 s, within 0.15.
  EXPECT_NEAR(p1 - p0, played * 0.8, 0.15) << p0 << " " << p1;
  EXPECT_LT(p1, 3.0);

  // beta played out: 3 s heard for 3.75 s, at half the level.
  ASSERT_TRUE(test::waitFor([&] { return ctl({"metadata", "xesam:title"}) != "beta" || ctl({"status"}) != "Playing"; },
                            15000, 50));
  sleepMs(300);
  const std::vector<std::int16_t> betaHeard = rec.samples();
  // A 3 s file at QT 1.25 is heard for 3 × 1.25 = 3.75 s.
  EXPECT_NEAR(secondsAt(loudWindows(betaHeard), 660), 3.75, 0.2);
  // A window at a tone's edge may read as another pitch; alpha would be 3 s.
  EXPECT_LT(secondsAt(loudWindows(betaHeard), 440), 0.2) << "alpha played";

  // GoTo plays item 1 at full volume.
  ctl({"volume", "1"});
  EXPECT_TRUE(test::waitFor([&] { return SharedSettings::instance().read(keys::MasterVolume, "") == "1"; }, 5000, 20));
  const std::size_t beforeGoTo = rec.frames();
  call("org.mpris.MediaPlayer2.TrackList.GoTo", {"objpath:/org/orbisonic/track/1"});
  ASSERT_TRUE(test::waitFor([&] { return ctl({"metadata", "mpris:trackid"}) == "'/org/orbisonic/track/1'"; }, 15000,
                            50));
  ASSERT_TRUE(statusIs("Playing"));
  ASSERT_TRUE(hears(rec, beforeGoTo, 440)) << "GoTo did not play item 1";
  // A volume of 0.5 should halve the RMS: the ratio is expected at 0.5, within 0.06.
  const double full = levelAt(rec.samples(beforeGoTo), 440), half = levelAt(betaHeard, 660);
  ASSERT_GT(full, 0.0);
  EXPECT_NEAR(half / full, 0.5, 0.06) << half << " / " << full;

  // The changes went out; Seeked never did.
  const std::string sent = fileText(monitored);
  EXPECT_TRUE(contains(sent, "string \"Volume\"")) << sent;
  EXPECT_EQ(count(sent, "member=Seeked"), 0) << sent;

  call("org.mpris.MediaPlayer2.Quit");
  ASSERT_TRUE(orbisonic_->wait(15000).has_value());
}

// A file of one tone a second (440, 550 ... 990 Hz): the tone heard says the place.
TEST_F(MprisTest, SetPositionSeekPositionAndSeekedAsTheSinkHearsThem) {
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  startBus();
  const std::string monitored = app().path("seek-signals.txt");
  Child monitor(std::vector<std::string>{"dbus-monitor", "--session", "type=signal,path=/org/mpris/MediaPlayer2"},
                monitored);
  ASSERT_TRUE(test::waitFor([&] { return contains(fileText(monitored), "member=NameLost"); }, 10000, 20));
  startOrbisonic();
  ASSERT_TRUE(statusIs("Stopped", 60000)) << err();
  std::vector<std::int16_t> steps;
  for (int k = 0; k < 6; ++k) {
    const auto tone = stereoSine(44100, 440 + 110 * k, 8000, 44100);
    steps.insert(steps.end(), tone.begin(), tone.end());
  }
  const std::string path = app().path("steps.wav");
  writeWav(path, steps, 44100);
  MonitorRecording rec(sink, app().path("seek.raw"));
  ctl({"open", "file://" + path});
  ASSERT_TRUE(statusIs("Playing"));
  ASSERT_TRUE(hears(rec, 0, 440)) << err();
  EXPECT_TRUE(contains(get("org.mpris.MediaPlayer2.Player", "CanSeek"), "boolean true"));
  const auto position = [&] {
    const std::string r = get("org.mpris.MediaPlayer2.Player", "Position");
    const std::size_t at = r.find("int64 ");
    return at == std::string::npos ? -1.0 : std::atof(r.c_str() + at + 6) / 1e6;
  };
  // The place heard within a window (50 ms) of a tone's edge: `hz` from then on.
  const auto heardFrom = [&](std::size_t from, double hz) {
    std::size_t first = 0;
    test::waitFor([&] {
      for (const auto& w : loudWindows(rec.samples(from)))
        if (std::abs(w.hz - hz) < hz * 0.05) return (first = from + w.frame + 1) > 0;
      return false;
    }, 5000, 20);
    return first;
  };

  // SetPosition (playerctl position 4): 880 Hz (4..5 s) is heard, Position reads 4 s on.
  std::size_t at = rec.frames();
  // playerctl's position 4 becomes SetPosition to 4 s, which is the 880 Hz step.
  ctl({"position", "4"});
  std::size_t first = heardFrom(at, 880);
  ASSERT_GT(first, 0u) << "SetPosition was not heard" << err();
  // The delay from the command to the tone being recorded, in seconds at 44100 Hz.
  std::printf("seek-to-sound (SetPosition, recorded): %.3f s\n", static_cast<double>(first - 1 - at) / 44100);
  double p = position();
  EXPECT_GE(p, 4.0);
  EXPECT_LT(p, 5.5);

  // Seek back 3 s: 550 Hz (1..2 s).
  at = rec.frames();
  // Going back 3 s from about 4 s lands in the 550 Hz step, and Position reads between 1 and 2.5.
  call("org.mpris.MediaPlayer2.Player.Seek", {"int64:-3000000"});
  first = heardFrom(at, 550);
  ASSERT_GT(first, 0u) << "Seek was not heard";
  p = position();
  EXPECT_GE(p, 1.0);
  EXPECT_LT(p, 2.5);
  // Both the SetPosition and the Seek must send Seeked.
  EXPECT_TRUE(test::waitFor([&] { return count(fileText(monitored), "member=Seeked") >= 2; }, 3000, 20))
      << fileText(monitored);
  call("org.mpris.MediaPlayer2.Quit");
  ASSERT_TRUE(orbisonic_->wait(15000).has_value());
}

// The bus address points at a socket that does not exist. The stale QT value turning back into "1"
// shows the program started anyway.
TEST_F(MprisTest, WithoutASessionBusTheWindowStartsAsUsual) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + app().path("no-bus-here")).c_str(), 1);
  writeKey(proto::kQT, "stale");
  ASSERT_EQ(key(proto::kQT), "stale");
  startOrbisonic();
  ASSERT_TRUE(test::waitFor([&] { return key(proto::kQT) == "1"; }, 60000, 50)) << err();
  EXPECT_TRUE(orbisonic_->running()) << err();
  // The program is ended with a signal, since there is no bus to send Quit over. Its stderr must
  // not mention the bus at all.
  orbisonic_->terminate();
  EXPECT_TRUE(orbisonic_->wait(10000).has_value());
  EXPECT_FALSE(contains(err(), "DBus")) << err();
  EXPECT_FALSE(contains(err(), "D-Bus")) << err();
}

}  // namespace
}  // namespace orbi
