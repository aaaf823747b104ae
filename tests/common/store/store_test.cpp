#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/store/keys.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "tests/common/store/outside_client.h"
#include "tests/support/process.h"
#include "tests/support/testenv.h"

using namespace orbi;

TEST(Store, DefaultsWhenAbsentAndValuesRoundTrip) {
  test::TempAppDir app;
  SharedSettings store(app.settingsPath());
  ASSERT_TRUE(store.isOpen()) << store.lastError();
  EXPECT_EQ(store.read("Kelvane", "Phonoplex", "Mode", "ON"), "ON");
  EXPECT_EQ(store.read("Kelvane", "Phonoplex", "Fs", 22050), "22050");
  EXPECT_EQ(store.readInt("Kelvane", "Phonoplex", "Fs", 22050), 22050);
  EXPECT_EQ(store.readReal("Kelvane", "Phonoplex", "QT", 1.0), 1.0);

  ASSERT_TRUE(store.write("Kelvane", "Phonoplex", "Mode", "OFF"));
  EXPECT_EQ(store.read("Kelvane", "Phonoplex", "Mode", "ON"), "OFF");
  ASSERT_TRUE(store.write("Kelvane", "Phonoplex", "Mode", "ON"));  // overwrite
  EXPECT_EQ(store.read("Kelvane", "Phonoplex", "Mode", "x"), "ON");
  // Same key in another section or application is another value.
  EXPECT_EQ(store.read("Kelvane", "Speed", "Mode", "none"), "none");

  // A second connection (another process would be the same) sees it.
  SharedSettings other(app.settingsPath());
  EXPECT_EQ(other.read("Kelvane", "Phonoplex", "Mode", "x"), "ON");
  // ... and every later change, also of a key it last saw absent, although
  // its reads are served from a cache.
  EXPECT_EQ(other.read("Kelvane", "Phonoplex", "QT", "1"), "1");
  store.write("Kelvane", "Phonoplex", "Mode", "OFF");
  store.write("Kelvane", "Phonoplex", "QT", "1.5");
  EXPECT_EQ(other.read("Kelvane", "Phonoplex", "Mode", "x"), "OFF");
  EXPECT_EQ(other.readReal("Kelvane", "Phonoplex", "QT", 1), 1.5);
}

TEST(Store, NumberTexts) {
  struct Case { double v; const char* text; };
  for (auto c : std::vector<Case>{{1.0, "1"}, {0.75, "0.75"}, {1.5, "1.5"}, {-8000, "-8000"},
                                  {0.1, "0.1"}, {1.0 / 3.0, "0.3333333333333333"}}) {
    EXPECT_EQ(formatReal(c.v), c.text);
    EXPECT_EQ(parseReal(c.text).value(), c.v);
  }
  EXPECT_EQ(formatFloat(1234.5f), "1234.5");
  EXPECT_EQ(formatFloat(0.1f), "0.1");
  // A comma locale changes nothing.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    EXPECT_EQ(formatReal(0.75), "0.75");
    EXPECT_EQ(parseReal("0.75").value(), 0.75);
    std::setlocale(LC_ALL, "C");
  }
}

TEST(Store, MalformedNumbersReadAsDefault) {
  test::TempAppDir app;
  SharedSettings store(app.settingsPath());
  struct Case { const char* text; double real; int integer; };
  // Defaults 1 and 7 stand for "not a number".
  for (auto c : std::vector<Case>{{"", 1, 7}, {"abc", 1, 7}, {"1,5", 1, 7}, {"1.5x", 1, 7},
                                  {"nan", 1, 7}, {"inf", 1, 7}, {"1e999", 1, 7},
                                  {" 2 ", 2, 2}, {"2.5", 2.5, 2}, {"3.5", 3.5, 4}, {"-0.5", -0.5, 0},
                                  {"99999999999", 99999999999.0, 2147483647}}) {
    store.write("A", "S", "k", c.text);
    EXPECT_EQ(store.readReal("A", "S", "k", 1), c.real) << c.text;
    EXPECT_EQ(store.readInt("A", "S", "k", 7), c.integer) << c.text;
  }
}

