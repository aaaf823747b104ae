// The boxes of one Open or drop, one per refused file, shown as one box that
// lists every file: its first line once, then each file's own lines.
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
  void report(const Report& r) override { reports_.push_back(r); }

  // The one box for these reports (one report: itself).
  static Report combined(const std::vector<Report>& reports);

 private:
  Reporter& previous_;
  std::vector<Report> reports_;
};

}  // namespace orbi
