// sound_bench: what the playback costs and how fast a knob is heard.
//
//  1. CPU of a file run: the engine (this process: CPlayDat with its
//     libpulse thread) and Tempowarp while a file of --seconds (default 12;
//     60 for the full figure) plays at sound speed QT = 1.25, as a
//     percentage of one core over the playing time, per process.
//     CPU of a live run: the same for --seconds of a live run at QT = 1.25
//     (Recorder capturing the default source, Tempowarp reading FRecord.dat),
//     with the Recorder's share. --only-cpu skips part 2.
//  2. Knob-to-ear latency: a file plays at QT = 1; QT is written as 1.25
//     and the sink's monitor is captured; the latency is the time from the
//     write to the arrival of the first captured frame that is no longer
//     the unchanged source (at QT = 1 the chain is bit-exact). --trials
//     runs (default 3).
//
// Needs PULSE_SERVER (scripts/pulse-test-server.sh) and Tempowarp in --bin
// (default: the bin folder beside this program's folder).
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "platform/sound/device.h"
#include "orbisonic/engine/cplaydat.h"
#include "tests/support/sound_util.h"

namespace {

using namespace orbi;
using namespace orbi::sound;
using namespace orbi::soundtest;

class BenchView final : public EngineView {
 public:
  void setProgressLevel(double) override {}
  void setProgressToolTip(const std::string&) override {}
  void showLogoPanel() override {}
  void showBusy(bool) override {}
  void soundDeviceLost(const std::string&) override {}
};

// A file run of a 60 s item at tempo 1.
EngineRun benchRun() {
  EngineRun r;
  r.itemFrames = 44100 * 60;
  r.sampleRate = 44100;
  r.soundSpeedFactor = 1.0;
  return r;
}

// FileName then InitDirectSound, the start waiting on the Qt event loop.
bool startEngine(CPlayDat& engine) {
  QEventLoop loop;
  bool ended = false, started = false;
  engine.FileName(proto::exchangePath(proto::kFileOut), [&](bool ok) {
    ended = true;
    started = ok;
    loop.quit();
  });
  if (!ended) loop.exec();
  return started && engine.InitDirectSound(2, 44100, 16) == 0;
}

// Captures a source (the sink's monitor) into memory, noting when each
// 20 ms unit arrived.
class MonitorCapture final : public EventSink {
 public:
  static constexpr std::uint32_t kUnit = 3528, kUnits = 64;
  bool open() {
    if (openDefaultDevice(&dev_) != DS_OK) return false;
    dataEvent_ = dev_->createEvent();
    dev_->setEventSink(this);
    Format f;
    if (dev_->createCaptureBuffer(f, kUnit * kUnits, "", &buf_) != DS_OK) return false;
    std::vector<NotifyPosition> pos;
    for (std::uint32_t k = 0; k < kUnits; ++k) pos.push_back({(k + 1) * kUnit - 1, dataEvent_});
    return buf_->setNotificationPositions(pos) == DS_OK && buf_->startLooping() == DS_OK;
  }
  void onSoundEvent(std::int32_t) override {
    std::uint32_t r = 0;
    if (buf_->getReadPosition(&r) != DS_OK) return;
    std::uint32_t n = (r + kUnit * kUnits - next_) % (kUnit * kUnits);
    std::vector<unsigned char> tmp(n);
    if (n == 0 || buf_->copyOut(next_, tmp.data(), n) != DS_OK) return;
    bytes.insert(bytes.end(), tmp.begin(), tmp.end());
    next_ = r;
    arrivals.push_back({nowMs(), bytes.size()});
  }
  void onDeviceLost(DsResult) override {}
  int fd() const { return dev_->notifyFd(); }
  void dispatch() { dev_->dispatch(); }
  std::vector<unsigned char> bytes;
  std::vector<std::pair<std::int64_t, std::size_t>> arrivals;  // (ms, bytes so far)

