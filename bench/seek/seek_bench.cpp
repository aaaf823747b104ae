// seek_bench [--runs N] [--seconds S] [--bin DIR]: how soon a seek is heard,
// and what an A-B loop costs.
//
//  1. Seek-to-sound: a 30 s file, 441 Hz for its first half and 882 Hz for
//     its second; seeks alternate between 20 s and 5 s, each timed from the
//     call to the first 10 ms window of the target's tone recorded at a
//     private sink's monitor (so the sound server's and the recording's
//     latency are in it). The same with mpv (its JSON IPC "seek") on the
//     same file when mpv is installed, for scale.
//  2. CPU: Tempowarp's and the window process's CPU over --seconds
//     (default 8) of a plain run and of a run looping 1.5 s.
//
// Goal: median and maximum seek-to-sound under 300 ms; the looping run's
// CPU the same as the plain run's within noise. Exits 1 when a seek was not
// heard or the latency goal is missed. The real window runs offscreen with
// the real Tempowarp from --bin (default: bin beside this program's folder).
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/store/settings.h"
#include "orbisonic/transport/play_place.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_util.h"

namespace {

using namespace orbi;
using namespace orbi::soundtest;

bool pump(const std::function<bool()>& cond, int ms) { return test::pumpUntil(cond, ms); }

// First frame from `from` on of a loud 10 ms window at `hz`; npos while none.
std::size_t firstTone(const MonitorRecording& rec, std::size_t from, double hz) {
  for (const auto& w : loudWindows(rec.samples(from), 0, 441))
    if (std::abs(w.hz - hz) <= 0.1 * hz) return from + w.frame;
  return std::string::npos;
}

using Clock = std::chrono::steady_clock;
constexpr double kNotHeard = -1;
double secondsNow() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Runs the window's events (when there is a window) and polls cond every
// 10 ms, sampling `each` every millisecond meanwhile; false after ms.
bool spin(const std::function<bool()>& cond, int ms, const std::function<void()>& each = {}) {
  const double end = secondsNow() + ms / 1000.0;
  for (int i = 0; secondsNow() < end; ++i) {
    QCoreApplication::processEvents();
    if (each) each();
    if (i % 10 == 0 && cond()) return true;
    sleepMs(1);
  }
  return cond();
}

// The recording's frame for a moment of the clock: frames arrive in
// pieces, so the least delayed sample of (frames - rate * time) over
// 300 ms places the clock on the recording.
struct RecordingClock {
  double offset = -1e18;
  void calibrate(const MonitorRecording& rec) {
    offset = -1e18;
    spin([] { return false; }, 300,
         [&] { offset = std::max(offset, static_cast<double>(rec.frames()) - 44100.0 * secondsNow()); });
  }
  double frameAt(double t) const { return 44100.0 * t + offset; }
};

// Times one seek: `seek` is called, then the first frame of `hz` after the
// call's place on the recording is waited for.
double timeSeek(MonitorRecording& rec, const std::function<void()>& seek, double hz) {
  RecordingClock clock;
  clock.calibrate(rec);
  const double called = clock.frameAt(secondsNow());
  const auto from = static_cast<std::size_t>(std::max(0.0, called));
  seek();
  std::size_t at = std::string::npos;
  spin([&] { return (at = firstTone(rec, from, hz)) != std::string::npos; }, 5000);
  // The first window may start a little before the call's estimated place.
  return at == std::string::npos ? kNotHeard : std::max(0.0, (static_cast<double>(at) - called) * 1000.0 / 44100);
}

// The seconds of CPU a child process named `prog` has used (-1: none).
double cpuOfChild(const std::string& prog) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    pid_t pid = 0;
    while (children >> pid) {
      const std::string dir = "/proc/" + std::to_string(pid);
      std::ifstream comm(dir + "/comm");
      std::string name;
      if (!(comm >> name) || name != prog) continue;
      double ns = 0;
      std::error_code ec;
      for (const auto& t : std::filesystem::directory_iterator(dir + "/task", ec)) {
        std::ifstream sched(t.path() / "schedstat");
        double run = 0;
        if (sched >> run) ns += run;
      }
      return ns / 1e9;
    }
  }
  return -1;
}

double cpuSelf() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void summary(const char* what, std::vector<double> ms, bool goal) {
  std::printf("%s:", what);
  for (double m : ms) std::printf(" %.0f", m);
  std::sort(ms.begin(), ms.end());
  if (ms.empty() || ms.front() == kNotHeard) {
    std::printf("  (a seek was not heard)\n");
    return;
  }
  std::printf("\n  median %.0f ms, max %.0f ms%s\n", ms[ms.size() / 2], ms.back(), goal ? " (goal < 300)" : "");
}

// mpv's JSON IPC: one command line.
bool mpvCommand(const std::string& socketPath, const std::string& json) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::write(fd, (json + "\n").data(), json.size() + 1) == static_cast<ssize_t>(json.size() + 1);
  ::close(fd);
  return ok;
}

std::vector<double> mpvSeeks(MonitorRecording& rec, const std::string& file, int runs) {
  std::vector<double> times;
  const std::string sock = app().path("mpv.sock");
  Child mpv(std::vector<std::string>{"mpv", "--no-video", "--no-config", "--really-quiet", "--keep-open=yes",
                                     "--input-ipc-server=" + sock, file},
            "/dev/null", app().path("mpv.err"));
  const std::size_t from = rec.frames();
  if (!spin([&] { return firstTone(rec, from, 441) != std::string::npos; }, 10000)) {
    const auto err = test::readFile(app().path("mpv.err"));
    std::fprintf(stderr, "mpv was not heard: %s\n", std::string(err.begin(), err.end()).c_str());
    return times;
  }
  for (int i = 0; i < runs; ++i) {
    times.push_back(timeSeek(rec, [&] { mpvCommand(sock, R"({"command":["seek",20,"absolute"]})"); }, 882));
    sleepMs(300);
    times.push_back(timeSeek(rec, [&] { mpvCommand(sock, R"({"command":["seek",5,"absolute"]})"); }, 441));
    sleepMs(300);
  }
  mpvCommand(sock, R"({"command":["quit"]})");
  return times;
}

