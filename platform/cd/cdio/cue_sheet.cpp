/*
 * Checks a BIN/CUE pair before libcdio opens it, and stages what libcdio is given. readCueSheet
 * reads the sheet without blocking, keeps only its FILE and TRACK lines, rejects anything that
 * cannot be one single-file disc, and resolves the named BIN against the sheet's folder.
 * StagedCue::stage then takes that result. If the BIN already sits under the name libcdio derives
 * from the sheet, the sheet is used in place. Otherwise it builds a private temporary folder with
 * a copy of the sheet and a symlink to the BIN, and the destructor removes that folder.
 */
#include "platform/cd/cdio/cue_sheet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace orbi::cd {
namespace {

// A real sheet is a few kilobytes; anything this big is not one.
constexpr off_t kMaxSheetBytes = 1 << 20;
// Red Book limit on tracks; readCueSheet rejects sheets that count more TRACK lines than this.
constexpr int kMaxTracks = 99;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Non-blocking, so a FIFO or a device named as a sheet cannot hold the window.
bool readSheet(const std::string& path, std::string* text, std::string* error) {
  // O_NONBLOCK only keeps the open itself from waiting; the fstat check below then refuses
  // anything that is not a regular file before any read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = path + ": not a regular file";
    return false;
  }
  // Size is checked before resizing the buffer, so a huge file never causes a huge allocation.
  if (st.st_size > kMaxSheetBytes) {
    ::close(fd);
    *error = path + ": too large for a cue sheet";
    return false;
  }
  text->resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < text->size()) {
    const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
    // A read interrupted by a signal is retried; any other error or end of file stops the loop and
    // keeps what was read.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Shrinks to the bytes actually read, so a file that shrank after fstat yields its shorter text,
  // not trailing zeros.
  text->resize(got);
  return true;
}

