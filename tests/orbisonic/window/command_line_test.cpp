// Orbisonic's and orbisonic-render's command lines, argument by argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbisonic/window/command_line.h"
#include "render/render.h"

using namespace orbi;
using Action = CommandLine::Action;
using Args = std::vector<std::string>;

// Each case pairs an argv with the expected action, Qt arguments, files and error. The program
// name always leads qtArgs, and Qt options such as -platform take the next word as their value.
// After "--", every word is a file, so "--help" there is only a name. A lone "-" is a file. An
// unknown option, or a Qt option with no value, gives UsageError and keeps the files seen before
// it.
TEST(CommandLine, OptionsQtOptionsFilesAndTheEndOfOptions) {
  struct Case {
    Args args;
    Action action;
    Args qt;
    Args files;
    std::string error;
  };
  const std::vector<Case> cases{
      {{"Orbisonic"}, Action::Run, {"Orbisonic"}, {}, ""},
      {{"Orbisonic", "a.wav", "b.phx"}, Action::Run, {"Orbisonic"}, {"a.wav", "b.phx"}, ""},
      {{"Orbisonic", "--help"}, Action::Help, {"Orbisonic"}, {}, ""},
      {{"Orbisonic", "a.wav", "--version"}, Action::Version, {"Orbisonic"}, {"a.wav"}, ""},
      {{"Orbisonic", "--unknown"}, Action::UsageError, {"Orbisonic"}, {}, "unknown option --unknown"},
      {{"Orbisonic", "a.wav", "-x"}, Action::UsageError, {"Orbisonic"}, {"a.wav"}, "unknown option -x"},
      {{"Orbisonic", "--", "--unknown", "-platform", "--help"},
       Action::Run, {"Orbisonic"}, {"--unknown", "-platform", "--help"}, ""},
      {{"Orbisonic", "-", "--"}, Action::Run, {"Orbisonic"}, {"-"}, ""},
      {{"Orbisonic", "-platform", "offscreen", "a.wav"}, Action::Run, {"Orbisonic", "-platform", "offscreen"},
       {"a.wav"}, ""},
      {{"Orbisonic", "--style=fusion", "-reverse", "x.wav"}, Action::Run, {"Orbisonic", "--style=fusion", "-reverse"},
       {"x.wav"}, ""},
      {{"Orbisonic", "-display"}, Action::UsageError, {"Orbisonic", "-display"}, {}, "option -display needs a value"},
      {{"Orbisonic", "--platforms", "xcb"}, Action::UsageError, {"Orbisonic"}, {}, "unknown option --platforms"},
  };
  // Each field is checked on its own and the argv is printed, so a failure names its case.
  for (const Case& c : cases) {
    const CommandLine cl = parseCommandLine(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.action, c.action) << what;
    EXPECT_EQ(cl.qtArgs, c.qt) << what;
    EXPECT_EQ(cl.files, c.files) << what;
    EXPECT_EQ(cl.error, c.error) << what;
  }
}

TEST(CommandLine, HelpHasOneLineForEveryOption) {
  const std::string help = commandLineHelp();
  // The two spaces after "--" match only the end-of-options line, not "--help" or "--version",
  // which also start with "--".
  for (const char* option : {"--help", "--version", "--  ", "-platform", "-display", "-style", "-reverse"})
    EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
}

TEST(RenderCommandLine, DoubleDashEndsOptions) {
  struct Case {
    Args args;
    bool ok;
    std::string input, output;
  };
  // "--" turns dash-led words into plain names. The parser needs both an input and an output, so
  // "--", "a.wav" fails, and so does an unknown option before the names.
  for (const Case& c : std::vector<Case>{{{"--", "-in.wav", "--out.wav"}, true, "-in.wav", "--out.wav"},
                                         {{"--tempo", "2", "--", "a.wav", "b.wav"}, true, "a.wav", "b.wav"},
                                         {{"a.wav", "--", "--quiet"}, true, "a.wav", "--quiet"},
                                         {{"--bogus", "a.wav", "b.wav"}, false, "", ""},
                                         {{"--", "a.wav"}, false, "", ""}}) {
    std::string error;
    const auto o = render::parseArguments(c.args, error);
    ASSERT_EQ(o.has_value(), c.ok) << ::testing::PrintToString(c.args) << error;
    // A parse that failed as expected has no input or output to check.
    if (!o) continue;
    EXPECT_EQ(o->input, c.input);
    EXPECT_EQ(o->output, c.output);
  }
}
