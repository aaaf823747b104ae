// The boxes of one Open or drop, one per refused file, shown as one box that
// lists every file: its first line once, then each file's own lines.
// A report of the WAV reader (its "Error using ..." text) gets the file's
// name above it, in words a user understands; any other report about the
// file that does not name it gets its path as a line below.
// Installed as the reporter for its life (GUI thread only).
#pragma once

#include <string>
#include <vector>

#include "common/report.h"

namespace orbi {

class RefusedFiles final : public Reporter {
 public:
  RefusedFiles();
  // Puts the previous reporter back and shows what was collected.
  ~RefusedFiles() override;
  RefusedFiles(const RefusedFiles&) = delete;
  RefusedFiles& operator=(const RefusedFiles&) = delete;
  void report(const Report& r) override;
  // The file the reports that follow are about.
  void nowReading(const std::string& path);

  // The one box for these reports (one report: itself).
  static Report combined(const std::vector<Report>& reports);

 private:
  Reporter& previous_;
  std::vector<Report> reports_;
  std::string path_;
  bool named_ = false;  // path_ already heads one of the reader's reports
};

}  // namespace orbi
