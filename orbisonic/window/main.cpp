/*
 * Parses the arguments, then either prints the info line (plus the usage text for help) and exits
 * 0, reports a usage error on stderr and exits 2, or asks for X11 and runs the window.
 */
#include <cstdio>

#include "common/posix.h"
#include "common/program_info.h"
#include "orbisonic/window/command_line.h"
#include "orbisonic/window/startup.h"

int main(int argc, char** argv) {
  using Action = orbi::CommandLine::Action;
  const orbi::CommandLine commandLine = orbi::parseCommandLine(std::vector<std::string>(argv, argv + argc));
  switch (commandLine.action) {
    case Action::Help:
    case Action::Version:
      orbi::printInfoLine("Orbisonic",
                          "plays audio files, a CD or the microphone as sound moving around your head");
      if (commandLine.action == Action::Help) std::fputs(orbi::commandLineHelp(), stdout);
      return 0;
    case Action::UsageError:
      std::fprintf(stderr, "Orbisonic: %s (see Orbisonic --help)\n", commandLine.error.c_str());
      // Exit code 2 keeps a usage error apart from the 1 that runOrbisonic returns when it cannot
      // start.
      return 2;
    case Action::Run:
      break;
  }
  orbi::preferX11OnWayland();  // it places itself and the strip, which Wayland forbids
  return orbi::runOrbisonic(commandLine);
}
