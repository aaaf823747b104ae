// Scopewin as a real process over a real FOut.dat and store.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "tests/common/store/outside_client.h"
#include "tests/support/process.h"
#include "tests/support/testenv.h"

using namespace orbi;
using namespace std::chrono_literals;
using orbi::test::waitFor;
namespace p = orbi::proto;

namespace {

// Appends `frames` stereo frames: a sine on each channel.
void appendTone(const std::string& path, std::int64_t firstFrame, std::int64_t frames, int rate) {
  std::vector<std::int16_t> buf(static_cast<std::size_t>(2 * frames));
  for (std::int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(firstFrame + i) / rate;
    buf[static_cast<std::size_t>(2 * i)] = static_cast<std::int16_t>(30000 * std::sin(2 * M_PI * 220 * t));
    buf[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::int16_t>(20000 * std::sin(2 * M_PI * 330 * t));
  }
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size() * 2));
}

struct Snapshot {
  long refreshes = 0;
  int x = 0;
  int y = 0;
  long framesShown = 0;
  int visible = 0;
};

// Every refresh Scopewin made so far, in order (one line each).
std::vector<Snapshot> readRefreshes(const std::string& path) {
  std::ifstream in(path + ".txt");
  std::vector<Snapshot> all;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Snapshot s;
    if (fields >> s.refreshes >> s.x >> s.y >> s.framesShown >> s.visible) all.push_back(s);
  }
  return all;
}

std::optional<Snapshot> readSnapshot(const std::string& path) {
  auto all = readRefreshes(path);
  if (all.empty()) return std::nullopt;
  return all.back();
}

std::string scopewin() { return test::binDir() + "/Scopewin"; }

class ScopewinProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    snapshot_ = app_.path("scope.png");
    ::setenv("ORBI_SCOPE_SNAPSHOT", snapshot_.c_str(), 1);
    ASSERT_TRUE(store_.isOpen());
  }
  void TearDown() override { ::unsetenv("ORBI_SCOPE_SNAPSHOT"); }
  void setRun(const char* fs, const char* notify, const char* mode) {
    store_.write(p::kAppKelvane, p::kSecPhonoplex, p::kFs, fs);
    store_.write(p::kAppKelvane, p::kSecPhonoplex, p::kLVocalNotifySize, notify);
    store_.write(p::kAppKelvane, p::kSecPhonoplex, p::kMode, mode);
  }
  void setGeometry(float left, float top, float width) {
    store_.writeFloat(p::kAppZorerOrod, p::kSecMainLeftDown, p::kLeft, left);
    store_.writeFloat(p::kAppZorerOrod, p::kSecMainTopDown, p::kTop, top);
    store_.writeFloat(p::kAppZorerOrod, p::kSecMainTopDown, p::kWidth, width);
  }
  std::string hw() const { return store_.read(p::kAppZorerOrod, p::kSecMainDown, p::kHw, "absent"); }

  test::TempAppDir app_;
  SharedSettings store_{app_.settingsPath()};
  std::string snapshot_;
};

}  // namespace

