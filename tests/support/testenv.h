// Test environment: a fresh temporary application folder and store for each
// test, real files and real processes.
#pragma once

#include <string>
#include <vector>

#include "common/report.h"

namespace orbi::test {

// Creates a temporary folder, points ORBISONIC_APP_DIR and ORBISONIC_SETTINGS
// at it and ORBISONIC_EXCHANGE_DIR at its own folder inside it (for this
// process and every child), and removes it at the end.
class TempAppDir {
 public:
  TempAppDir();
  ~TempAppDir();
  TempAppDir(const TempAppDir&) = delete;
  TempAppDir& operator=(const TempAppDir&) = delete;
  const std::string& dir() const { return dir_; }
  const std::string& exchangeDir() const { return exchangeDir_; }
  // A file of the application folder; the four exchange files are in the
  // exchange folder.
  std::string path(const std::string& name) const;
  std::string settingsPath() const { return dir_ + "/settings.sqlite3"; }

 private:
  std::string dir_;
  std::string exchangeDir_;
};

// The build's program folder (where Tempowarp, Recorder, ... are).
std::string binDir();
// Where the test executables and their helper programs are.
std::string testBinDir();

// Captures every report for the life of the object.
class CapturingReporter final : public Reporter {
 public:
  CapturingReporter();
  ~CapturingReporter() override;
  void report(const Report& r) override { reports.push_back(r); }
  std::vector<Report> reports;
  std::vector<std::string> texts() const;
};

std::vector<unsigned char> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);
bool fileExists(const std::string& path);

}  // namespace orbi::test
