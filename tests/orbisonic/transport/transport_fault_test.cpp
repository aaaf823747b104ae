// Runs that end by a fault, through the real window and workers: a worker
// that cannot write (a file size limit stands in for a full disk) and the
// sound server killed mid-run. Each stops the run with a box, leaves no
// worker and no zombie, and Play works again afterwards.
#include <sqlite3.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "tests/orbisonic/transport/transport_fixture.h"
#include "tests/support/silent_server.h"

namespace orbi {
namespace {

// Children of this process that have ended but are not reaped.
int zombies() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold spaces, so after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && state == 'Z' && ppid == ::getpid())
      ++n;
  }
  return n;
}

// These cases test the window, the workers and the store, not the sound
// server (the server-loss case runs a PulseAudio of its own): the second
// pass of the sound tests on PipeWire would only repeat them.
#define ORBI_ONCE_PER_SUITE()                                                                       \
  do {                                                                                            \
    if (const char* server = std::getenv("ORBI_SOUND_SERVER"); server && std::string(server) == "pipewire") \
      GTEST_SKIP() << "covered by the PulseAudio pass";                                           \
  } while (0)

// Wakes the event loop every 20 ms: the conditions waited for here (a
// process gone, a key in the store) come with no event of their own.
struct Ticker {
  Ticker() { timer.start(20); }
  QTimer timer;
};

std::string boxTexts(const test::CapturingReporter& boxes) {
  std::string seen;
  for (const auto& r : boxes.reports) seen += r.title + ": " + r.text + "\n";
  return seen;
}

TEST_F(TransportTest, AWorkerThatCannotWriteStopsTheRunWithABox) {
  ORBI_REQUIRE_PULSE();
  ORBI_ONCE_PER_SUITE();
  Ticker ticker;
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  // A file size limit on Tempowarp alone stands in for a full disk:
  // FOut.dat reaches 400 KB within about 2.3 s.
  const std::string tempowarp = app().path("Tempowarp");
  std::remove(tempowarp.c_str());
  test::writeFile(tempowarp, [] {
    const std::string script = "#!/bin/sh\nulimit -f 800\nexec '" + test::binDir() + "/Tempowarp'\n";
    return std::vector<unsigned char>(script.begin(), script.end());
  }());
  ASSERT_EQ(::chmod(tempowarp.c_str(), 0755), 0);
  // The store's journal starts small, so Tempowarp's own store writes stay
  // under the limit.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(app().settingsPath().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  SharedSettings::instance().write(keys::WorkerError, "Tempowarp: left from before");
  openFiles({wav("full.wav", 4, 441)});
  test::CapturingReporter boxes;
  play();
  ASSERT_TRUE(settle());
  EXPECT_EQ(key("WorkerError"), "") << "a new run starts without the last one's failure";

  ASSERT_TRUE(test::pumpUntil([&] { return !boxes.reports.empty(); }, 8000)) << "no box";
  const std::string seen = boxTexts(boxes);
  EXPECT_NE(seen.find("Tempowarp: Cannot write the output file"), std::string::npos) << seen;
  EXPECT_NE(seen.find("File too large"), std::string::npos) << seen;
  EXPECT_TRUE(settle());
  EXPECT_EQ(t->playTag(), "STOP");
  EXPECT_FALSE(t->intendedPlaying());
  EXPECT_EQ(key("Mode"), "OFF");
  EXPECT_TRUE(test::pumpUntil([] { return running("Tempowarp") == 0 && zombies() == 0; }, 1000))
      << running("Tempowarp") << " running, " << zombies() << " zombies";
  test::pumpUntil([] { return false; }, 600);
  EXPECT_EQ(boxes.reports.size(), 1u) << boxTexts(boxes);
}

