// transport_bench [--runs N] [--bin DIR] [--minutes M]: how long the
// transport's transitions take, heard at a private sink, medians of N runs
// (default 5):
//
//  play-to-sound   Play on a listed WAV (a 441 Hz tone) to its first loud
//                  frame at the sink                                 < 0.5 s
//  item-to-item    the silence between the end of one item (441 Hz) and
//                  the start of the next (882 Hz), the list moving on
//                  by itself: 10 ms windows under the loudness line  < 0.5 s
//  mic-to-sound    the microphone button to the first frame of a fake
//                  microphone's 661 Hz tone at the sink               < 1 s
//  cd-next         Next during a CD run (a .cue image through the CD
//                  line) to the first frame of the next track's tone  < 1 s
//  flac-vs-wav     Play on an M-minute 48 kHz 24-bit FLAC minus Play on
//                  an M-minute 16-bit WAV (default 5), both to sound  < 0.5 s
//
// Times come from the recording's frame count, so they include the sound
// server's latency. Runs the real window on the offscreen platform with
// the real Tempowarp and Recorder from --bin (default: the bin folder
// beside this program's folder). Needs PULSE_SERVER
// (scripts/pulse-test-server.sh or scripts/pipewire-test-server.sh).
// Exits 1 when a goal is missed or a run heard nothing, 2 on a set-up
// failure.
#include <sndfile.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "common/store/settings.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "tests/common/media/audio_fixture.h"
#include "tests/support/cd_image.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_util.h"

namespace {

using namespace orbi;
using namespace orbi::soundtest;

constexpr double kFrameMs = 1000.0 / 44100;
constexpr std::size_t kWindow = 441;  // 10 ms of loudness
const char* const kUsage =
    "usage: transport_bench [--runs N] [--bin DIR] [--minutes M]\n"
    "  Play-to-sound, item-to-item silence, microphone-to-sound, CD Next and a long\n"
    "  FLAC's Play-to-sound against a WAV's, medians of N runs (default 5) at a\n"
    "  private sink; M-minute files for the last (default 5). Needs PULSE_SERVER.\n";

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

// A 10 ms window counts zero crossings: its pitch comes in steps of 50 Hz.
bool near(double hz, double want) { return std::abs(hz - want) <= std::max(0.08 * want, 55.0); }

// First frame from `from` on of three loud windows in a row at `hz` (a
// click in another tone is not its start); npos while none.
std::size_t firstTone(const MonitorRecording& rec, std::size_t from, double hz) {
  const auto w = loudWindows(rec.samples(from), 0, kWindow);
  for (std::size_t i = 0; i + 2 < w.size(); ++i) {
    bool run = true;
    for (std::size_t k = 0; k < 3 && run; ++k)
      run = near(w[i + k].hz, hz) && w[i + k].frame == w[i].frame + k * kWindow;
    if (run) return from + w[i].frame;
  }
  return std::string::npos;
}

// Frames of the last quiet stretch in [from, to) after the tone at `hz`
// was heard (partly filled windows at either side belong to the sound);
// npos when there is none.
std::size_t silenceBefore(const MonitorRecording& rec, std::size_t from, std::size_t to, double hz) {
  std::size_t gap = std::string::npos;
  bool heard = false;
  const auto w = loudWindows(rec.samples(from), 0, kWindow);
  for (std::size_t i = 0; i + 1 < w.size() && from + w[i + 1].frame <= to; ++i) {
    heard = heard || near(w[i].hz, hz);
    if (heard && w[i + 1].frame > w[i].frame + kWindow) gap = w[i + 1].frame - w[i].frame - kWindow;
  }
  return gap;
}

struct Measure {
  const char* name;
  double goalMs;
  std::vector<double> ms;
};

// Prints a line per measure and the goal lines; false when one is missed.
bool report(const std::vector<Measure>& all, int runs) {
  bool met = true;
  std::printf("times in ms, %d runs each\n", runs);
  for (const Measure& m : all) {
    std::vector<double> s = m.ms;
    std::printf("%-14s", m.name);
    for (double v : s) std::printf(" %6.0f", v);
    std::sort(s.begin(), s.end());
    const bool whole = static_cast<int>(s.size()) == runs;
    const double median = s.empty() ? 0 : s[s.size() / 2];
    const bool ok = whole && median < m.goalMs;
    met = met && ok;
    if (s.empty())
      std::printf("  no run heard anything");
    else
      std::printf("  median %.0f, max %.0f", median, s.back());
    std::printf("  goal < %.0f: %s\n", m.goalMs, ok ? "met" : whole ? "MISSED" : "MISSED (runs failed)");
  }
  return met;
}

class Bench {
 public:
  Bench(Transport& t, MonitorRecording& rec, std::vector<std::string> workers)
      : t_(t), rec_(rec), workers_(std::move(workers)) {}

