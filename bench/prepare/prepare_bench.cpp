// Preparing the channel files from a 5-minute 48 kHz 24-bit stereo FLAC and
// a 5-minute 320 kbit/s MP3, beside sox doing the same conversion
// (`sox in -r 44100 -b 16 out.wav`): wall time and peak RSS, median of the
// runs. Each preparation runs in a child of its own so its peak is its own.
//
//   build/benchbin/prepare_bench [minutes=5] [runs=3]
//
// Goals: at least as fast as sox on each file; the RSS growth of the
// preparation (peak minus the child's size before it) under 20 MB.
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "common/media/prepare.h"

namespace {

// Seconds on the steady clock. Its epoch is arbitrary, so only differences between two calls are
// used.
double nowS() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Scans /proc/self/status for the line that starts with `field` and returns the number after it;
// atol skips the padding. It returns 0 when no line matches. Called in the child, it reads the
// child's own figures.
long statusKb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return 0;
}

// A tone sweeping slowly, so codecs have something to code.
bool makeFile(const std::string& path, int format, int rate, double seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  // Only for MPEG output, and set before the first frame is written.
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
    int mode = SF_BITRATE_MODE_CONSTANT;
    double level = 0.0;  // the highest bitrate: 320 kbit/s
    sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  const auto frames = static_cast<sf_count_t>(seconds * rate);
  std::vector<float> block(2 * 8192);
  double phase = 0;
  // Writes in blocks of 8192 frames, with a shorter last block: 5 minutes at 48000 Hz is
  // 14,400,000 frames, so 1757 full blocks and 6656 frames left over.
  for (sf_count_t at = 0; at < frames; at += 8192) {
    const sf_count_t n = std::min<sf_count_t>(8192, frames - at);
    for (sf_count_t i = 0; i < n; ++i) {
      // The pitch sweeps between 220 and 880 Hz. Accumulating `phase` keeps the wave continuous as
      // the pitch moves, and the right channel runs at 1.5 times the left's phase.
      const double hz = 220 + 660 * (0.5 + 0.5 * std::sin(double(at + i) / rate * 0.3));
      phase += 2 * M_PI * hz / rate;
      block[2 * i] = static_cast<float>(0.3 * std::sin(phase));
      block[2 * i + 1] = static_cast<float>(0.3 * std::sin(phase * 1.5));
    }
    sf_writef_float(f, block.data(), n);
  }
  return sf_close(f) == 0;
}

struct Run {
  double seconds = 0;
  long peakKb = 0;
  long growthKb = 0;  // the preparation only (ours)
};

// Ours, in a child: plan and write the channel files into dir.
Run ours(const std::string& in, const std::string& dir) {
  // The pipe carries the child's single result line back. The parent closes its write end, so if
  // the child dies without writing, read returns 0 instead of blocking.
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ORBISONIC_APP_DIR", dir.c_str(), 1);
    const long before = statusKb("VmRSS:");
    const double t0 = nowS();
    orbi::PrepareControl control;
    const orbi::ChannelFilesOutcome o = orbi::WriteChannelFiles(in, orbi::PlanSource(in), control);
    const double t = nowS() - t0;
    // VmHWM is the child's peak RSS. Subtracting the RSS from just before the call leaves only
    // what the preparation added.
    const long growth = statusKb("VmHWM:") - before;
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%d %.6f %ld\n", o.ok ? 1 : 0, t, growth);
    // _exit skips flushing the stdio buffers inherited from the parent, which would otherwise
    // print the parent's pending output a second time.
    if (::write(pipeFd[1], line, static_cast<std::size_t>(n)) != n) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  char buf[128] = {};
  // A single read is enough for one line under 128 bytes. The zeroed buffer, read to one byte
  // short of its size, stays terminated for sscanf.
  const ssize_t got = ::read(pipeFd[0], buf, sizeof buf - 1);
  ::close(pipeFd[0]);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Run r;
  int ok = 0;
  // Nothing read, a malformed line or a reported failure each end the program with status 1.
  if (got <= 0 || std::sscanf(buf, "%d %lf %ld", &ok, &r.seconds, &r.growthKb) != 3 || !ok) {
    std::fprintf(stderr, "our preparation of %s failed\n", in.c_str());
    std::exit(1);
  }
  r.peakKb = ru.ru_maxrss;
  return r;
}

