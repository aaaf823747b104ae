/*
 * Splits the argument list into Qt's options and play-list files in one left-to-right pass.
 * --help, --version, an unknown option, or a Qt option that needs a value and has none each stop
 * the pass at once. Each of these sets action, and error too when the command line is refused, and
 * leaves the lists as far as they had got. The program name always goes first into qtArgs, or
 * "Orbisonic" when the list is empty.
 */
#include "orbisonic/window/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace orbi {
namespace {

// QGuiApplication's and QApplication's options (they accept one dash or two).
constexpr std::array<std::string_view, 14> kQtWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "name", "title", "geometry", "style", "stylesheet"};
// Qt options that take no value; one given as "-reverse=x" still passes, because only the word
// before '=' is compared.
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync",
                                                      "qmljsdebugger"};

// A linear search that takes either fixed table through its auto parameter.
bool contains(const auto& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The option's word without its dashes and without "=value".
std::string_view wordOf(std::string_view arg) {
  // Strips two dashes or one, so "--style=fusion" and "-style" both give "style".
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  return arg.substr(0, arg.find('='));
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  cl.qtArgs.push_back(args.empty() ? std::string("Orbisonic") : args[0]);
  // Cleared by the first "--"; from then on every argument is a file, even one that starts with a
  // dash, and a second "--" is a file too.
  bool options = true;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and anything that does not start with a dash are files.
    if (!options || a.size() < 2 || a[0] != '-') {
      cl.files.push_back(a);
      continue;
    }
    if (a == "--") {
      options = false;
    } else if (a == "--help") {
      cl.action = CommandLine::Action::Help;
      return cl;
    } else if (a == "--version") {
      cl.action = CommandLine::Action::Version;
      return cl;
    } else if (const std::string_view w = wordOf(a); contains(kQtWithValue, w)) {
      cl.qtArgs.push_back(a);
      // With "=value" the value is already inside this argument, so the next argument is left
      // alone.
      if (a.find('=') != std::string::npos) continue;
      if (i + 1 >= args.size()) {
        cl.action = CommandLine::Action::UsageError;
        cl.error = "option " + a + " needs a value";
        return cl;
      }
      // The next argument is taken as the value whatever it looks like, e.g. "-style -reverse"
      // makes "-reverse" the style name.
      cl.qtArgs.push_back(args[++i]);
    } else if (contains(kQtFlags, w)) {
      cl.qtArgs.push_back(a);
    } else {
      cl.action = CommandLine::Action::UsageError;
      cl.error = "unknown option " + a;
      return cl;
    }
  }
  return cl;
}

const char* commandLineHelp() {
  return "Usage: Orbisonic [OPTION]... [FILE]...\n"
         "  FILE              an audio file (WAV, FLAC, MP3, Ogg, Opus, AIFF) or a play list (.phx)\n"
         "  --help            print this help and exit\n"
         "  --version         print the version and exit\n"
         "  --                end of options: every later argument is a file\n"
         "  -platform NAME    Qt's platform plugin (xcb, wayland, offscreen)\n"
         "  -display DISPLAY  the X display to use\n"
         "  -style NAME       Qt's widget style\n"
         "  -reverse          right-to-left layout\n";
}

}  // namespace orbi