 private:
  std::unique_ptr<Device> dev_;
  std::unique_ptr<CaptureBuffer> buf_;
  std::int32_t dataEvent_ = 0;
  std::uint32_t next_ = 0;
};

// CPU seconds of the running child named `prog` (-1 when none): the
// total from the scheduler's nanosecond counts over all its threads, the
// split into user and system from the 10 ms ticks of /proc/<pid>/stat.
struct Cpu {
  double user = -1, sys = -1, exact = -1;
  double total() const { return exact >= 0 ? exact : user < 0 ? -1 : user + sys; }
};
Cpu cpuChild(const std::string& prog) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    pid_t pid = 0;
    while (children >> pid) {
      const std::string dir = "/proc/" + std::to_string(pid);
      std::ifstream comm(dir + "/comm");
      std::string name;
      comm >> name;
      if (name != prog) continue;
      std::ifstream stat(dir + "/stat");
      std::string line;
      std::getline(stat, line);
      if (line.rfind(')') == std::string::npos || line.substr(line.rfind(')') + 2, 1) == "Z") continue;
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      std::string field;
      double utime = 0, stime = 0;
      for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
      }
      const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
      double ns = 0;
      std::error_code ec;
      for (const auto& t : std::filesystem::directory_iterator(dir + "/task", ec)) {
        std::ifstream sched(t.path() / "schedstat");
        double run = 0;
        if (sched >> run) ns += run;
      }
      return {utime / tick, stime / tick, ns / 1e9};
    }
  }
  return {};
}
double cpuTempowarp() { return cpuChild("Tempowarp").total(); }

Cpu cpuSelfSplit() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6, u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6};
}

