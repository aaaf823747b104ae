#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "common/store/protocol.h"
#include "common/store/settings.h"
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

TEST(Protocol, LegacyPathFormsResolveToTheFourFiles) {
  test::TempAppDir app;
  struct Case { const char* form; const char* name; };
  for (auto c : std::vector<Case>{{"\\Fout.dat", "FOut.dat"}, {"/FOut.dat", "FOut.dat"},
                                  {"\\FRecord.dat", "FRecord.dat"}, {"/FRecord.dat", "FRecord.dat"},
                                  {"\\FRight.dat", "FRight.dat"}, {"/FLeft.dat", "FLeft.dat"},
                                  {"fleft.DAT", "FLeft.dat"}, {"\\Tempowarp.exe", "Tempowarp"},
                                  {"\\Recorder.exe", "Recorder"}, {"FOut.dat", "FOut.dat"}}) {
    EXPECT_EQ(proto::appPath(c.form), app.dir() + "/" + c.name) << c.form;
  }
}