TEST_F(ScopewinProcess, DrawsAGrowingFileFollowsTheMainWindowAndEndsAtModeOff) {
  setRun("44100", "15876", "ON");
  setGeometry(1500, 3000, 9000);
  test::Process scope(scopewin());

  // hw is published at load, before the output exists.
  ASSERT_TRUE(waitFor([&] { return hw() != "absent" && hw() != "0"; }, 3000)) << hw();
  // An end that must not come: without FOut.dat it waits for ever.
  EXPECT_FALSE(scope.wait(200).has_value()) << "it must wait for FOut.dat";
  EXPECT_FALSE(test::fileExists(snapshot_ + ".txt"));

  // A writer ahead of real time, like Tempowarp.
  const std::string out = app_.path("FOut.dat");
  std::atomic<bool> stop{false};
  appendTone(out, 0, 44100, 44100);
  std::thread writer([&] {
    std::int64_t written = 44100;
    while (!stop && written < 44100 * 20) {
      appendTone(out, written, 4410, 44100);
      written += 4410;
      std::this_thread::sleep_for(50ms);  // the writer's pace: 100 ms of sound every 50 ms
    }
  });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& t;
    ~Join() {
      stop = true;
      t.join();
    }
  } join{stop, writer};

  // After the one-second wait it draws, placed at Left + 5, Top + 22 twips.
  ASSERT_TRUE(waitFor([&] { return readSnapshot(snapshot_).has_value(); }, 4000));
  ASSERT_TRUE(waitFor([&] { return readSnapshot(snapshot_)->refreshes >= 3; }, 2000));
  auto s = *readSnapshot(snapshot_);
  EXPECT_EQ(s.x, 100);
  EXPECT_EQ(s.y, 201);
  EXPECT_EQ(s.visible, 1);
  EXPECT_EQ(s.framesShown, s.refreshes * 2205);

  QImage img(QString::fromStdString(snapshot_));
  ASSERT_FALSE(img.isNull());
  ASSERT_EQ(img.size(), QSize(293, 57));
  int green = 0, red = 0, greenBelow = 0, redAbove = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y) & 0xFFFFFF;
      if (c == 0x00FF00) (y <= 28 ? green : greenBelow)++;
      if (c == 0xFF0000) (y >= 30 ? red : redAbove)++;
    }
  }
  EXPECT_GT(green, 200);
  EXPECT_GT(red, 200);
  EXPECT_EQ(greenBelow, 0);
  EXPECT_EQ(redAbove, 0);
  EXPECT_EQ(img.pixel(150, 28) & 0xFFFFFF, 0x80FFFFu) << "separator across the middle";

  // The main window moves: the strip follows within one refresh.
  const long before = readSnapshot(snapshot_)->refreshes;
  setGeometry(3000, 4500, 9000);
  ASSERT_TRUE(waitFor([&] { auto n = readSnapshot(snapshot_); return n && n->x == 200 && n->y == 301; }, 1000));
  // A refresh already under way may still show the old place; the next one moves.
  long firstMoved = -1;
  for (const auto& r : readRefreshes(snapshot_)) {
    if (r.x == 200 && r.y == 301) {
      firstMoved = r.refreshes;
      break;
    }
  }
  EXPECT_GT(firstMoved, before);
  EXPECT_LE(firstMoved, before + 2);

  // Stop: it ends at its next refresh and withdraws its window id.
  store_.write(p::kAppKelvane, p::kSecPhonoplex, p::kMode, "OFF");
  const auto rc = scope.wait(1000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(hw(), "0");
}

TEST_F(ScopewinProcess, EndsAtTheEndOfTheDataAtRealTimePace) {
  // Half a second at 22050 Hz: 11 full slices of 1000 frames and 25 more.
  setRun("22050", "7936", "ON");
  // Malformed geometry reads as unset; with all three unset the strip hides.
  store_.write(p::kAppZorerOrod, p::kSecMainLeftDown, p::kLeft, "12,5");
  appendTone(app_.path("FOut.dat"), 0, 11025, 22050);

  const auto started = std::chrono::steady_clock::now();
  test::Process scope(scopewin());
  const auto rc = scope.wait(6000);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(hw(), "0");
  // One second of waiting, then 12 refreshes of 45.35 ms.
  EXPECT_GE(elapsed, 1500ms);
  const auto s = readSnapshot(snapshot_);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->refreshes, 12);
  EXPECT_EQ(s->framesShown, 11025);
  EXPECT_EQ(s->visible, 0);
}

