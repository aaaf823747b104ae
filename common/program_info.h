// The line every program answers --help and --version with (Orbisonic and
// orbisonic-render follow --help with their options). Call it
// first in main: it needs no display, store or sound server.
#pragma once

#include <cstdio>
#include <cstring>

#include "common/version.h"

namespace orbi {

// Prints "<program> <version> - <what>" on stdout.
inline void printInfoLine(const char* program, const char* what) {
  std::printf("%s %s - %s\n", program, kVersion, what);
  std::fflush(stdout);
}

// When the first argument is --help or --version, prints
// "<program> <version> - <what>" on stdout and returns true: main then
// returns 0. Any other command line returns false and prints nothing.
inline bool answerInfoFlag(int argc, char** argv, const char* program, const char* what) {
  if (argc < 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "--version") != 0)) return false;
  printInfoLine(program, what);
  return true;
}

}  // namespace orbi
