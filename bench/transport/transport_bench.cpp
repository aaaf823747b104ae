// transport_bench [--runs N] [--bin DIR]: how long the window's own starts
// take, beyond the fixed waits of the worker protocol.
//
//  1. Play-to-sound: a listed WAV file (a 441 Hz tone); from Play to the
//     first loud frame recorded at a private sink's monitor.
//  2. Source-switch: a fake microphone sounding a 661 Hz tone; from the
//     microphone button to the first loud frame of that tone at the sink.
//
// Each is printed raw and minus the fixed waits its sequence went through
// (read from the sequence's trace), with the median and the maximum over
// --runs (default 5), and how much of that the window's own steps took up
// to the playback's start (the rest is the workers' and the sound path's
// latency). Times come from the recording's frame count, so they
// include the sound server's latency. Runs the real window on the
// offscreen platform with the real Tempowarp and Recorder from --bin
// (default: the bin folder beside this program's folder). Needs
// PULSE_SERVER (scripts/pulse-test-server.sh).
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "common/store/settings.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_util.h"

namespace {

using namespace orbi;
using namespace orbi::soundtest;

// The protocol's fixed waits, by the step names of the run sequences.
const std::map<std::string, int> kFixedWaitsMs{{"workers see Mode OFF", 2000},
                                                {"a running Tempowarp sees OFF", 200},
                                                {"keys settle", 100},
                                                {"StopChain settle", 100},
                                                {"workers end", 2000},
                                                {"playback drains", 1000}};

constexpr int kRecorderHeadStartMs = 100;

int fixedWaitsOf(const RunSequence& s) {
  int ms = 0;
  for (const auto& b : s.trace())
    if (auto it = kFixedWaitsMs.find(b.name); it != kFixedWaitsMs.end()) ms += it->second;
  return ms;
}

bool pump(const std::function<bool()>& cond, int ms) { return test::pumpUntil(cond, ms); }

// Live processes whose program is `path`.
int running(const std::string& path) {
  const std::string target = std::filesystem::canonical(path).string();
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    char exe[4096];
    const ssize_t len = ::readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof exe - 1);
    if (len > 0 && std::string(exe, static_cast<std::size_t>(len)) == target) ++n;
  }
  return n;
}

// First frame from `from` on of a loud window at `hz`; npos while none.
std::size_t firstTone(const MonitorRecording& rec, std::size_t from, double hz) {
  for (const auto& w : loudWindows(rec.samples(from), 0, 441))
    if (std::abs(w.hz - hz) <= 0.1 * hz) return from + w.frame;
  return std::string::npos;
}

struct Sample {
  double rawMs;
  int fixedMs;
  double playbackAtMs;  // when the sequence started the playback
};

double playbackAt(const RunSequence& s) {
  for (const auto& b : s.trace())
    if (b.name == "PlayDatFile") return static_cast<double>(b.atMs);
  return 0;
}

void print(const char* what, std::vector<Sample> s) {
  std::vector<double> net, start;
  for (const auto& x : s) {
    net.push_back(x.rawMs - x.fixedMs);
    start.push_back(x.playbackAtMs - x.fixedMs);
  }
  std::sort(start.begin(), start.end());
  std::printf("%s:", what);
  for (std::size_t i = 0; i < s.size(); ++i) std::printf(" %.0f (%.0f)", s[i].rawMs, net[i]);
  std::sort(net.begin(), net.end());
  if (net.empty()) {
    std::printf(" no run succeeded\n");
    return;
  }
  std::printf("\n  fixed waits %d ms; beyond them: median %.0f ms, max %.0f ms (goal < 300)\n", s.front().fixedMs,
              net[net.size() / 2], net.back());
  std::printf("  of which the window's steps up to the playback's start: median %.0f ms, max %.0f ms\n",
              start[start.size() / 2], start.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (orbi::bench::askedForHelp(argc, argv,
                                "usage: transport_bench [--runs N=5] [--bin FOLDER]\n"
                                "  the transport's start times on the sound server PULSE_SERVER names\n"))
    return 0;
  int runs = 5;
  std::string bin = (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--bin")) bin = argv[i + 1];
  }
  if (!pulseConfigured()) {
    std::fprintf(stderr, "PULSE_SERVER is not set (scripts/pulse-test-server.sh)\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  (void)test::qtApp();
  for (auto p : {"Tempowarp", "Recorder"})
    if (::symlink((bin + "/" + p).c_str(), app().path(p).c_str()) != 0) {
      std::fprintf(stderr, "cannot link %s/%s\n", bin.c_str(), p);
      return 2;
    }
  const std::string tempowarp = bin + "/Tempowarp", recorder = bin + "/Recorder";

  PrivateSink sink;
  PrivateMic mic;
  if (!sink.ok() || !mic.ok()) {
    std::fprintf(stderr, "no private sink or microphone on the server\n");
    return 2;
  }
  MonitorRecording rec(sink, app().path("rec.raw"));
  test::writeFile(app().path("mictone.raw"), toBytes(stereoSine(44100 * 600, 661, 8000, 44100)));
  Child micTone(std::vector<std::string>{"pacat", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "-d",
                                         mic.sink(), app().path("mictone.raw")},
                "/dev/null", "/dev/null");

  FrmHeadSound win(SharedSettings::instance());
  win.load();
  win.show();
  win.panelAction(FrmHeadSound::PanelAction::OpenRoom);
  Transport& t = win.transport();
  const std::string tone = app().path("bench_tone.wav");
  writeWav(tone, stereoSine(44100 * 4, 441, 8000, 44100), 44100);
  t.setFileChooser([tone] { return std::vector<std::string>{tone}; });
  auto idle = [&] { return !t.busy(); };
  if (!pump([&] { return rec.frames() > 0; }, 5000)) {
    std::fprintf(stderr, "the sink's monitor records nothing\n");
    return 1;
  }
  auto workersGone = [&] { return running(tempowarp) + running(recorder) == 0; };

  std::vector<Sample> play, live;
  for (int i = 0; i < runs; ++i) {
    t.Open();
    pump(idle, 20000);
    const std::size_t from = rec.frames();
    t.Play();
    std::size_t at = std::string::npos;
    pump([&] { return (at = firstTone(rec, from, 441)) != std::string::npos; }, 15000);
    pump(idle, 15000);
    if (at != std::string::npos) play.push_back({(at - from) * 1000.0 / 44100, fixedWaitsOf(*t.sequence()), playbackAt(*t.sequence())});
    t.Stop();
    pump(idle, 15000);
    pump(workersGone, 5000);
  }
  t.wavOnClick();
  pump(idle, 20000);
  for (int i = 0; i < runs; ++i) {
    const std::size_t from = rec.frames();
    t.micDown();
    t.micUp();
    std::size_t at = std::string::npos;
    pump([&] { return (at = firstTone(rec, from, 661)) != std::string::npos; }, 15000);
    pump(idle, 15000);
    // The engine's start also waits 100 ms between Recorder and Tempowarp.
    if (at != std::string::npos)
      live.push_back({(at - from) * 1000.0 / 44100, fixedWaitsOf(*t.sequence()) + kRecorderHeadStartMs,
                      playbackAt(*t.sequence())});
    t.micOnClick();
    pump(idle, 15000);
    pump(workersGone, 5000);
  }
  std::printf("times in ms, raw (beyond the fixed waits), %d runs each\n", runs);
  print("play-to-sound", play);
  print("source-switch", live);
  win.closeProgram();
  return play.size() == static_cast<std::size_t>(runs) && live.size() == static_cast<std::size_t>(runs) ? 0 : 1;
}
