// The real Orbisonic program, started offscreen with its message boxes on
// stderr, in a fresh application folder without Digit.ttf.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "tests/support/testenv.h"

namespace orbi {
namespace {

struct Write {
  std::string app, key, value;
  bool operator==(const Write&) const = default;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "startup_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    runtimeDir = dir.path("run");
    ::mkdir(runtimeDir.c_str(), 0700);
    // Leftovers of a previous run, which start-up must overwrite.
    SharedSettings store(dir.settingsPath());
    for (auto k : {proto::kCheackPause, proto::kPlay, proto::kMode, proto::kQP, proto::kQT})
      store.write(proto::kAppKelvane, proto::kSecPhonoplex, k, "stale");
    sql("CREATE TABLE writes(n INTEGER PRIMARY KEY AUTOINCREMENT, app TEXT, key TEXT, value TEXT);"
        "CREATE TRIGGER w1 AFTER UPDATE ON settings BEGIN "
        "INSERT INTO writes(app, key, value) VALUES(new.app, new.key, new.value); END;"
        "CREATE TRIGGER w2 AFTER INSERT ON settings BEGIN "
        "INSERT INTO writes(app, key, value) VALUES(new.app, new.key, new.value); END;");
  }
  void TearDown() override {
    for (auto& p : procs)
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
  }

  void sql(const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.settingsPath().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }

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

  QProcess& start() {
    procs.push_back(std::make_unique<QProcess>());
    QProcess& p = *procs.back();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORBISONIC_BOXES", "stderr");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtimeDir));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(test::binDir() + "/Orbisonic"), {});
    EXPECT_TRUE(p.waitForStarted(10000));
    return p;
  }

  // Waits until the idle keys of one more start have been written.
  bool waitForIdleKeys(size_t starts) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
      size_t n = 0;
      for (const auto& w : writes()) n += (w.key == "QT" && w.value == "1");
      if (n >= starts) return true;
      QThread::msleep(50);
    }
    return false;
  }

  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  test::TempAppDir dir;
  std::string runtimeDir;
  std::vector<std::unique_ptr<QProcess>> procs;
};

TEST_F(StartupTest, IdleKeysInOrderMissingFontOnceSecondInstanceRefused) {
  ASSERT_FALSE(test::fileExists(dir.path("Digit.ttf")));
  QProcess& first = start();
  ASSERT_TRUE(waitForIdleKeys(1)) << first.readAllStandardError().toStdString();

  std::vector<Write> kelvane;
  for (const auto& w : writes())
    if (w.app == "Kelvane") kelvane.push_back(w);
  const std::vector<Write> idle = {{"Kelvane", "CheackPause", "False"},
                                   {"Kelvane", "Play", "OFF"},
                                   {"Kelvane", "Mode", "OFF"},
                                   {"Kelvane", "QP", "1"},
                                   {"Kelvane", "QT", "1"}};
  EXPECT_EQ(kelvane, idle) << "the idle keys, in this order, and nothing else";

  QProcess& second = start();
  ASSERT_TRUE(second.waitForFinished(30000));
  const std::string secondErr = second.readAllStandardError().toStdString();
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_EQ(count(secondErr, "Orbisonic already running"), 1) << secondErr;
  EXPECT_EQ(first.state(), QProcess::Running) << "the running instance is not touched";

  // A crash of the first releases the lock: the next start opens a window.
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
  ASSERT_TRUE(first.waitForFinished(10000));
  const std::string firstErr = first.readAllStandardError().toStdString();
  EXPECT_EQ(count(firstErr, "Missing Font"), 1) << firstErr;
  EXPECT_EQ(count(firstErr, "You must install the Digit font inorder to use the Orbisonic."), 1);
  EXPECT_EQ(count(firstErr, "already running"), 0);

  QProcess& third = start();
  EXPECT_TRUE(waitForIdleKeys(2)) << third.readAllStandardError().toStdString();
  EXPECT_EQ(third.state(), QProcess::Running);
}

TEST_F(StartupTest, WithTheFontNoBoxAppears) {
  const std::string font = test::binDir() + "/Digit.ttf";
  if (!test::fileExists(font)) GTEST_SKIP() << "the build has no Digit.ttf (fonts-dseg)";
  test::writeFile(dir.path("Digit.ttf"), test::readFile(font));
  QProcess& p = start();
  ASSERT_TRUE(waitForIdleKeys(1));
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(count(p.readAllStandardError().toStdString(), "Missing Font"), 0);
}

}  // namespace
}  // namespace orbi
