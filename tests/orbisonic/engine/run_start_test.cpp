// Starting a run waits for Tempowarp's output on the event loop: the real
// main window keeps answering its timers and repainting, and shows the busy
// pointer, while a slow worker takes its time to create FOut.dat.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "common/store/settings.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/window/frm_head_sound.h"
#include "tests/orbisonic/engine/fake_view.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_util.h"

namespace orbi {
namespace {

using namespace orbi::soundtest;

class PaintCounter final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

bool busyPointerShown() {
  const QCursor* c = QApplication::overrideCursor();
  return c && c->shape() == Qt::WaitCursor;
}

TEST(RunStart, TheWindowKeepsAnsweringWhileTheOutputIsLate) {
  (void)test::qtApp();
  (void)app();
  std::remove(app().path("FOut.dat").c_str());
  // Tempowarp creates its output only after 1.5 s.
  writeWorkerScript("Tempowarp", "sleep 1.5; : > \"$ORBISONIC_APP_DIR/FOut.dat\"");

  FrmHeadSound win(SharedSettings::instance());
  win.load();
  win.show();
  PaintCounter paints;
  win.installEventFilter(&paints);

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
  EXPECT_GE(endedAt, 1400) << "the start ended before the output existed";
  // A window blocked in the wait would miss every tick for 1.5 s.
  EXPECT_GE(ticks, endedAt / 20 / 3);
  EXPECT_LT(longestGap, 500);
  EXPECT_GE(paintsAtEnd, 10);
  EXPECT_GE(busyTicks, ticks / 2);
  EXPECT_FALSE(busyPointerShown()) << "the busy pointer stays after the start";
  engine.StopDatFile();
}

}  // namespace
}  // namespace orbi
