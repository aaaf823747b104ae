// Recorder as a program: a signal fed into a private fake microphone must
// arrive in FRecord.dat sample for sample, in whole 17640-byte units; and
// the workers end with the program that started them.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "tests/common/store/outside_client.h"
#include "tests/support/process.h"
#include "tests/support/sound_util.h"
#include "tests/support/testenv.h"

namespace orbi {
namespace {

using namespace orbi::soundtest;

constexpr std::size_t kUnit = 17640;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RecorderRun : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)app();
    std::remove(app().path("FRecord.dat").c_str());
  }
  std::string recorder() const { return test::binDir() + "/Recorder"; }
  std::size_t recordedBytes() const { return test::readFile(app().path("FRecord.dat")).size(); }
  // The Recorder opens or creates FRecord.dat at its start, before it looks
  // for Play.
  bool waitUntilSetUp() const {
    return test::waitFor([] { return test::fileExists(app().path("FRecord.dat")); }, 5000);
  }
};

TEST_F(RecorderRun, CapturesTheSourceBitForBitInWholeUnits) {
  ORBI_REQUIRE_PULSE();
  PrivateMic mic;
  ASSERT_TRUE(mic.ok());
  const auto signal = uniqueSignal(44100 * 3 / 2);  // 1.5 s
  const std::string feed = app().path("feed.raw");
  test::writeFile(feed, toBytes(signal));

  writeKey(proto::kMode, proto::kOn);
  writeKey(proto::kPlay, proto::kOff);
  Child rec({recorder()}, "", app().path("rec.err"));
  ASSERT_TRUE(waitUntilSetUp()) << slurp(app().path("rec.err"));
  // Waiting for a byte that must never come: 300 ms is three capture units.
  EXPECT_FALSE(test::waitFor([&] { return recordedBytes() > 0; }, 300)) << "nothing may be captured before Play is ON";
  writeKey(proto::kPlay, proto::kOn);
  // Its first unit (silence) shows the capture is running before the signal starts.
  ASSERT_TRUE(test::waitFor([&] { return recordedBytes() > 0; }, 5000)) << slurp(app().path("rec.err"));
  {
    // A second of buffer in the server: a feeder slowed by a busy machine
    // must not leave a gap of silence in the signal.
    Child pacat({"pacat", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=1000", "-d",
                 mic.sink(), feed});
    ASSERT_EQ(pacat.wait(10000), 0);
  }
  // Until the whole signal and two units of the silence after it are on disk.
  const std::size_t wantFrames = signal.size() / 2 + 2 * kUnit / 4;
  EXPECT_TRUE(test::waitFor(
      [&] {
        const auto got = toSamples(test::readFile(app().path("FRecord.dat")));
        const std::size_t first = firstNonSilentFrame(got);
        return first != std::string::npos && got.size() / 2 >= first + wantFrames;
      },
      5000, 20))
      << recordedBytes() << " bytes";
  writeKey(proto::kMode, proto::kOff);
  EXPECT_EQ(rec.wait(2000), 0) << slurp(app().path("rec.err"));

  const auto bytes = test::readFile(app().path("FRecord.dat"));
  EXPECT_EQ(bytes.size() % kUnit, 0u) << bytes.size();
  const auto got = toSamples(bytes);
  const std::size_t first = firstNonSilentFrame(got);
  ASSERT_NE(first, std::string::npos) << "only silence was captured";
  EXPECT_EQ(compareFrames(got, first, signal), "");
  // Nothing but silence after the signal.
  for (std::size_t f = first + signal.size() / 2; 2 * f + 1 < got.size(); ++f)
    ASSERT_TRUE(got[2 * f] == 0 && got[2 * f + 1] == 0) << "frame " << f << " after the end";
}

TEST_F(RecorderRun, ModeOffBeforePlayEndsAtTheFirstNotificationWithoutWriting) {
  ORBI_REQUIRE_PULSE();
  PrivateMic mic;
  ASSERT_TRUE(mic.ok());
  writeKey(proto::kMode, proto::kOff);
  writeKey(proto::kPlay, proto::kOff);
  Child rec({recorder()});
  ASSERT_TRUE(waitUntilSetUp());
  // An end that must not come: 300 ms is thirty looks at Play.
  EXPECT_FALSE(rec.wait(300).has_value()) << "it waits for Play whatever Mode says";
  writeKey(proto::kPlay, proto::kOn);
  EXPECT_EQ(rec.wait(2000), 0);
  EXPECT_EQ(recordedBytes(), 0u);
}