void prepareSource(const std::vector<std::int16_t>& stereo, const char* qt) {
  std::vector<std::int16_t> left(stereo.size() / 2), right(stereo.size() / 2);
  for (std::size_t f = 0; f < left.size(); ++f) {
    left[f] = stereo[2 * f];
    right[f] = stereo[2 * f + 1];
  }
  auto put = [](const std::string& p, const std::vector<std::int16_t>& s) {
    const auto b = toBytes(s);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  put(proto::exchangePath(proto::kFileLeft), left);
  put(proto::exchangePath(proto::kFileRight), right);
  std::remove(proto::exchangePath(proto::kFileOut).c_str());
  writeKey(proto::kFs, "44100");
  writeKey(proto::kCh, "2");
  writeKey(proto::kBt, "16");
  writeKey(proto::kStatus, proto::kStatusWav);
  writeKey(proto::kQP, "1");
  writeKey(proto::kQT, qt);
  writeKey(proto::kCheackPause, proto::kFalse);
  writeKey(proto::kPlay, proto::kOff);
  writeKey(proto::kMode, proto::kOff);
  sleepMs(200);
  writeKey(proto::kMode, proto::kOn);
}

void pump(CPlayDat& engine, MonitorCapture* cap, int ms) {
  const auto end = nowMs() + ms;
  while (nowMs() < end) {
    pollfd p[2] = {{engine.SoundEventFd(), POLLIN, 0}, {cap ? cap->fd() : -1, POLLIN, 0}};
    // Sleeps until a notification is due, as an idle window's event loop does.
    ::poll(p, 2, static_cast<int>(std::clamp<std::int64_t>(end - nowMs(), 0, 1000)));
    engine.PumpSoundEvents();
    if (cap) cap->dispatch();
  }
}

void endRun(CPlayDat& engine) {
  engine.StopDatFile();
  writeKey(proto::kPlay, proto::kOff);
  writeKey(proto::kMode, proto::kOff);
  // A Tempowarp that is still in its closing wait would write Mode "OFF"
  // into the next run: wait until it is gone.
  for (int i = 0; i < 400 && cpuTempowarp() >= 0; ++i) sleepMs(10);
}

void prepareLive(const char* qt) {
  std::remove(proto::exchangePath(proto::kFileOut).c_str());
  std::remove(proto::exchangePath(proto::kFileRecord).c_str());
  writeKey(proto::kStatus, proto::kStatusMic);
  writeKey(proto::kQP, "1");
  writeKey(proto::kQT, qt);
  writeKey(proto::kCheackPause, proto::kFalse);
  writeKey(proto::kPlay, proto::kOff);
  writeKey(proto::kMode, proto::kOff);
  sleepMs(100);
  writeKey(proto::kMode, proto::kOn);
}

bool cpuGoalMissed = false;

double percent(double before, double after, double wall) { return before < 0 || after < 0 ? -1 : (after - before) / wall * 100; }

// One run of `seconds` (file: the source's length at QT 1.25; live: that
// long), CPU per process as a percentage of one core, user + system.
bool measureCpu(bool live, int seconds) {
  BenchView view;
  EngineRun run = benchRun();
  if (live) run.source = SourceKind::Live;
  CPlayDat engine(view, run);
  if (live)
    prepareLive("1.25");
  else
    prepareSource(uniqueSignal(static_cast<std::size_t>(44100) * static_cast<std::size_t>(seconds)), "1.25");
  if (!startEngine(engine)) {
    std::fprintf(stderr, "sound_bench: run start failed: %s\n", engine.LastErrorText().c_str());
    return false;
  }
  const Cpu tw0 = cpuChild("Tempowarp"), rec0 = cpuChild("Recorder"), self0 = cpuSelfSplit();
  const auto t0 = nowMs();
  engine.PlayDatFile();
  writeKey(proto::kPlay, proto::kOn);
  pump(engine, nullptr, live ? seconds * 1000 : seconds * 1250);
  const Cpu tw1 = cpuChild("Tempowarp"), rec1 = cpuChild("Recorder"), self1 = cpuSelfSplit();
  const double wall = (nowMs() - t0) / 1000.0;
  endRun(engine);
  for (int i = 0; i < 400 && cpuChild("Recorder").total() >= 0; ++i) sleepMs(10);
  const double eng = percent(self0.total(), self1.total(), wall), engSys = percent(self0.sys, self1.sys, wall);
  const double tw = percent(tw0.total(), tw1.total(), wall), twSys = percent(tw0.sys, tw1.sys, wall);
  const double rec = percent(rec0.total(), rec1.total(), wall), recSys = percent(rec0.sys, rec1.sys, wall);
  const double sum = eng + std::max(0.0, tw) + std::max(0.0, rec);
  std::printf("cpu %s run: %.1f s playing at QT 1.25: engine %.2f %% (sys %.2f), Tempowarp %.2f %% (sys %.2f)", live ? "live" : "file",
              wall, eng, engSys, tw, twSys);
  if (live) std::printf(", Recorder %.2f %% (sys %.2f)", rec, recSys);
  std::printf(", together %.2f %% of one core\n", sum);
  // The workers' goals: under 0.5 % of one core for a file run, 1 % live.
  const double goal = live ? 1.0 : 0.5, workers = std::max(0.0, tw) + std::max(0.0, rec);
  std::printf("cpu %s run: goal (workers under %.1f %%): %s\n", live ? "live" : "file", goal,
              workers < goal ? "met" : "MISSED");
  if (workers >= goal) cpuGoalMissed = true;
  std::printf("cpu %s run: refills %llu, cursor corrections %llu, short reads %llu\n", live ? "live" : "file",
              static_cast<unsigned long long>(engine.RefillStats().refills),
              static_cast<unsigned long long>(engine.RefillStats().corrections),
              static_cast<unsigned long long>(engine.RefillStats().shortReads));
  return true;
}

}  // namespace

constexpr const char* kUsage =
    "usage: sound_bench [--seconds N=12] [--trials N=3] [--only-cpu] [--bin FOLDER]\n"
    "  CPU of the engine, Tempowarp and Recorder during a file and a live run, and the time\n"
    "  from a QT write to the new tempo; needs PULSE_SERVER; exit 1 when a goal is missed\n";

