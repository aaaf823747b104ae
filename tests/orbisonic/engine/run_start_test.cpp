// Starting a run waits for Tempowarp's output on the event loop: the real
// main window keeps answering its timers and repainting, and shows the busy
// pointer, while a slow worker takes its time to create FOut.dat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/store/settings.h"
#include "common/store/keys.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/scope_launch.h"
#include "orbisonic/engine/worker_reaper.h"
#include "orbisonic/window/frm_head_sound.h"
#include "tests/orbisonic/engine/fake_view.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_util.h"

namespace orbi {
namespace {

using namespace orbi::soundtest;

// Counts the paint events of a window and its children.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget& window) : window_(window) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && o->isWidgetType()) {
      auto* w = static_cast<QWidget*>(o);
      if (w == &window_ || window_.isAncestorOf(w)) ++paints;
    }
    return false;
  }
  int paints = 0;

 private:
  QWidget& window_;
};

bool busyPointerShown() {
  const QCursor* c = QApplication::overrideCursor();
  return c && c->shape() == Qt::WaitCursor;
}

TEST(RunStart, TheWindowKeepsAnsweringWhileTheOutputIsLate) {
  (void)test::qtApp();
  (void)app();
  std::remove(app().path("FOut.dat").c_str());
  // Tempowarp creates its output only after 2 s.
  writeWorkerScript("Tempowarp", "sleep 2; : > \"$ORBISONIC_EXCHANGE_DIR/FOut.dat\"");

  FrmHeadSound win(SharedSettings::instance());
  win.load();
  win.show();
  PaintCounter paints(win);
  QApplication::instance()->installEventFilter(&paints);

  QElapsedTimer clock;
  clock.start();
  bool ended = false, started = false;
  qint64 endedAt = -1, lastTick = 0, longestGap = 0;
  int ticks = 0, busyTicks = 0, paintsAtEnd = 0;
  QTimer tick;
  tick.setInterval(20);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (ended) return;
    ++ticks;
    longestGap = std::max(longestGap, clock.elapsed() - lastTick);
    lastTick = clock.elapsed();
    if (busyPointerShown()) ++busyTicks;
    win.update();
  });
  tick.start();

  CPlayDat engine(win, fileRun());
  QEventLoop loop;
  engine.FileName(app().path("FOut.dat"), [&](bool ok) {
    ended = true;
    started = ok;
    endedAt = clock.elapsed();
    paintsAtEnd = paints.paints;
    loop.quit();
  });
  EXPECT_LT(clock.elapsed(), 200) << "FileName returns at once";
  EXPECT_FALSE(ended);
  EXPECT_TRUE(busyPointerShown());
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();

  std::printf("start ended after %lld ms: %d ticks (longest gap %lld ms), %d paints, busy pointer in %d ticks\n",
              static_cast<long long>(endedAt), ticks, static_cast<long long>(longestGap), paintsAtEnd, busyTicks);
  ASSERT_TRUE(ended) << "the run start did not end";
  EXPECT_TRUE(started) << engine.LastErrorText();
  EXPECT_GE(endedAt, 1900) << "the start ended before the output existed";
  // A window blocked in the wait would miss every tick and paint for 2 s.
  // A full repaint of the skin costs up to ~250 ms in a sanitizer build,
  // hence the loose counts.
  EXPECT_GE(ticks, 5);
  EXPECT_LT(longestGap, 1000);
  EXPECT_GE(paintsAtEnd, 5);
  EXPECT_EQ(busyTicks, ticks) << "the busy pointer shows all through the wait";
  EXPECT_FALSE(busyPointerShown()) << "the busy pointer stays after the start";
  engine.StopDatFile();
  QApplication::instance()->removeEventFilter(&paints);
}

// A run starts the waveform strip as it starts Tempowarp, unless ScopeStrip
// is "0". The stand-in Scopewin leaves a mark of its start.
TEST(RunStart, StartsTheWaveformStripUnlessTurnedOff) {
  (void)test::qtApp();
  (void)app();
  const std::string mark = app().path("scope-started");
  writeWorkerScript("Tempowarp", ": > \"$ORBISONIC_EXCHANGE_DIR/FOut.dat\"");
  writeWorkerScript("Scopewin", ": > \"$ORBISONIC_APP_DIR/scope-started\"");
  FakeView view;
  struct Case {
    const char* setting;  // nullptr: the key absent
    bool started;
  };
  for (const Case c : {Case{nullptr, true}, Case{"0", false}, Case{"1", true}}) {
    std::remove(mark.c_str());
    std::remove(app().path("FOut.dat").c_str());
    auto& s = SharedSettings::instance();
    if (c.setting)
      s.write(keys::ScopeStrip, c.setting);
    EXPECT_EQ(scopeStripWanted(), c.started) << (c.setting ? c.setting : "absent");
    CPlayDat engine(view, fileRun());
    QEventLoop loop;
    bool ok = false;
    engine.FileName(app().path("FOut.dat"), [&](bool started) {
      ok = started;
      loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(ok) << engine.LastErrorText();
    // The stand-in ends at once; give it the time to run when it was started.
    QElapsedTimer waited;
    waited.start();
    while (!test::fileExists(mark) && waited.elapsed() < (c.started ? 5000 : 500))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(test::fileExists(mark), c.started) << "ScopeStrip " << (c.setting ? c.setting : "absent");
    engine.StopDatFile();
  }
  std::remove(app().path("Scopewin").c_str());
}

// A worker that ends by itself is reaped within the reap interval, with no
// launcher asking: no zombie waits for the next run. Later questions still
// get the answer.
TEST(WorkerReaper, AFinishedWorkerIsReapedAtOnce) {
  (void)test::qtApp();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(0);
  workers::watch(pid);
  const auto zombie = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    return std::getline(stat, line) && line.find(") Z ") != std::string::npos;
  };
  const auto gone = [pid] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); };
  EXPECT_TRUE(test::pumpUntil([&] { return gone(); }, 1000)) << (zombie() ? "still a zombie" : "still there");
  EXPECT_TRUE(workers::ended(pid));
}

}  // namespace
}  // namespace orbi