// The file named on a FILE line: quoted (spaces allowed) or one word.
std::string fileLineName(const std::string& rest) {
  // Example: for `FILE "my disc.bin" BINARY`, rest is ` "my disc.bin" BINARY` and the result is
  // `my disc.bin`; for `FILE disc.bin BINARY` it is `disc.bin`. An unclosed quote or an empty rest
  // yields "", which readCueSheet reports as naming no file.
  std::size_t at = rest.find_first_not_of(" \t");
  if (at == std::string::npos) return "";
  if (rest[at] == '"') {
    const std::size_t end = rest.find('"', at + 1);
    return end == std::string::npos ? "" : rest.substr(at + 1, end - at - 1);
  }
  const std::size_t end = rest.find_first_of(" \t\r", at);
  return rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A bare name lives in the working directory; "." is the fallback when getcwd fails. Examples:
  // "/x.cue" gives "/", "a/b.cue" gives "a".
  if (slash == std::string::npos) {
    char here[4096];
    return ::getcwd(here, sizeof here) ? std::string(here) : std::string(".");
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The BIN name libcdio derives from a sheet's: its "cue" ending turned to
// "bin" letter by letter, keeping each letter's case.
std::string derivedBin(const std::string& cuePath) {
  std::string bin = cuePath;
  const char from[] = "cue";
  const char to[] = "bin";
  // Only letters that match "cue" case-insensitively are replaced. "Disc.CUE" becomes "Disc.BIN"
  // and "x.Cue" becomes "x.Bin".
  for (int i = 0; i < 3; ++i) {
    char& c = bin[bin.size() - 3 + static_cast<std::size_t>(i)];
    const bool up = std::isupper(static_cast<unsigned char>(c));
    if (std::tolower(static_cast<unsigned char>(c)) == from[i])
      c = up ? static_cast<char>(std::toupper(to[i])) : to[i];
  }
  return bin;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // Compares device and inode, so two different paths to one file match. If either path cannot be
  // stat'ed, for example because no BIN exists under the derived name, the result is false.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

CueSheet readCueSheet(const std::string& cuePath) {
  CueSheet out;
  std::string text;
  if (!readSheet(cuePath, &text, &out.error)) return out;
  std::istringstream lines(text);
  std::vector<std::string> files;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    // Keywords are matched case-insensitively. Every line that does not start with FILE or TRACK
    // is skipped.
    keyword = upper(keyword);
    if (keyword == "FILE") {
      std::string rest;
      std::getline(words, rest);
      files.push_back(fileLineName(rest));
    } else if (keyword == "TRACK") {
      ++out.tracks;
    }
  }
  // The checks run in a fixed order, so exactly one reason is reported. tracks keeps its count
  // even when an error is returned.
  if (files.empty() || out.tracks == 0) {
    out.error = cuePath + ": not a cue sheet (it needs a FILE line and a TRACK line)";
    return out;
  }
  if (files.size() > 1) {
    out.error = cuePath + ": names " + std::to_string(files.size()) + " files; a disc image is one BIN file";
    return out;
  }
  if (out.tracks > kMaxTracks) {
    out.error = cuePath + ": lists " + std::to_string(out.tracks) + " tracks; a disc holds at most 99";
    return out;
  }
  if (files[0].empty()) {
    out.error = cuePath + ": its FILE line names no file";
    return out;
  }
  // A relative FILE name is resolved against the sheet's folder, not the working directory.
  // Example: sheet "a/b.cue" naming "disc.bin" gives "a/disc.bin".
  const std::string bin = files[0][0] == '/' ? files[0] : folderOf(cuePath) + "/" + files[0];
  struct stat st {};
  // stat follows symlinks, so a link to a regular, readable BIN is accepted.
  if (::stat(bin.c_str(), &st) != 0) {
    out.error = bin + ": " + std::strerror(errno);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = bin + ": not a regular file";
    return out;
  }
  if (::access(bin.c_str(), R_OK) != 0) {
    out.error = bin + ": " + std::strerror(errno);
    return out;
  }
  // A relative result such as "a/disc.bin" is prefixed with the working directory. If getcwd
  // fails, the relative path is kept.
  if (bin[0] == '/') {
    out.bin = bin;
  } else {
    char here[4096];
    out.bin = ::getcwd(here, sizeof here) ? std::string(here) + "/" + bin : bin;
  }
  return out;
}

bool StagedCue::stage(const std::string& cuePath, const CueSheet& sheet, std::string* why) {
  // When the derived name already reaches the BIN, no copy is needed. folder_ stays empty, so the
  // destructor removes nothing.
  if (sameFile(derivedBin(cuePath), sheet.bin)) {
    path_ = cuePath;
    return true;
  }
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path; otherwise /tmp. mkdtemp replaces the XXXXXX
  // in place and creates the folder with owner-only access.
  std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/orbisonic-cue-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    if (why) *why = pattern + ": " + std::strerror(errno);
    return false;
  }
  // Recorded before anything inside is made, so the destructor also cleans up after a partial
  // failure here.
  folder_ = pattern;
  std::string text, error;
  const std::string cue = folder_ + "/disc.cue";
  // libcdio reads the data from the derived name whatever the FILE line says.
  const bool made = readSheet(cuePath, &text, &error) && ::symlink(sheet.bin.c_str(), (folder_ + "/disc.bin").c_str()) == 0;
  // O_EXCL refuses to write through an existing disc.cue. The open is skipped when the read or the
  // symlink already failed.
  int fd = made ? ::open(cue.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  // A short write counts as failure, just like an error.
  const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  if (!written) {
    // If readSheet failed, its message is reported; otherwise errno from the symlink, open or
    // write.
    if (why) *why = error.empty() ? cue + ": " + std::strerror(errno) : error;
    return false;
  }
  path_ = cue;
  return true;
}

StagedCue::~StagedCue() {
  // Both files are unlinked before rmdir, which fails on a folder that is not empty.
  if (folder_.empty()) return;
  ::unlink((folder_ + "/disc.cue").c_str());
  ::unlink((folder_ + "/disc.bin").c_str());
  ::rmdir(folder_.c_str());
}

}  // namespace orbi::cd
