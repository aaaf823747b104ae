// The real Orbisonic program, started offscreen with its message boxes on
// stderr, in a fresh application folder without Digit.ttf.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "tests/support/process.h"
#include "orbisonic/window/startup.h"
#include "tests/support/testenv.h"

namespace orbi {
namespace {

// One row of the writes table: which app, key and value the settings store received; the defaulted
// equality lets a whole sequence be compared with EXPECT_EQ.
struct Write {
  std::string app, key, value;
  bool operator==(const Write&) const = default;
};

class StartupTest : public ::testing::Test {
 protected:
  // Order matters: the stale keys are stored before the triggers exist, so the writes table starts
  // empty and records only what the started programs write.
  void SetUp() override {
    runtimeDir = dir.path("run");
    ::mkdir(runtimeDir.c_str(), 0700);
    // Inherited by every program this test starts.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) oldRuntimeDir = old;
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    ::setenv("ORBISONIC_BOXES", "stderr", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Leftovers of a previous run, which start-up must overwrite.
    SharedSettings store(dir.settingsPath());
    for (auto k : {proto::kCheackPause, proto::kPlay, proto::kMode, proto::kQP, proto::kQT})
      store.write(proto::kAppKelvane, proto::kSecPhonoplex, k, "stale");
    // Two triggers copy every insert and every update of the settings table into writes, numbered
    // by the autoincrement n, so writes() returns them in the order they happened.
    sql("CREATE TABLE writes(n INTEGER PRIMARY KEY AUTOINCREMENT, app TEXT, key TEXT, value TEXT);"
        "CREATE TRIGGER w1 AFTER UPDATE ON settings BEGIN "
        "INSERT INTO writes(app, key, value) VALUES(new.app, new.key, new.value); END;"
        "CREATE TRIGGER w2 AFTER INSERT ON settings BEGIN "
        "INSERT INTO writes(app, key, value) VALUES(new.app, new.key, new.value); END;");
  }
  void TearDown() override {
    procs.clear();  // killed before their folder goes
    ::unsetenv("ORBISONIC_BOXES");
    if (oldRuntimeDir)
      ::setenv("XDG_RUNTIME_DIR", oldRuntimeDir->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

  // Runs one or more statements on the settings database through a connection of its own; the busy
  // timeout waits out a program holding the database instead of failing at once.
  void sql(const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.settingsPath().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }

  // Reads the recorded writes oldest first; a database that cannot be opened gives an empty list,
  // which the waits below treat as not yet done.
  std::vector<Write> writes() {
    std::vector<Write> out;
    sqlite3* db = nullptr;
    if (sqlite3_open(dir.settingsPath().c_str(), &db) != SQLITE_OK) return out;
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT app, key, value FROM writes ORDER BY n", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      auto col = [st](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
      out.push_back({col(0), col(1), col(2)});
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  // Starts Orbisonic with its stderr in a file of its own (see stderrOf).
  test::Process& start() {
    // Each process gets the stderr file named by its index in procs, taken before the push: the
    // first start writes orbisonic0.err, the second orbisonic1.err.
    procs.push_back(std::make_unique<test::Process>(std::vector<std::string>{test::binDir() + "/Orbisonic"}, "",
                                                    errPath(procs.size())));
    EXPECT_TRUE(procs.back()->started());
    return *procs.back();
  }
  std::string errPath(size_t i) const { return dir.path("orbisonic" + std::to_string(i) + ".err"); }
  std::string stderrOf(const test::Process& p) const {
    for (size_t i = 0; i < procs.size(); ++i)
      if (procs[i].get() == &p) {
        const auto bytes = test::readFile(errPath(i));
        return {bytes.begin(), bytes.end()};
      }
    return "";
  }

  // Waits until the idle keys of one more start have been written.
  bool waitForIdleKeys(size_t starts) {
    // The idle keys end with QT set to 1, so counting those writes tells how many starts have
    // finished them: after two starts the count must reach 2.
    return test::waitFor(
        [&] {
          size_t n = 0;
          for (const auto& w : writes()) n += (w.key == "QT" && w.value == "1");
          return n >= starts;
        },
        60000, 50);
  }

  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    // Each search resumes one character after the last hit, so overlapping matches count:
    // count("aaa", "aa") is 2.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  test::TempAppDir dir;
  std::string runtimeDir;
  std::optional<std::string> oldRuntimeDir;
  std::vector<std::unique_ptr<test::Process>> procs;
};

// One run covers the whole lifecycle: the first instance writes exactly the five idle keys, a
// second is turned away while it lives, and once it is killed a third starts normally.
TEST_F(StartupTest, IdleKeysInOrderMissingFontOnceSecondInstanceRefused) {
  ASSERT_FALSE(test::fileExists(dir.path("Digit.ttf")));
  test::Process& first = start();
  ASSERT_TRUE(waitForIdleKeys(1)) << stderrOf(first);

  std::vector<Write> kelvane;
  for (const auto& w : writes())
    if (w.app == "Kelvane") kelvane.push_back(w);
  const std::vector<Write> idle = {{"Kelvane", "CheackPause", "False"},
                                   {"Kelvane", "Play", "OFF"},
                                   {"Kelvane", "Mode", "OFF"},
                                   {"Kelvane", "QP", "1"},
                                   {"Kelvane", "QT", "1"}};
  EXPECT_EQ(kelvane, idle) << "the idle keys, in this order, and nothing else";

  // The refused instance must exit on its own with code 1 and show the refusal box once, while the
  // first keeps running.
  test::Process& second = start();
  const auto secondRc = second.wait(30000);
  ASSERT_TRUE(secondRc.has_value());
  const std::string secondErr = stderrOf(second);
  EXPECT_EQ(*secondRc, 1);
  EXPECT_EQ(count(secondErr, "Orbisonic already running"), 1) << secondErr;
  EXPECT_TRUE(first.running()) << "the running instance is not touched";

  // A crash of the first releases the lock: the next start opens a window.
  first.signal(SIGKILL);
  // SIGKILL gives no close routine a chance, so the file holds only what the program printed while
  // running; it is read only once the exit is confirmed.
  ASSERT_TRUE(first.wait(10000).has_value());
  const std::string firstErr = stderrOf(first);
  // The missing-font box title and text each appear exactly once, and this instance never saw the
  // refusal.
  EXPECT_EQ(count(firstErr, "Missing Font"), 1) << firstErr;
  EXPECT_EQ(count(firstErr, "You must install the Digit font inorder to use the Orbisonic."), 1);
  EXPECT_EQ(count(firstErr, "already running"), 0);

  // The third start's idle keys bring the QT count to 2, showing it got past the instance check
  // the first one had held.
  test::Process& third = start();
  EXPECT_TRUE(waitForIdleKeys(2)) << stderrOf(third);
  EXPECT_TRUE(third.running());
}

TEST_F(StartupTest, WithTheFontNoBoxAppears) {
  const std::string font = test::binDir() + "/Digit.ttf";
  if (!test::fileExists(font)) GTEST_SKIP() << "the build has no Digit.ttf (fonts-dseg)";
  test::writeFile(dir.path("Digit.ttf"), test::readFile(font));
  test::Process& p = start();
  ASSERT_TRUE(waitForIdleKeys(1));
  p.terminate();
  ASSERT_TRUE(p.wait(10000).has_value());
  EXPECT_EQ(count(stderrOf(p), "Missing Font"), 0);
}

// A logout (SIGTERM), Ctrl+C (SIGINT) or a closed terminal (SIGHUP) runs the
// close routine: exit 0, the channel files gone, the lock free again.
TEST_F(StartupTest, TermIntAndHupCloseTheWindowAsItsCloseButtonDoes) {
  // The writes table keeps every start's keys across iterations, so each wait asks for one QT=1
  // write more than the last: 1, 2, then 3.
  size_t starts = 0;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    test::Process& p = start();
    ASSERT_TRUE(waitForIdleKeys(++starts)) << stderrOf(p);
    test::writeFile(dir.path("FLeft.dat"), {1, 2, 3, 4});
    p.signal(sig);
    const auto rc = p.wait(10000);
    ASSERT_TRUE(rc.has_value()) << "still running after " << strsignal(sig);
    EXPECT_EQ(*rc, 0) << stderrOf(p);
    EXPECT_FALSE(test::fileExists(dir.path("FLeft.dat"))) << "the close routine did not run";
  }
}

// The X11 paint setting holds while the application is made and is gone
// for the programs started later; a value the user set stays as it was.
TEST(StreamedX11PaintTest, SetForTheApplicationOnlyUserValueKept) {
  // The three cases: unset before gives 1 while the object lives and unset after; a user value of
  // 0 or 1 stays that value throughout.
  const char* var = StreamedX11Paint::kVariable;
  std::optional<std::string> old;
  if (const char* v = std::getenv(var)) old = v;
  struct Case {
    const char* before;  // nullptr: unset
    const char* during;
    const char* after;
  };
  for (const Case& c : {Case{nullptr, "1", nullptr}, Case{"0", "0", "0"}, Case{"1", "1", "1"}}) {
    SCOPED_TRACE(c.before ? c.before : "unset");
    if (c.before)
      ::setenv(var, c.before, 1);
    else
      ::unsetenv(var);
    // Held in an optional so reset() runs the destructor at a chosen point, between the check
    // during and the check after.
    std::optional<StreamedX11Paint> streamed(std::in_place);
    ASSERT_NE(std::getenv(var), nullptr);
    EXPECT_STREQ(std::getenv(var), c.during);
    streamed.reset();
    if (c.after)
      EXPECT_STREQ(std::getenv(var), c.after);
    else
      EXPECT_EQ(std::getenv(var), nullptr);
  }
  if (old)
    ::setenv(var, old->c_str(), 1);
  else
    ::unsetenv(var);
}

}  // namespace
}  // namespace orbi
