#include "orbisonic/transport/refused_files.h"

#include <string_view>

namespace orbi {
namespace {

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string afterFirstLine(const std::string& text) {
  const auto nl = text.find('\n');
  return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

// The WAV reader's own reports (errorUsingText) begin so.
constexpr std::string_view kReaderReport = "Error using ";

}  // namespace

RefusedFiles::RefusedFiles() : previous_(reporter()) { setReporter(this); }

RefusedFiles::~RefusedFiles() {
  setReporter(&previous_);
  if (!reports_.empty()) previous_.report(combined(reports_));
}

void RefusedFiles::nowReading(const std::string& path) {
  path_ = path;
  named_ = false;
}

void RefusedFiles::report(const Report& r) {
  reports_.push_back(r);
  if (path_.empty()) return;
  // Any other word about the file names it on a line of its own.
  if (r.text.rfind(kReaderReport, 0) != 0) {
    if (r.text.find(path_) == std::string::npos) reports_.back().text += "\n" + path_;
    return;
  }
  // Once per file: the reader may go on to say more about the same file.
  if (named_) return;
  reports_.back().text = path_ + " is not a WAV file\n" + r.text;
  named_ = true;
}

Report RefusedFiles::combined(const std::vector<Report>& reports) {
  if (reports.size() == 1) return reports.front();
  Report box = reports.front();
  const std::string head = firstLine(box.text);
  box.text = head;
  for (const Report& r : reports) {
    const bool sameHead = r.title == box.title && firstLine(r.text) == head;
    box.text += "\n\n" + (sameHead ? afterFirstLine(r.text) : r.text);
  }
  return box;
}

}  // namespace orbi
