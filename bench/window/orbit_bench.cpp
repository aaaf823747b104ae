// orbit_bench [seconds [case [rounds]]]: the main window with a moving ball, for
// each case the CPU share of one core this process used (user + system,
// getrusage) over the given wall time (default 4 s per case, 3 rounds of every
// case, then min/median/max), and the ticks and
// repaints seen; a case name prefix ("circle", "halfcircle", "floor") runs
// those only. The floor cases measure the still window, alone and with an
// empty 25 ms timer, and the Circle ball moving with the window's updates
// off (the ticks and moves without painting). Run under Xvfb for the real
// X11 paint and flush path:
//   xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb build/benchbin/orbit_bench
// ORBIT_BENCH_WIDGETS=1 also lists the paints per widget; ORBIT_BENCH_MITSHM=1
// leaves X11 shared-memory painting on (the application turns it off).
// The goal line compares circle_25ms with floor_empty_timer_25ms of the same
// run: at most 1.5 times its CPU, and the fastest interval under 10 % of a
// core; exit status 1 when missed.
// `orbit_bench --shots DIR` instead saves what the X server shows (ImageMagick's
// import -window root) of the still window and of the ball and meters set to a
// fixed series of places, for comparing the look before and after a change.
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include <optional>

#include "bench/bench_args.h"
#include "common/store/settings.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/startup.h"
#include "tests/support/testenv.h"

namespace {

struct Cpu {
  double user, system;
};
Cpu cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6, u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6};
}

// Counts paint events of every widget of the window and the ball's moves:
// the ball's widget is hidden (the window draws the ball) and gets no move
// events, so its place is read as each movement tick starts; a move made
// by a frame is counted at the next tick.
class PaintCounter : public QObject {
 public:
  QWidget* ball = nullptr;
  QObject* tick = nullptr;
  QPoint lastBall;
  long paints = 0;
  long moves = 0;
  std::map<QString, long> byName;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      ++paints;
      ++byName[o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName()];
    }
    if (o == tick && e->type() == QEvent::Timer && ball->pos() != lastBall) {
      ++moves;
      lastBall = ball->pos();
    }
    return false;
  }
};

void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The measured part of a case, in a frame of its own so that a profiler can
// take only it: valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='*measureFor*'.
[[gnu::noinline]] void measureFor(int ms) { runFor(ms); }

struct Case {
  const char* name;
  int track;      // CmbTrack index in "2 Dim"
  int speedKnob;  // SlidSpeed position; -1 leaves it
  int emptyTimerMs = 0;  // >0: a timer with nothing to do at this interval
  bool painted = true;   // false: the window's updates are off, the ball only moves
};

// The screenshots: the still window, then the ball and meters through a
// fixed series, each frame drawn by the window's own frame path.
int takeShots(orbi::FrmHeadSound& win, const QString& dir) {
  win.movement().chooseTrack(0);
  runFor(500);
  auto shot = [&](const QString& name) {
    runFor(150);
    const QString cmd = QStringLiteral("import -window root '%1/%2.png'").arg(dir, name);
    return std::system(cmd.toLocal8Bit().constData()) == 0;
  };
  if (!shot(QStringLiteral("idle"))) return 1;
  const orbi::RoomGeometry room = win.roomGeometry();
  win.setBallVisible(true);
  for (int i = 0; i < 8; ++i) {
    // Across the room and a little beyond its edges.
    const double x = room.left - 20 + (room.width + 10) * i / 7.0, y = room.top - 25 + (room.height + 30) * ((i * 3) % 8) / 7.0;
    win.moveBall(x, y);
    win.setMeterLevel(orbi::Meter::Left, 12.5 * i);
    win.setMeterLevel(orbi::Meter::Right, 100 - 12.5 * i);
    win.setMeterLevel(orbi::Meter::Volume, 30 + 5 * i);
    if (!shot(QStringLiteral("ball%1").arg(i))) return 1;
  }
  return 0;
}

// One measured run of a case; the CPU share of one core, percent.
double runCase(orbi::FrmHeadSound& win, PaintCounter& counter, const Case& c, double seconds) {
  if (c.speedKnob >= 0) win.findChild<orbi::Knob*>(QStringLiteral("SlidSpeed"))->setPosition(c.speedKnob);
  win.movement().chooseTrack(c.track);
  QTimer empty;
  empty.setTimerType(Qt::PreciseTimer);
  QObject::connect(&empty, &QTimer::timeout, [] {});
  if (c.emptyTimerMs > 0) empty.start(c.emptyTimerMs);
  win.setUpdatesEnabled(c.painted);
  // A few ticks first so the track has set its interval.
  runFor(300);

  counter.moves = 0;
  counter.byName.clear();
  counter.paints = 0;
  const long frames0 = win.framesPainted();
  const Cpu cpu0 = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  measureFor(static_cast<int>(seconds * 1000));
  const double elapsed = wall.elapsed() / 1000.0;
  const Cpu cpu1 = cpuSeconds();
  const double user = cpu1.user - cpu0.user;
  const double system = cpu1.system - cpu0.system;
  std::printf("%-26s cpu %6.2f %% of a core (user %.2f, system %.2f)  ball moves/s %6.1f  frames/s %6.1f  "
              "widget paints/s %7.1f\n",
              c.name, 100.0 * (user + system) / elapsed, 100.0 * user / elapsed, 100.0 * system / elapsed,
              counter.moves / elapsed, (win.framesPainted() - frames0) / elapsed, counter.paints / elapsed);
  if (std::getenv("ORBIT_BENCH_WIDGETS"))
    for (const auto& [name, n] : counter.byName) std::printf("    %-24s %8.1f paints/s\n", qPrintable(name), n / elapsed);
  counter.byName.clear();
  std::fflush(stdout);
  win.setUpdatesEnabled(true);
  return 100.0 * (user + system) / elapsed;
}

}  // namespace