TEST(Store, DefaultPathFollowsEnvironment) {
  ::setenv("ORBISONIC_SETTINGS", "/tmp/x/s.db", 1);
  EXPECT_EQ(SharedSettings::defaultPath(), "/tmp/x/s.db");
  ::unsetenv("ORBISONIC_SETTINGS");
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(SharedSettings::defaultPath(), "/tmp/cfg/orbisonic/settings.sqlite3");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(SharedSettings::defaultPath(), "/home/u/.config/orbisonic/settings.sqlite3");
  // Relative paths do not count: never a store under the current folder.
  ::setenv("XDG_CONFIG_HOME", "cfg", 1);
  EXPECT_EQ(SharedSettings::defaultPath(), "/home/u/.config/orbisonic/settings.sqlite3");
  ::unsetenv("XDG_CONFIG_HOME");
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  const std::string fromPasswd = std::string(pw->pw_dir) + "/.config/orbisonic/settings.sqlite3";
  ::setenv("HOME", "home/u", 1);
  EXPECT_EQ(SharedSettings::defaultPath(), fromPasswd);
  ::unsetenv("HOME");
  EXPECT_EQ(SharedSettings::defaultPath(), fromPasswd);
  ::setenv("HOME", pw->pw_dir, 1);
}

// A store that is not a database is kept aside for a look and a fresh one
// takes its place, with one report naming both files.
TEST(Store, ADamagedStoreIsKeptAsideAndAFreshOneStarted) {
  test::TempAppDir app;
  const std::vector<unsigned char> garbage(8192, 'x');
  test::writeFile(app.settingsPath(), garbage);
  test::CapturingReporter reports;
  SharedSettings store(app.settingsPath());
  ASSERT_TRUE(store.isOpen()) << store.lastError();
  EXPECT_TRUE(store.write("A", "B", "C", "v"));
  EXPECT_EQ(store.read("A", "B", "C", ""), "v");
  std::string aside;
  for (const auto& e : std::filesystem::directory_iterator(app.dir()))
    if (e.path().filename().string().rfind("settings.sqlite3.corrupt-", 0) == 0) aside = e.path().string();
  ASSERT_FALSE(aside.empty()) << "the damaged file is gone";
  EXPECT_EQ(test::readFile(aside), garbage);
  ASSERT_EQ(reports.reports.size(), 1u);
  EXPECT_NE(reports.texts()[0].find(app.settingsPath() + " was damaged"), std::string::npos) << reports.texts()[0];
  EXPECT_NE(reports.texts()[0].find(aside), std::string::npos) << reports.texts()[0];
}

TEST(Store, UnopenableStoreGivesDefaults) {
  SharedSettings store("/proc/no/such/place/s.db");
  EXPECT_FALSE(store.isOpen());
  EXPECT_EQ(store.read("A", "B", "C", "d"), "d");
  EXPECT_FALSE(store.write("A", "B", "C", "v"));
}

// Several real processes write and read at once: no write is lost and none
// of them ever sees a busy error.
TEST(Store, ConcurrentProcessesLoseNothing) {
  test::TempAppDir app;
  constexpr int kProcs = 4, kWrites = 300;
  const std::string hammer = test::testBinDir() + "/store_hammer";
  ASSERT_TRUE(test::fileExists(hammer)) << hammer;
  std::vector<std::unique_ptr<test::Process>> procs;
  for (int p = 0; p < kProcs; ++p)
    procs.push_back(std::make_unique<test::Process>(
        hammer, std::vector<std::string>{"p" + std::to_string(p), std::to_string(kWrites)}));
  for (auto& proc : procs) EXPECT_EQ(proc->wait(60000), 0);
  SharedSettings store(app.settingsPath());
  for (int p = 0; p < kProcs; ++p)
    for (int i = 0; i < kWrites; ++i)
      ASSERT_EQ(store.readInt("Hammer", "p" + std::to_string(p), "k" + std::to_string(i), -1), i);
}

namespace {

// Reads QT and QP together in this process while store_pair_writer (mode
// "together" or "apart") sets both to the same number round after round in
// another; returns the reads that found them different. rounds: how many
// distinct pairs the reader saw.
int mixedPairsSeen(const std::string& mode, int& rounds) {
  SharedSettings store(SharedSettings::defaultPath());
  rounds = 0;
  const std::string program = test::testBinDir() + "/store_pair_writer";
  EXPECT_TRUE(test::fileExists(program)) << program;
  test::Process writer(program, {mode, "400"});
  if (!writer.started()) return -1;
  std::vector<std::string> values;
  std::string last;
  int mixed = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!writer.wait(0) && std::chrono::steady_clock::now() < end) {
    store.readKeys({{keys::QT, "-"}, {keys::QP, "-"}}, values);
    if (values[0] != values[1]) ++mixed;
    if (values[0] != last) ++rounds;
    last = values[0];
  }
  EXPECT_EQ(writer.wait(0), 0);
  return mixed;
}

}  // namespace