int main(int argc, char** argv) {
  if (orbi::bench::askedForHelp(argc, argv, kUsage)) return 0;
  // The run start waits for FOut.dat on the event loop.
  QCoreApplication qapp(argc, argv);
  int seconds = 12, trials = 3;
  bool onlyCpu = false;
  std::string bin = (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin").string();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--only-cpu")) {
      onlyCpu = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (!std::strcmp(argv[i], "--seconds"))
      seconds = static_cast<int>(orbi::bench::positive(argv[i + 1], "--seconds", kUsage));
    if (!std::strcmp(argv[i], "--trials"))
      trials = static_cast<int>(orbi::bench::positive(argv[i + 1], "--trials", kUsage));
    if (!std::strcmp(argv[i], "--bin")) bin = argv[i + 1];
    ++i;
  }
  if (!std::getenv("PULSE_SERVER")) {
    std::fprintf(stderr, "sound_bench: set PULSE_SERVER (scripts/pulse-test-server.sh start DIR)\n");
    return 2;
  }
  char tmpl[] = "/tmp/orbi-soundbench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 2;
  const std::string dir = tmpl;
  ::setenv(proto::kEnvAppDir, dir.c_str(), 1);
  ::setenv(proto::kEnvSettings, (dir + "/settings.sqlite3").c_str(), 1);
  ::setenv(proto::kEnvExchangeDir, dir.c_str(), 1);
  proto::setAppDirForTesting(dir);
  for (const char* prog : {"Tempowarp", "Recorder"}) {
    if (::symlink((bin + "/" + prog).c_str(), (dir + "/" + prog).c_str()) != 0 ||
        ::access((bin + "/" + prog).c_str(), X_OK) != 0) {
      std::fprintf(stderr, "sound_bench: no %s in %s (use --bin)\n", prog, bin.c_str());
      return 2;
    }
  }
  int rc = 0;
  {
    PrivateSink sink;
    if (!sink.ok()) {
      std::fprintf(stderr, "sound_bench: cannot create a sink on the server\n");
      return 2;
    }
    ::setenv("PULSE_SOURCE", sink.monitor().c_str(), 1);

    // 1. CPU while playing at QT 1.25: a file run, then a live run.
    for (const bool live : {false, true}) {
      if (!measureCpu(live, seconds)) return 1;
    }
    if (onlyCpu) trials = 0;

    // 2. Knob-to-ear latency.
    std::vector<double> latencies;
    for (int t = 0; t < trials; ++t) {
      const auto source = uniqueSignal(44100 * 5);
      MonitorCapture cap;
      if (!cap.open()) {
        std::fprintf(stderr, "sound_bench: cannot capture %s\n", sink.monitor().c_str());
        rc = 1;
        break;
      }
      BenchView view;
      CPlayDat engine(view, benchRun());
      prepareSource(source, "1");
      if (!startEngine(engine)) {
        rc = 1;
        break;
      }
      engine.PlayDatFile();
      writeKey(proto::kPlay, proto::kOn);
      pump(engine, &cap, 1500 + 200 * t);
      const auto tq = nowMs();
      writeKey(proto::kQT, "1.25");
      pump(engine, &cap, 1500);
      endRun(engine);

      const auto got = toSamples(cap.bytes);
      const std::size_t first = firstNonSilentFrame(got);
      if (first == std::string::npos) {
        std::fprintf(stderr, "sound_bench: nothing captured\n");
        rc = 1;
        break;
      }
      std::size_t k = 0;
      while (2 * (first + k) + 1 < got.size() && 2 * k + 1 < source.size() && got[2 * (first + k)] == source[2 * k] &&
             got[2 * (first + k) + 1] == source[2 * k + 1])
        ++k;
      const std::size_t breakByte = (first + k + 1) * 4;
      auto it = std::find_if(cap.arrivals.begin(), cap.arrivals.end(),
                             [&](const auto& a) { return a.second >= breakByte; });
      if (it == cap.arrivals.end()) {
        std::fprintf(stderr, "sound_bench: the tempo change was not heard\n");
        rc = 1;
        break;
      }
      latencies.push_back((it->first - tq) / 1000.0);
      if (latencies.back() < 0)
        std::printf("latency: trial %d: the capture differs from the source %.3f s into the sound, before the change\n",
                    t + 1, k / 44100.0);
      std::printf("latency: trial %d: QT written %.2f s into the run, new tempo heard after %.3f s\n", t + 1,
                  (1500 + 200 * t) / 1000.0, latencies.back());
    }
    if (!latencies.empty()) {
      std::sort(latencies.begin(), latencies.end());
      std::printf("latency: min %.3f s, median %.3f s, max %.3f s (includes ~20 ms of capture granularity)\n",
                  latencies.front(), latencies[latencies.size() / 2], latencies.back());
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc != 0 ? rc : cpuGoalMissed ? 1 : 0;
}