constexpr const char* kUsage =
    "usage: orbit_bench [seconds=4 [case [rounds=3]]] | --shots DIR\n"
    "  the main window's CPU while the ball orbits (needs an X server); cases: circle_25ms,\n"
    "  halfcircle_fastest_1ms, floor_idle, floor_empty_timer_25ms, floor_moves_unpainted_25ms\n"
    "  (a prefix runs the cases it begins); exit 1 when a goal (circle at most 1.5x the empty\n"
    "  25 ms timer, fastest interval under 10 % of one core) is missed\n";

int main(int argc, char** argv) {
  if (orbi::bench::askedForHelp(argc, argv, kUsage)) return 0;
  // The application's own X11 setting (orbisonic/window/startup.h).
  std::optional<orbi::StreamedX11Paint> streamed;
  if (!std::getenv("ORBIT_BENCH_MITSHM")) streamed.emplace();
  QApplication app(argc, argv);
  streamed.reset();
  const bool shots = argc > 2 && QByteArray(argv[1]) == "--shots";
  const double seconds = shots ? 4.0 : orbi::bench::positiveArg(argc, argv, 1, 4.0, "seconds", kUsage);
  orbi::test::TempAppDir dir;
  orbi::SharedSettings store(dir.settingsPath());
  orbi::FrmHeadSound win(store);
  win.load();
  win.show();

  PaintCounter counter;
  for (QWidget* w : win.findChildren<QWidget*>()) w->installEventFilter(&counter);
  win.installEventFilter(&counter);
  counter.ball = win.findChild<QWidget*>(QStringLiteral("FramBall"));
  counter.lastBall = counter.ball->pos();
  counter.tick = &win.movement().TimerTracks();
  counter.tick->installEventFilter(&counter);

  // Let the first exposure and paint finish before measuring.
  runFor(1000);
  if (shots) return takeShots(win, QString::fromLocal8Bit(argv[2]));

  // The floor cases: the window standing still (Center), alone and with an
  // empty timer at the Circle beat (what any 25 ms tick costs here), and
  // Circle unpainted.
  const Case cases[] = {{"circle_25ms", 1, -1},
                        {"halfcircle_fastest_1ms", 2, 1000},
                        {"floor_idle", 0, -1},
                        {"floor_empty_timer_25ms", 0, -1, 25},
                        {"floor_moves_unpainted_25ms", 1, -1, 0, false}};
  const int reps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::printf("platform %s, %.1f s per case, %d rounds\n", qPrintable(QGuiApplication::platformName()), seconds, reps);
  const char* only = argc > 2 ? argv[2] : nullptr;
  std::map<std::string, std::vector<double>> shares;
  // Rounds of every case, so a change in the machine's load touches all alike.
  for (int round = 0; round < reps; ++round)
    for (const Case& c : cases) {
      if (only && !QByteArray(c.name).startsWith(only)) continue;
      shares[c.name].push_back(runCase(win, counter, c, seconds));
    }
  win.movement().chooseTrack(0);
  std::printf("\n%-26s %8s %8s %8s  (%% of a core)\n", "case", "min", "median", "max");
  for (auto& [name, v] : shares) {
    std::sort(v.begin(), v.end());
    std::printf("%-26s %8.2f %8.2f %8.2f\n", name.c_str(), v.front(), v[v.size() / 2], v.back());
  }
  const auto median = [&](const char* name) { return shares.count(name) ? shares[name][shares[name].size() / 2] : -1.0; };
  const double circle = median("circle_25ms"), floor = median("floor_empty_timer_25ms"),
               fastest = median("halfcircle_fastest_1ms");
  if (circle < 0 || floor <= 0 || fastest < 0) return 0;
  const bool met = circle <= 1.5 * floor && fastest < 10.0;
  std::printf("goal: circle_25ms %.2fx the empty 25 ms timer (at most 1.5x), fastest interval %.2f %% of a core "
              "(under 10 %%): %s\n", circle / floor, fastest, met ? "PASS" : "FAIL");
  return met ? 0 : 1;
}