// QT and QP written in one transaction are never seen half-changed by a
// reader in another process; written apart, they are (which shows the
// reader looks often enough to catch it).
TEST(Store, KeysWrittenTogetherAreNeverSeenTorn) {
  test::TempAppDir app;
  int rounds = 0;
  EXPECT_EQ(mixedPairsSeen("together", rounds), 0);
  EXPECT_GE(rounds, 100) << "the reader hardly saw the writer";
  EXPECT_GT(mixedPairsSeen("apart", rounds), 0);
  SharedSettings store(app.settingsPath());
  EXPECT_EQ(store.read(keys::QT, ""), "399");
  EXPECT_EQ(store.read(keys::QP, ""), "399");
}

// Keys of several sections in one readKeys call, and the typed reads and
// writes landing on the same rows as the (app, section, key) ones.
TEST(Store, TypedKeysAddressTheirOwnSection) {
  test::TempAppDir app;
  SharedSettings store(app.settingsPath());
  ASSERT_TRUE(store.write(keys::Mode, proto::kOn));
  ASSERT_TRUE(store.writeFloat(keys::Left, 1234.5f));
  ASSERT_TRUE(store.writeInt(keys::Hw, 42));
  ASSERT_TRUE(store.writeReal(keys::QT, 0.75));
  EXPECT_EQ(store.read("Kelvane", "Phonoplex", "Mode", "x"), "ON");
  EXPECT_EQ(store.read("ZorerOrod", "MainLeftDown", "Left", "x"), "1234.5");
  EXPECT_EQ(store.read("ZorerOrod", "MainTopDown", "Left", "absent"), "absent");
  EXPECT_EQ(store.readInt(keys::Hw, 0), 42);
  EXPECT_EQ(store.readReal(keys::QT, 1), 0.75);
  EXPECT_EQ(store.read(keys::Fs, 22050), "22050");
  std::vector<std::string> values;
  store.readKeys({{keys::Mode, "m"}, {keys::QT, "1"}, {keys::Left, "l"}, {keys::Top, "t"}, {keys::Hw, "h"},
                  {keys::Play, "p"}},
                 values);
  EXPECT_EQ(values, (std::vector<std::string>{"ON", "0.75", "1234.5", "t", "42", "p"}));
  ASSERT_TRUE(store.writeMany({{keys::Width, "9000"}, {keys::EndAnal, "2"}}));
  EXPECT_EQ(store.read("ZorerOrod", "MainTopDown", "Width", "x"), "9000");
  EXPECT_EQ(store.read("Kelvane", "Speed", "EndAnal", "x"), "2");
}

TEST(Protocol, LegacyPathFormsResolveToTheFourFiles) {
  test::TempAppDir app;
  struct Case { const char* form; const char* name; };
  for (auto c : std::vector<Case>{{"\\Fout.dat", "FOut.dat"}, {"/FOut.dat", "FOut.dat"},
                                  {"\\FRecord.dat", "FRecord.dat"}, {"/FRecord.dat", "FRecord.dat"},
                                  {"\\FRight.dat", "FRight.dat"}, {"/FLeft.dat", "FLeft.dat"},
                                  {"fleft.DAT", "FLeft.dat"}, {"\\Tempowarp.exe", "Tempowarp"},
                                  {"\\Recorder.exe", "Recorder"}, {"FOut.dat", "FOut.dat"}}) {
    EXPECT_EQ(proto::appPath(c.form), app.path(c.name)) << c.form;  // the four files: the exchange folder
  }
}

// The store's file and table are an interface: a commit by any other SQLite
// client is seen by the next read of a running program, single or several
// keys at once, also when the program reached the file through a symlink.
TEST(Store, EveryClientsCommitIsSeenAtTheNextRead) {
  test::TempAppDir app;
  ASSERT_EQ(::symlink(app.settingsPath().c_str(), app.path("link.sqlite3").c_str()), 0);
  for (std::string path : {app.settingsPath(), app.path("link.sqlite3")}) {
    SCOPED_TRACE(path);
    SharedSettings store(path);
    ASSERT_TRUE(store.isOpen()) << store.lastError();
    ASSERT_TRUE(store.write("Kelvane", "Phonoplex", "Mode", "ON"));
    std::vector<std::string> values;
    for (int round = 0; round < 2; ++round) {  // values read before the change are held nowhere
      EXPECT_EQ(store.read("Kelvane", "Phonoplex", "Mode", "x"), "ON");
      store.readKeys("Kelvane", "Phonoplex", {{"Mode", "x"}, {"QT", "1"}}, values);
      EXPECT_EQ(values, (std::vector<std::string>{"ON", "1"}));
    }
    ASSERT_TRUE(test::outsideWrite(app.settingsPath(), "Kelvane", "Phonoplex", "Mode", "OFF"));
    EXPECT_EQ(store.read("Kelvane", "Phonoplex", "Mode", "x"), "OFF");
    ASSERT_TRUE(test::outsideWrite(app.settingsPath(), "Kelvane", "Phonoplex", "QT", "1.5"));
    store.readKeys("Kelvane", "Phonoplex", {{"Mode", "x"}, {"QT", "1"}}, values);
    EXPECT_EQ(values, (std::vector<std::string>{"OFF", "1.5"}));
    ASSERT_TRUE(test::outsideWrite(app.settingsPath(), "Kelvane", "Phonoplex", "Mode", "ON"));
    store.readKeys("Kelvane", "Phonoplex", {{"Mode", "x"}, {"QT", "1"}}, values);
    EXPECT_EQ(values[0], "ON");
    ASSERT_TRUE(test::runPython("import sqlite3, sys\n"
                                "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
                                "c.execute(\"DELETE FROM settings WHERE key = 'QT'\")\n",
                                {app.settingsPath()}) == 0);
    EXPECT_EQ(store.readReal("Kelvane", "Phonoplex", "QT", 1.0), 1.0) << "a deleted key reads as its default";
    EXPECT_FALSE(test::fileExists(path + "-gen"));
  }
}