// A file that cannot grow (a full disk, here a file size limit of two
// units) ends the Recorder with the reason; so does anything but a file
// under its name (a FIFO would have held it for ever).
TEST_F(RecorderRun, AFileThatCannotBeWrittenEndsTheRecorderWithAReason) {
  ORBI_REQUIRE_PULSE();
  PrivateMic mic;
  ASSERT_TRUE(mic.ok());
  struct Case {
    bool fifo;
    int rc;
    const char* says;
  };
  for (const Case& c : {Case{false, 2, "cannot write FRecord.dat (File too large)"},
                        Case{true, 1, "FRecord.dat: not a regular file"}}) {
    SCOPED_TRACE(c.says);
    std::remove(app().path("FRecord.dat").c_str());
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(app().path("FRecord.dat").c_str(), 0600), 0);
    }
    writeKey(proto::kWorkerError, "");
    // A short journal: the Recorder's own store write stays under its limit.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(app().settingsPath().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    writeKey(proto::kMode, proto::kOn);
    writeKey(proto::kPlay, proto::kOn);
    Child rec(c.fifo ? std::vector<std::string>{recorder()}
                     : std::vector<std::string>{"prlimit", "--fsize=" + std::to_string(2 * kUnit + 100), recorder()},
              "", app().path("rec.err"));
    EXPECT_EQ(rec.wait(3000), c.rc);
    EXPECT_NE(slurp(app().path("rec.err")).find(c.says), std::string::npos) << slurp(app().path("rec.err"));
    if (!c.fifo) {
      // The window is told, and the run ends for every worker.
      EXPECT_EQ(SharedSettings::instance().read(keys::WorkerError, ""),
                "Recorder: Cannot write the capture file FRecord.dat: File too large");
      EXPECT_EQ(SharedSettings::instance().read(keys::Mode, ""), "OFF");
    }
    writeKey(proto::kMode, proto::kOff);
  }
  std::remove(app().path("FRecord.dat").c_str());
}

// Mode = "OFF" written by another SQLite client (not through our store
// class) ends a capturing Recorder at its next notification.
TEST_F(RecorderRun, ModeOffFromAnotherClientEndsTheCapture) {
  ORBI_REQUIRE_PULSE();
  PrivateMic mic;
  ASSERT_TRUE(mic.ok());
  writeKey(proto::kMode, proto::kOn);
  writeKey(proto::kPlay, proto::kOn);
  Child rec({recorder()}, "", app().path("rec.err"));
  ASSERT_TRUE(test::waitFor([&] { return test::readFile(app().path("FRecord.dat")).size() >= kUnit; }, 5000))
      << slurp(app().path("rec.err"));
  const auto took = test::secondsToEndAfterOutsideWrite(app().settingsPath(), proto::kAppKelvane, proto::kSecPhonoplex,
                                                        proto::kMode, proto::kOff, [&] { return !rec.running(); }, 3000);
  ASSERT_TRUE(took.has_value()) << "Mode = OFF went unheard";
  EXPECT_LT(*took, 1.0);
  EXPECT_EQ(rec.wait(0), 0) << slurp(app().path("rec.err"));
}

// A window killed outright (no close routine, as kill -9 leaves it) takes
// its workers with it: a capturing Recorder and a live Tempowarp end within
// a second instead of recording on.
TEST_F(RecorderRun, WorkersEndWithTheProgramThatStartedThem) {
  ORBI_REQUIRE_PULSE();
  PrivateMic mic;
  ASSERT_TRUE(mic.ok());
  writeKey(proto::kStatus, proto::kStatusMic);
  writeKey(proto::kMode, proto::kOn);
  writeKey(proto::kPlay, proto::kOn);
  const std::string pidFile = app().path("pids");
  test::Process parent(std::vector<std::string>{"sh", "-c", "\"$1\" & echo $!; \"$2\" & echo $!; wait", "sh",
                                                recorder(), test::binDir() + "/Tempowarp"},
                       pidFile, app().path("rec.err"));
  std::vector<pid_t> workers;
  ASSERT_TRUE(test::waitFor(
      [&] {
        std::istringstream in(slurp(pidFile));
        workers.clear();
        for (pid_t pid = 0; in >> pid;) workers.push_back(pid);
        return workers.size() == 2 && recordedBytes() >= kUnit && test::fileExists(app().path("FOut.dat"));
      },
      5000))
      << slurp(app().path("rec.err"));
  parent.signal(SIGKILL);
  ASSERT_TRUE(parent.wait(2000).has_value());
  // Handed to another reaper, an ended worker may linger as a zombie.
  const auto alive = [](pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
  };
  for (pid_t pid : workers) {
    EXPECT_TRUE(test::waitFor([&] { return !alive(pid); }, 1000)) << "worker " << pid << " outlived its parent";
    if (alive(pid)) ::kill(pid, SIGKILL);
  }
  writeKey(proto::kMode, proto::kOff);
}

}  // namespace
}  // namespace orbi
