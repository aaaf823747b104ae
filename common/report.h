// How library code tells the user about a failure. Each program installs one
// reporter: Orbisonic shows a message box, the workers write to stderr, tests
// capture the texts. Library routines report and then return a failure value;
// nothing is thrown.
#pragma once

#include <string>
#include <string_view>

namespace orbi {

enum class BoxIcon { None, Exclamation };

struct Report {
  std::string title;  // empty: the program's own title
  std::string text;
  BoxIcon icon = BoxIcon::None;
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Called on the thread that found the failure; returns when the user has
  // seen it (a modal box) or at once (stderr, tests).
  virtual void report(const Report& r) = 0;
};

// The installed reporter (a stderr reporter until a program installs its own).
// Not owned; must outlive its use.
void setReporter(Reporter* reporter);
Reporter& reporter();

// Reports made on this thread while one lives are dropped: for a look whose
// failure another path answers for (the file is then read another way).
class QuietReports {
 public:
  QuietReports();
  ~QuietReports();
  QuietReports(const QuietReports&) = delete;
  QuietReports& operator=(const QuietReports&) = delete;
};

void report(std::string_view text);
void report(std::string_view title, std::string_view text, BoxIcon icon);

// "Error using <routine>", CR LF, 36 hyphens, CR LF, message.
std::string errorUsingText(std::string_view routine, std::string_view message);
void reportErrorUsing(std::string_view routine, std::string_view message);

class StderrReporter final : public Reporter {
 public:
  explicit StderrReporter(std::string program) : program_(std::move(program)) {}
  void report(const Report& r) override;

 private:
  std::string program_;
};

}  // namespace orbi