TEST_F(ScopewinProcess, ModeNotOnEndsAtTheFirstRefresh) {
  setRun("44100", "15876", "on");  // only the exact text "ON" runs
  setGeometry(1500, 3000, 9000);
  appendTone(app_.path("FOut.dat"), 0, 44100, 44100);
  test::Process scope(scopewin());
  const auto rc = scope.wait(4000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(hw(), "0");
  EXPECT_FALSE(test::fileExists(snapshot_ + ".txt"));
}

TEST_F(ScopewinProcess, TerminatedWhileWaitingStillWithdrawsItsId) {
  setRun("44100", "15876", "ON");
  test::Process scope(scopewin());
  ASSERT_TRUE(waitFor([&] { return hw() != "absent" && hw() != "0"; }, 3000));
  // An end that must not come: without FOut.dat it would wait for ever.
  EXPECT_FALSE(scope.wait(100).has_value());
  scope.terminate();
  const auto rc = scope.wait(2000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(hw(), "0");
}

// FOut.dat deleted or replaced by a new run's file while the view runs: the
// open descriptor would go on reading the old data; the view ends instead.
TEST(ScopewinOutputGone, DeletedOrReplacedOutputEndsTheView) {
  struct Case {
    const char* name;
    bool replace;
  };
  for (const Case c : {Case{"deleted", false}, Case{"replaced", true}}) {
    SCOPED_TRACE(c.name);
    test::TempAppDir app;
    SharedSettings store(app.settingsPath());
    ASSERT_TRUE(store.isOpen());
    store.write(p::kAppKelvane, p::kSecPhonoplex, p::kFs, "22050");
    store.write(p::kAppKelvane, p::kSecPhonoplex, p::kLVocalNotifySize, "7936");
    store.write(p::kAppKelvane, p::kSecPhonoplex, p::kMode, "ON");
    const std::string snapshot = app.path("scope.png");
    ::setenv("ORBI_SCOPE_SNAPSHOT", snapshot.c_str(), 1);

    // Ten seconds of silence: the view would run that long on the old file.
    const std::string out = app.path("FOut.dat");
    const std::vector<unsigned char> tenSeconds(22050 * 10 * 4, 0);
    test::writeFile(out, tenSeconds);
    test::Process scope(test::binDir() + "/Scopewin");
    ASSERT_TRUE(scope.started());
    const auto refreshes = [&] {
      std::ifstream log(snapshot + ".txt");
      return static_cast<long>(std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n'));
    };
    ASSERT_TRUE(test::waitFor([&] { return refreshes() >= 2; }, 4000));

    ASSERT_EQ(std::remove(out.c_str()), 0);
    if (c.replace) test::writeFile(out, tenSeconds);
    const long before = refreshes();
    const auto rc = scope.wait(1000);
    ::unsetenv("ORBI_SCOPE_SNAPSHOT");
    ASSERT_TRUE(rc.has_value()) << "still running on the " << c.name << " file";
    EXPECT_EQ(*rc, 0);
    EXPECT_LE(refreshes(), before + 1) << "at most the refresh under way";
    EXPECT_EQ(store.read(p::kAppZorerOrod, p::kSecMainDown, p::kHw, "absent"), "0");
  }
}

// Mode = "OFF" written by another SQLite client ends the view at its next
// refresh, long before the end of its data.
TEST(ScopewinOutsideWriter, ModeOffFromAnotherClientEndsTheViewBeforeItsData) {
  test::TempAppDir app;
  SharedSettings store(app.settingsPath());
  ASSERT_TRUE(store.isOpen());
  store.write(p::kAppKelvane, p::kSecPhonoplex, p::kFs, "22050");
  store.write(p::kAppKelvane, p::kSecPhonoplex, p::kLVocalNotifySize, "7936");
  store.write(p::kAppKelvane, p::kSecPhonoplex, p::kMode, "ON");
  const std::string snapshot = app.path("scope.png");
  ::setenv("ORBI_SCOPE_SNAPSHOT", snapshot.c_str(), 1);
  test::writeFile(app.path("FOut.dat"), std::vector<unsigned char>(22050 * 20 * 4, 0));  // 20 s
  test::Process scope(test::binDir() + "/Scopewin");
  ASSERT_TRUE(scope.started());
  ASSERT_TRUE(test::waitFor([&] { return test::fileExists(snapshot + ".txt"); }, 4000));

  const auto took = test::secondsToEndAfterOutsideWrite(app.settingsPath(), p::kAppKelvane, p::kSecPhonoplex,
                                                        p::kMode, p::kOff, [&] { return !scope.running(); }, 3000);
  ::unsetenv("ORBI_SCOPE_SNAPSHOT");
  ASSERT_TRUE(took.has_value()) << "Mode = OFF went unheard";
  EXPECT_LT(*took, 1.0);
  EXPECT_EQ(scope.wait(0), 0);
  EXPECT_EQ(store.read(p::kAppZorerOrod, p::kSecMainDown, p::kHw, "absent"), "0");
}