TEST(Store, ReadKeysTakesManyKeysWithDefaults) {
  test::TempAppDir app;
  SharedSettings store(app.settingsPath());
  std::vector<std::string> keys, want;
  for (int i = 0; i < 11; ++i) {  // more than one statement's worth
    keys.push_back("k" + std::to_string(i));
    want.push_back(i % 3 ? "v" + std::to_string(i) : "d" + std::to_string(i));
    if (i % 3) store.write("A", "S", keys.back(), want.back());
  }
  std::vector<std::string> values{"stale"};
  store.readKeys("A", "S",
                 {{keys[0], "d0"}, {keys[1], "d1"}, {keys[2], "d2"}, {keys[3], "d3"}, {keys[4], "d4"}, {keys[5], "d5"},
                  {keys[6], "d6"}, {keys[7], "d7"}, {keys[8], "d8"}, {keys[9], "d9"}, {keys[10], "d10"}},
                 values);
  EXPECT_EQ(values, want);
  SharedSettings closed("/proc/no/such/place/s.db");
  closed.readKeys("A", "S", {{"k1", "d1"}}, values);
  EXPECT_EQ(values, std::vector<std::string>{"d1"});
}

// Another client holding a write transaction open: a write gives up after
// about two seconds with a message, said once however many writes follow;
// reads go on (WAL readers are not blocked). Once the lock is gone, writes
// work again and a new outage is reported again.
TEST(Store, LockHeldByAnotherClientBoundsTheWaitAndReportsOnce) {
  test::TempAppDir app;
  test::CapturingReporter reports;
  SharedSettings store(app.settingsPath());
  ASSERT_TRUE(store.write("Kelvane", "Phonoplex", "QT", "1.25"));
  for (int outage = 0; outage < 2; ++outage) {
    SCOPED_TRACE(outage);
    test::OutsideWriteLock lock(app.settingsPath(), app.path("locked" + std::to_string(outage)));
    ASSERT_TRUE(lock.held());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(store.readReal("Kelvane", "Phonoplex", "QT", 1.0), 1.25);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));

    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.write("Kelvane", "Phonoplex", "QT", "1.5"));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(1800));
    EXPECT_LE(waited, std::chrono::milliseconds(3000));
    ASSERT_EQ(reports.texts().size(), static_cast<size_t>(outage + 1));
    const std::string text = reports.texts().back();
    EXPECT_NE(text.find("Cannot save QT in the settings store " + app.settingsPath()), std::string::npos) << text;
    EXPECT_NE(text.find("locked"), std::string::npos) << text;

    // Knob steps during the same outage: no new message, no long wait.
    t0 = std::chrono::steady_clock::now();
    for (int step = 0; step < 5; ++step) EXPECT_FALSE(store.write("Kelvane", "Phonoplex", "QP", "1.5"));
    EXPECT_FALSE(store.writeMany({{keys::QT, "0.5"}, {keys::QP, "0.5"}}));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_EQ(reports.texts().size(), static_cast<size_t>(outage + 1));

    lock.release();
    EXPECT_TRUE(store.write("Kelvane", "Phonoplex", "QT", "1.25"));
    EXPECT_EQ(store.readReal("Kelvane", "Phonoplex", "QT", 1.0), 1.25);
    EXPECT_EQ(store.read(keys::QP, "absent"), "absent") << "a dropped writeMany stored nothing";
    EXPECT_TRUE(store.writeMany({{keys::Fs, "44100"}, {keys::Ch, "1"}}));
    EXPECT_EQ(store.readInt(keys::Fs, 0) + store.readInt(keys::Ch, 0), 44101);
  }
}
