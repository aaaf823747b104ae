/*
 * Creates a temporary application folder and points the environment at it, finds the build
 * folders, captures reports, and reads and writes files. The TempAppDir constructor sets dir_
 * before the environment, because settingsPath() is derived from it.
 */
#include "tests/support/testenv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/store/protocol.h"

namespace orbi::test {

TempAppDir::TempAppDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orbitest-XXXXXX").string();
  // mkdtemp fills in the X's in place, which is why tmpl is a mutable string; on failure the
  // constructor throws, so no test runs without its own folder.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  ::setenv(proto::kEnvAppDir, dir_.c_str(), 1);
  ::setenv(proto::kEnvSettings, settingsPath().c_str(), 1);
  proto::setAppDirForTesting(dir_);
  exchangeDir_ = dir_ + "/exchange";
  // A failure to create the exchange folder also throws, after the application folder was already
  // made.
  if (::mkdir(exchangeDir_.c_str(), 0700) != 0) throw std::runtime_error("mkdir failed");
  ::setenv(proto::kEnvExchangeDir, exchangeDir_.c_str(), 1);
  proto::resetExchangeDirForTesting();
}

std::string TempAppDir::path(const std::string& name) const {
  // Only the four exchange names resolve to the exchange folder; every other name, such as a
  // settings file, resolves to dir_.
  for (auto f : {proto::kFileLeft, proto::kFileRight, proto::kFileRecord, proto::kFileOut})
    if (name == f) return exchangeDir_ + "/" + name;
  return dir_ + "/" + name;
}

TempAppDir::~TempAppDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing, and any removal failure is
  // ignored.
  std::filesystem::remove_all(dir_, ec);
}

std::string binDir() {
  // An unset or empty variable falls back to the current folder.
  if (const char* b = std::getenv("ORBI_BIN_DIR"); b && *b) return b;
  return ".";
}

std::string testBinDir() {
  if (const char* b = std::getenv("ORBI_TESTBIN_DIR"); b && *b) return b;
  return ".";
}

// The reporter registers itself for its lifetime and clears the registration on destruction.
CapturingReporter::CapturingReporter() { setReporter(this); }
CapturingReporter::~CapturingReporter() { setReporter(nullptr); }

std::vector<std::string> CapturingReporter::texts() const {
  std::vector<std::string> out;
  for (const auto& r : reports) out.push_back(r.text);
  return out;
}

std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace orbi::test