Run sox(const std::string& in, const std::string& out) {
  // Timed from before fork, so sox's figure includes starting the process and exec.
  const double t0 = nowS();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("sox", "sox", "-q", in.c_str(), "-r", "44100", "-b", "16", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Run r;
  r.seconds = nowS() - t0;
  r.peakKb = ru.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sox failed on %s (apt-get install sox libsox-fmt-mp3)\n", in.c_str());
    std::exit(1);
  }
  return r;
}

// Sorting by time and taking the middle element gives the median; with an even count it takes the
// upper middle (2 runs give index 1). The peak comes from that run, while the growth is the worst
// of all runs.
Run median(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  Run m = runs[runs.size() / 2];
  for (const Run& r : runs) m.growthKb = std::max(m.growthKb, r.growthKb);  // the worst growth
  return m;
}

}  // namespace

constexpr const char* kUsage =
    "usage: prepare_bench [minutes=5] [runs=3]\n"
    "  prepares a FLAC and an MP3 of that length beside sox; exit 1 when a goal is missed\n";

int main(int argc, char** argv) {
  if (orbi::bench::askedForHelp(argc, argv, kUsage)) return 0;
  const double minutes = orbi::bench::positiveArg(argc, argv, 1, 5, "minutes", kUsage);
  // A run count such as 0.5 passes as positive but truncates to 0, so it is raised to 1.
  const int runs = std::max(1, static_cast<int>(orbi::bench::positiveArg(argc, argv, 2, 3, "runs", kUsage)));
  char tmpl[] = "/tmp/prepare_bench-XXXXXX";
  // One directory holds the inputs, the channel files and sox's output.
  const std::string dir = ::mkdtemp(tmpl);
  struct Case {
    const char* name;
    std::string file;
    int format, rate;
  } cases[] = {
      {"FLAC 48 kHz 24-bit", dir + "/in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000},
      {"MP3 320 kbit/s", dir + "/in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
  };
  bool allMet = true;
  std::printf("%.1f-minute files, median of %d runs\n", minutes, runs);
  std::printf("%-20s %10s %10s %12s %12s %14s\n", "file", "ours s", "sox s", "ours peak MB", "sox peak MB",
              "ours growth MB");
  for (const Case& c : cases) {
    if (!makeFile(c.file, c.format, c.rate, minutes * 60)) {
      std::fprintf(stderr, "cannot write %s\n", c.file.c_str());
      return 1;
    }
    std::vector<Run> o, s;
    for (int i = 0; i < runs; ++i) {
      o.push_back(ours(c.file, dir));
      // Ours and sox alternate, so changes in the machine's load fall on both.
      s.push_back(sox(c.file, dir + "/sox.wav"));
    }
    const Run mo = median(o), ms = median(s);
    std::printf("%-20s %10.3f %10.3f %12.1f %12.1f %14.1f\n", c.name, mo.seconds, ms.seconds, mo.peakKb / 1024.0,
                ms.peakKb / 1024.0, mo.growthKb / 1024.0);
    const bool fast = mo.seconds <= ms.seconds, small = mo.growthKb < 20 * 1024;
    std::printf("  goal: at least as fast as sox: %s; RSS growth under 20 MB: %s\n", fast ? "met" : "MISSED",
                small ? "met" : "MISSED");
    allMet = allMet && fast && small;
  }
  // Reached only when no earlier step exited, so a failure leaves the directory behind.
  std::system(("rm -rf '" + dir + "'").c_str());
  return allMet ? 0 : 1;
}