  void settle() {
    pump([&] { return !t_.busy(); }, 30000);
    pump([&] {
      int n = 0;
      for (const auto& w : workers_) n += running(w);
      return n == 0;
    }, 5000);
  }
  // From the action to the first loud frame of `hz`; < 0 when nothing came.
  double toSound(const std::function<void()>& action, double hz) {
    const std::size_t from = rec_.frames();
    action();
    std::size_t at = std::string::npos;
    pump([&] { return (at = firstTone(rec_, from, hz)) != std::string::npos; }, 20000);
    return at == std::string::npos ? -1 : (at - from) * kFrameMs;
  }
  // Plays item `first` (441 Hz) and waits for the next (882 Hz): the
  // silence between them.
  double itemToItem(int first) {
    const std::size_t from = rec_.frames();
    t_.playItem(first);
    std::size_t next = std::string::npos;
    pump([&] { return (next = firstTone(rec_, from, 882)) != std::string::npos; }, 20000);
    if (next == std::string::npos) return -1;
    const std::size_t gap = silenceBefore(rec_, from, next, 441);
    return gap == std::string::npos ? -1 : static_cast<double>(gap) * kFrameMs;
  }

 private:
  Transport& t_;
  MonitorRecording& rec_;
  std::vector<std::string> workers_;
};

void add(Measure& m, double v) {
  if (v >= 0) m.ms.push_back(v);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Options {
  int runs = 5;
  double minutes = 5;
  std::string bin;
};

// 0: go on; else the exit status.
int parse(int argc, char** argv, Options& o) {
  o.bin = (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin").string();
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (!std::strcmp(argv[i], "--runs") && hasValue) {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--bin") && hasValue) {
      o.bin = argv[++i];
    } else if (!std::strcmp(argv[i], "--minutes") && hasValue) {
      o.minutes = std::max(0.1, std::atof(argv[++i]));
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  return 0;
}

// The list: a short tone, two items that follow each other, and the long
// WAV and FLAC. Empty when they cannot be written.
std::vector<std::string> writeFiles(double minutes) {
  std::vector<std::string> files;
  auto wav = [&](const char* name, double seconds, double hz) {
    files.push_back(app().path(name));
    writeWav(files.back(), stereoSine(static_cast<std::size_t>(44100 * seconds), hz, 8000, 44100), 44100);
  };
  wav("tone.wav", 3, 441);
  wav("first.wav", 1.5, 441);
  wav("second.wav", 1.5, 882);
  files.push_back(app().path("long.wav"));
  files.push_back(app().path("long.flac"));
  if (!test::audio::writeTone(files[3], SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, minutes * 60, 441, -12) ||
      !test::audio::writeTone(files[4], SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, minutes * 60, 441, -12))
    return {};
  return files;
}

struct Results {
  Measure play{"play-to-sound", 500, {}}, item{"item-to-item", 500, {}}, live{"mic-to-sound", 1000, {}},
      cd{"cd-next", 1000, {}}, flac{"flac-vs-wav", 500, {}};
  std::vector<double> wavLong, flacLong;
};

void measureFiles(Bench& b, Transport& t, int runs, Results& r) {
  auto stop = [&] {
    t.Stop();
    b.settle();
  };
  for (int i = 0; i < runs; ++i) {
    add(r.play, b.toSound([&] { t.playItem(1); }, 441));
    stop();
    add(r.item, b.itemToItem(2));
    stop();
    const double w = b.toSound([&] { t.playItem(4); }, 441);
    stop();
    const double f = b.toSound([&] { t.playItem(5); }, 441);
    stop();
    if (w >= 0 && f >= 0) {
      r.wavLong.push_back(w);
      r.flacLong.push_back(f);
      r.flac.ms.push_back(f - w);
    }
  }
}

void measureMic(Bench& b, Transport& t, int runs, Results& r) {
  t.wavOnClick();
  b.settle();
  for (int i = 0; i < runs; ++i) {
    add(r.live, b.toSound([&] {
      t.micDown();
      t.micUp();
    }, 661));
    pump([&] { return !t.busy(); }, 15000);
    t.micOnClick();
    b.settle();
  }
}

// A disc whose tracks sound apart: Next from each to the next.
void measureCd(Bench& b, Transport& t, int runs, Results& r) {
  std::vector<test::CdImageTrack> tracks;
  std::vector<double> hz;
  for (int i = 0; i <= runs; ++i) {
    hz.push_back(400 * std::pow(1.5, i));
    tracks.push_back({12.0, hz.back()});
  }
  ::setenv("ORBISONIC_CD_DEVICE", test::writeCdImage(app().path(""), "disc", tracks).c_str(), 1);
  t.cdDown();
  t.cdUp();
  b.settle();
  if (b.toSound([&] { t.Play(); }, hz[0]) < 0) return;
  pump([&] { return !t.busy(); }, 15000);
  for (int i = 1; i <= runs; ++i) {
    add(r.cd, b.toSound([&] { t.Next(); }, hz[static_cast<std::size_t>(i)]));
    pump([&] { return !t.busy(); }, 15000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int rc = parse(argc, argv, o)) return rc < 0 ? 0 : rc;
  if (!pulseConfigured()) {
    std::fprintf(stderr, "PULSE_SERVER is not set (scripts/pulse-test-server.sh)\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  (void)test::qtApp();
  for (auto p : {"Tempowarp", "Recorder"})
    if (::symlink((o.bin + "/" + p).c_str(), app().path(p).c_str()) != 0) {
      std::fprintf(stderr, "cannot link %s/%s\n", o.bin.c_str(), p);
      return 2;
    }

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
  const std::vector<std::string> files = writeFiles(o.minutes);
  if (files.empty()) {
    std::fprintf(stderr, "cannot write the long files\n");
    return 2;
  }

  FrmHeadSound win(SharedSettings::instance());
  win.load();
  win.show();
  win.panelAction(FrmHeadSound::PanelAction::OpenRoom);
  Transport& t = win.transport();
  t.setFileChooser([files] { return files; });
  if (!pump([&] { return rec.frames() > 0; }, 5000)) {
    std::fprintf(stderr, "the sink's monitor records nothing\n");
    return 1;
  }
  Bench b(t, rec, {o.bin + "/Tempowarp", o.bin + "/Recorder"});
  t.Open();
  b.settle();
  if (win.playList().count() != static_cast<int>(files.size())) {
    std::fprintf(stderr, "the list holds %d items, not %zu\n", win.playList().count(), files.size());
    return 2;
  }

  Results r;
  measureFiles(b, t, o.runs, r);
  measureMic(b, t, o.runs, r);
  measureCd(b, t, o.runs, r);
  const bool met = report({r.play, r.item, r.live, r.cd, r.flac}, o.runs);
  std::printf("(%.1f-minute files: WAV play-to-sound median %.0f, FLAC %.0f)\n", o.minutes, median(r.wavLong),
              median(r.flacLong));
  win.closeProgram();
  return met ? 0 : 1;
}