TEST_F(TransportTest, TheSoundServerGoneStopsTheRunAndPlayWorksOnceItIsBack) {
  ORBI_REQUIRE_PULSE();
  ORBI_ONCE_PER_SUITE();
  Ticker ticker;
  // A server of this test's own, killed and started again on its socket.
  const std::string dir = app().dir() + "/server";
  const std::string script = std::string(ORBI_SOURCE_DIR) + "/scripts/pulse-test-server.sh";
  auto server = [&](const char* verb) {
    return std::system((script + " " + verb + " " + dir + " >/dev/null 2>&1").c_str()) == 0;
  };
  ASSERT_TRUE(server("start"));
  test::ServerAddress address("unix:" + dir + "/native");
  openFiles({wav("gone.wav", 6, 441)});
  play();
  ASSERT_TRUE(settle());
  ASSERT_EQ(t->playTag(), "PLAY");

  test::CapturingReporter boxes;
  ASSERT_TRUE(server("stop"));
  ASSERT_TRUE(test::pumpUntil([&] { return !boxes.reports.empty(); }, 3000)) << "no box";
  EXPECT_NE(boxTexts(boxes).find("The sound server went away"), std::string::npos) << boxTexts(boxes);
  EXPECT_TRUE(settle());
  EXPECT_EQ(t->playTag(), "STOP");
  EXPECT_FALSE(t->intendedPlaying());
  EXPECT_EQ(key("Mode"), "OFF");
  EXPECT_TRUE(test::pumpUntil([] { return running("Tempowarp") == 0 && zombies() == 0; }, 4000));

  ASSERT_TRUE(server("start"));
  play();
  const bool again = settle();
  EXPECT_TRUE(again) << boxTexts(boxes);
  EXPECT_EQ(t->playTag(), "PLAY");
  if (again) {
    const std::int64_t fed = t->engine()->TotalBytesFed();
    EXPECT_TRUE(test::pumpUntil([&] { return t->engine()->TotalBytesFed() > fed + 44100; }, 3000))
        << "nothing streams to the server that is back";
  }
  win->closeProgram();
  win.reset();
  server("stop");
}

// Another client holds the store's write lock across a Stop: the window
// shows the stop at once, the workers end by signal after the usual margin,
// and the stop's keys land once the lock is gone.
TEST_F(TransportTest, AStopWhileTheStoreIsLockedLandsOnceTheLockIsGone) {
  ORBI_REQUIRE_PULSE();
  ORBI_ONCE_PER_SUITE();
  Ticker ticker;
  openFiles({wav("locked.wav", 10, 441)});
  play();
  ASSERT_TRUE(settle());
  ASSERT_EQ(key("Mode"), "ON");

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(app().settingsPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    test::CapturingReporter boxes;  // "Cannot save Play ... database is locked"
    hover("ImgStopW");
    click("ImgStopMv");
    // The window goes on meanwhile: only the first write waits for the lock.
    QElapsedTimer clock;
    clock.start();
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    ASSERT_TRUE(test::pumpUntil([&] { return !t->busy(); }, 8000));
    EXPECT_EQ(t->playTag(), "STOP");
    EXPECT_FALSE(t->intendedPlaying());
    // The margin (2 s) and the SIGTERM: no worker, though the store still
    // says ON.
    EXPECT_TRUE(test::pumpUntil([] { return running("Tempowarp") == 0; }, 4000));
    EXPECT_EQ(key("Mode"), "ON") << "the lock is still held";
    const qint64 held = clock.elapsed();
    EXPECT_GT(ticks, static_cast<int>(held / 50) - 60) << "the window froze: " << ticks << " ticks in " << held << " ms";
  }
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_TRUE(test::pumpUntil([] { return key("Mode") == "OFF" && key("Play") == "OFF"; }, 3000))
      << "Mode " << key("Mode") << ", Play " << key("Play");
  EXPECT_EQ(running("Tempowarp"), 0);
}

// The store deleted while the window runs: every program finds the new file
// at the path, and Play works there.
TEST_F(TransportTest, TheStoreDeletedMidSessionIsMadeAgainAndPlayWorks) {
  ORBI_REQUIRE_PULSE();
  ORBI_ONCE_PER_SUITE();
  Ticker ticker;
  openFiles({wav("deleted.wav", 3, 441)});
  SharedSettings::instance().write("Kelvane", "FaultTest", "Carried", "yes");
  ASSERT_EQ(std::remove(app().settingsPath().c_str()), 0);
  play();
  ASSERT_TRUE(settle());
  EXPECT_EQ(t->playTag(), "PLAY");
  EXPECT_EQ(running("Tempowarp"), 1);
  // What the window had written is carried over into the new file.
  SharedSettings fresh(app().settingsPath());
  EXPECT_EQ(fresh.read(keys::Mode, ""), "ON");
  EXPECT_EQ(fresh.read("Kelvane", "FaultTest", "Carried", ""), "yes");
  EXPECT_TRUE(test::pumpUntil([&] { return sizeOf("FOut.dat") > 44100; }, 3000)) << "Tempowarp writes nothing";
}

}  // namespace
}  // namespace orbi
