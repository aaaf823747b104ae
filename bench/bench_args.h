// The benchmarks' command lines: -h/--help answers with the usage, and a
// count or length that is not a positive number is refused (exit 2) rather
// than measuring nothing and printing a goal line over no data.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orbi::bench {

// Prints the usage and returns true when -h or --help is among the arguments.
inline bool askedForHelp(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("%s", usage);
      return true;
    }
  }
  return false;
}

// The text as a positive number; anything else ends the program with the
// usage on stderr and status 2.
inline double positive(const char* text, const char* what, const char* usage) {
  char* end = nullptr;
  const double v = text ? std::strtod(text, &end) : 0;
  if (!text || end == text || *end != '\0' || !(v > 0)) {
    std::fprintf(stderr, "%s must be a positive number, not \"%s\"\n%s", what, text ? text : "", usage);
    std::exit(2);
  }
  return v;
}

// argv[i] as a positive number, or `absent` when there is no argv[i].
inline double positiveArg(int argc, char** argv, int i, double absent, const char* what, const char* usage) {
  return i < argc ? positive(argv[i], what, usage) : absent;
}

}  // namespace orbi::bench