// Tempowarp's and this process's CPU seconds over a plain stretch, then the
// same time looping 1.5 s (speed 1).
struct CpuFigures {
  std::pair<double, double> plain, looping;
};
CpuFigures measureCpu(PlayPlace& place, double seconds) {
  const auto measure = [&] {
    const double tw0 = cpuOfChild("Tempowarp"), self0 = cpuSelf();
    pump([] { return false; }, static_cast<int>(seconds * 1000));
    return std::pair{cpuOfChild("Tempowarp") - tw0, cpuSelf() - self0};
  };
  CpuFigures f;
  place.seekTo(0);
  pump([] { return false; }, 500);
  f.plain = measure();
  place.setLoop(2.0, 3.5);
  pump([] { return false; }, 500);
  f.looping = measure();
  return f;
}

}  // namespace

struct Args {
  int runs = 5;
  double seconds = 8;
  std::string bin = (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin").string();
  bool help = false;
};
Args parseArgs(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) a.help = true;
    if (i + 1 >= argc) break;
    if (!std::strcmp(argv[i], "--runs")) a.runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--seconds")) a.seconds = std::max(1.0, std::atof(argv[++i]));
    else if (!std::strcmp(argv[i], "--bin")) a.bin = argv[++i];
  }
  return a;
}

int main(int argc, char** argv) {
  const Args args = parseArgs(argc, argv);
  if (args.help) {
    std::printf("usage: seek_bench [--runs N] [--seconds S] [--bin DIR]: seek-to-sound and a loop's CPU (needs PULSE_SERVER)\n");
    return 0;
  }
  const int runs = args.runs;
  const double seconds = args.seconds;
  const std::string& bin = args.bin;
  if (!pulseConfigured()) {
    std::fprintf(stderr, "PULSE_SERVER is not set (scripts/pulse-test-server.sh)\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A box would wait for a click no one gives.
  ::setenv("ORBISONIC_BOXES", "stderr", 0);
  (void)test::qtApp();
  if (::symlink((bin + "/Tempowarp").c_str(), app().path("Tempowarp").c_str()) != 0) {
    std::fprintf(stderr, "cannot link %s/Tempowarp\n", bin.c_str());
    return 2;
  }
  PrivateSink sink;
  if (!sink.ok()) {
    std::fprintf(stderr, "no private sink on the server\n");
    return 2;
  }
  MonitorRecording rec(sink, app().path("rec.raw"));
  const std::string file = app().path("seek_bench.wav");
  std::vector<std::int16_t> sound = stereoSine(44100 * 15, 441, 8000, 44100);
  const auto high = stereoSine(44100 * 15, 882, 8000, 44100);
  sound.insert(sound.end(), high.begin(), high.end());
  writeWav(file, sound, 44100);

  FrmHeadSound win(SharedSettings::instance());
  win.load();
  win.show();
  Transport& t = win.transport();
  t.setFileChooser([file] { return std::vector<std::string>{file}; });
  auto idle = [&] { return !t.busy(); };
  if (!pump([&] { return rec.frames() > 0; }, 5000)) {
    std::fprintf(stderr, "the sink's monitor records nothing\n");
    return 1;
  }
  t.Open();
  pump(idle, 20000);
  std::size_t from = rec.frames();
  t.Play();
  if (!pump([&] { return firstTone(rec, from, 441) != std::string::npos; }, 15000)) {
    std::fprintf(stderr, "the run was not heard\n");
    return 1;
  }
  PlayPlace& place = t.place();
  std::vector<double> ours;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(timeSeek(rec, [&] { place.seekTo(20); }, 882));
    spin([] { return false; }, 300);
    ours.push_back(timeSeek(rec, [&] { place.seekTo(5); }, 441));
    spin([] { return false; }, 300);
  }

  const CpuFigures cpu = measureCpu(place, seconds);
  place.clearLoop();
  t.Stop();
  pump(idle, 15000);

  std::vector<double> theirs;
  const bool haveMpv = std::system("command -v mpv >/dev/null 2>&1") == 0;
  if (haveMpv) theirs = mpvSeeks(rec, file, runs);

  std::printf("seek-to-sound in ms (recorded at the sink), %d seeks each\n", 2 * runs);
  summary("Orbisonic", ours, true);
  if (haveMpv) summary("mpv", theirs, false);
  else std::printf("mpv: not installed (apt-get install mpv)\n");
  std::printf("CPU over %.0f s (%% of one core): Tempowarp plain %.2f, looping %.2f; window process plain %.2f, "
              "looping %.2f\n",
              seconds, cpu.plain.first / seconds * 100, cpu.looping.first / seconds * 100,
              cpu.plain.second / seconds * 100, cpu.looping.second / seconds * 100);
  win.closeProgram();
  std::sort(ours.begin(), ours.end());
  const bool heard = !ours.empty() && ours.front() != kNotHeard;
  const bool goal = heard && ours.back() < 300;
  std::printf("goal: every seek heard within 300 ms: %s\n", goal ? "met" : "MISSED");
  return goal ? 0 : 1;
}
