// orbisonic-render: an audio file through Tempowarp's engine, offline.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "render/render.h"

namespace {

// Set from the signal handler and polled through renderFile's cancel callback, so a signal ends
// the render in an orderly way.
std::atomic<bool> g_cancel{false};
void onSignal(int) { g_cancel.store(true); }

constexpr const char* kUsage =
    "Usage: orbisonic-render [OPTION]... INPUT OUTPUT\n"
    "  INPUT            any file libsndfile reads (WAV, FLAC, Ogg, MP3, ...), mono or stereo\n"
    "  OUTPUT           .wav or .flac\n"
    "  --tempo T        speed 0.5..2 (0.5: twice as long), default 1\n"
    "  --semitones S    pitch shift -12..12, default 0\n"
    "  --track NAME     a movement: Center Circle HalfCircle Fix8H Fix8V PingPongH PingPongV 3D:Center 3D:Circle 3D:Fix8V\n"
    "  --ball-speed N   the ball's speed knob 0..1000 (with --track), default 500\n"
    "  --radius N       the radius knob 0..1000 (with --track), default 500\n"
    "  --hor N          the horizontal knob 0..1000 (with --track), default 500\n"
    "  --ver N          the vertical knob 0..1000 (with --track), default 500\n"
    "  --effect E       3d (binaural, for headphones), echo (the room) or normal, default normal\n"
    "  --bits 16|24     output sample size, default 16\n"
    "  --start T        render from T seconds of the input, default 0\n"
    "  --end T          render up to T seconds of the input, default its end\n"
    "  --quiet          no progress bar\n"
    "  --help           print this help and exit\n"
    "  --version        print the version and exit\n"
    "  --               end of options: the later arguments are files\n";

void showProgress(double fraction, double speed) {
  constexpr int kWidth = 30;
  // A negative fraction means the total length is not known, so only the speed is shown.
  if (fraction < 0) {
    std::fprintf(stderr, "\r%6.1fx real time", speed);
  } else {
    // Example: fraction 0.5 gives 15 '#' and 15 spaces. The leading \r redraws the same terminal
    // line.
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), ' ');
    std::fprintf(stderr, "\r[%s] %3d%%  %6.1fx real time", bar.c_str(), static_cast<int>(fraction * 100), speed);
  }
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orbi;
  if (answerInfoFlag(argc, argv, "orbisonic-render",
                     "renders an audio file with Orbisonic's tempo, pitch and movement")) {
    // When answerInfoFlag has handled the arguments, the usage text is printed here only if the
    // first argument is --help.
    if (std::strcmp(argv[1], "--help") == 0) std::fputs(kUsage, stdout);
    return 0;
  }
  std::string error;
  // argv[0], the program name, is left out.
  const auto options = render::parseArguments(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "orbisonic-render: %s (see --help)\n", error.c_str());
    // Exit status 2 for a bad command line, 1 for a failed render.
    return 2;
  }

  // The handlers are installed only after parsing. SIGINT, SIGTERM and SIGHUP then request
  // cancellation instead of killing the process outright.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);

  // The bar is drawn only when stderr is a terminal, so redirected logs get no carriage-return
  // noise.
  const bool bar = !options->quiet && ::isatty(STDERR_FILENO);
  render::Progress progress;
  if (bar) progress = showProgress;
  error = render::renderFile(*options, progress, [] { return g_cancel.load(); });
  // Ends the line the bar kept rewriting, so later messages start on a fresh line.
  if (bar) std::fputc('\n', stderr);
  if (!error.empty()) {
    std::fprintf(stderr, "orbisonic-render: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
