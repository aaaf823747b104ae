/*
 * Sends each report to the installed reporter, or to a stderr reporter named "orbisonic" when none
 * is installed. A report made on a thread while any QuietReports lives is dropped before it
 * reaches a reporter.
 */
#include "common/report.h"

#include <cstdio>

namespace orbi {
namespace {
Reporter* g_reporter = nullptr;
// A per-thread count, not a flag, so nested QuietReports keep reports dropped until the outermost
// one is destroyed.
thread_local int t_quiet = 0;
}

QuietReports::QuietReports() { ++t_quiet; }
QuietReports::~QuietReports() { --t_quiet; }

void setReporter(Reporter* r) { g_reporter = r; }

Reporter& reporter() {
  static StderrReporter fallback("orbisonic");
  return g_reporter ? *g_reporter : fallback;
}

void report(std::string_view text) {
  if (t_quiet == 0) reporter().report(Report{{}, std::string(text), BoxIcon::None});
}

void report(std::string_view title, std::string_view text, BoxIcon icon) {
  if (t_quiet == 0) reporter().report(Report{std::string(title), std::string(text), icon});
}

std::string errorUsingText(std::string_view routine, std::string_view message) {
  std::string s = "Error using ";
  s += routine;
  s += "\r\n------------------------------------\r\n";
  s += message;
  return s;
}

void reportErrorUsing(std::string_view routine, std::string_view message) {
  report(errorUsingText(routine, message));
}

void StderrReporter::report(const Report& r) {
  std::string text = r.text;
  // Turns each CR into a space, so the CR LF pairs from errorUsingText print as a space and a line
  // break.
  for (auto& c : text)
    if (c == '\r') c = ' ';
  if (r.title.empty())
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), text.c_str());
  else
    std::fprintf(stderr, "%s: %s: %s\n", program_.c_str(), r.title.c_str(), text.c_str());
}

}  // namespace orbi
