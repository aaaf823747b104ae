// Orbisonic's command line, read before any display is opened: its own
// options, the options Qt takes for itself, and the files for the play list.
#pragma once

#include <string>
#include <vector>

namespace orbi {

struct CommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  // The program name and Qt's own options (-platform NAME, -style=NAME ...)
  // in their order, for QApplication. Files never go there: Qt would take
  // a file named like one of its options.
  std::vector<std::string> qtArgs;
  // Every other argument, as given; after "--" every argument.
  std::vector<std::string> files;
  // Why the command line was refused (UsageError), one line.
  std::string error;
};

// args[0] is the program name. An argument that starts with "-" before "--"
// is an option: --help, --version, or one of Qt's; anything else is a
// usage error. A lone "-" is a file name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The option lines of --help, one option a line, each ending in '\n'.
const char* commandLineHelp();

}  // namespace orbi
