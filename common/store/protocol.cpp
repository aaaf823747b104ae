/*
 * Resolves the names the programs share to full paths: exchange files in a per-user exchange
 * folder, program files in the application folder, both also from legacy names with a leading
 * separator and any letter case. The exchange folder is derived from the environment on first use
 * under a mutex and cached until the test reset. The application folder is fixed once through
 * call_once. prepareExchangeDir creates and checks the exchange folder; openExchangeFile does not.
 */
#include "common/store/protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/fdio.h"
#include "common/text.h"
#include "common/user_dirs.h"

namespace orbi::proto {
namespace {

std::string& appDirStorage() {
  static std::string dir;
  return dir;
}

// Keeps a lone '/' so the root survives: '/a//' becomes '/a' and '///' becomes '/'.
std::string stripTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string exeFolder() {
  std::array<char, 4096> buf{};
  // readlink writes no terminator, so one byte stays spare and n gives the length; a failed read
  // or a name without '/' gives '.', and '/prog' gives '/'.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string path(buf.data(), static_cast<size_t>(n));
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The canonical name of an exchange file in any legacy form, or empty.
std::string_view exchangeName(std::string_view name) {
  while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
  // Returns the constant itself, so '\Fout.dat' and '/FOUT.DAT' both map to 'FOut.dat'.
  for (auto c : {kFileLeft, kFileRight, kFileRecord, kFileOut})
    if (equalsNoCase(name, c)) return c;
  return {};
}

std::string envFolder(const char* name) {
  const char* v = std::getenv(name);
  // Relative values are ignored, as the XDG base directory rules say.
  return v && *v == '/' ? stripTrailingSlash(v) : std::string();
}

std::string exchangeDirFromEnvironment() {
  if (const char* env = std::getenv(kEnvExchangeDir); env && *env) return stripTrailingSlash(env);
  if (auto runtime = envFolder("XDG_RUNTIME_DIR"); !runtime.empty()) return runtime + "/orbisonic";
  return stripTrailingSlash(xdgBase("XDG_CACHE_HOME", "/.cache")) + "/orbisonic";
}

std::mutex& exchangeMutex() {
  static std::mutex m;
  return m;
}

std::string& exchangeDirStorage() {
  static std::string dir;
  return dir;
}

// mkdir -p with mode 0700 for every folder it makes.
bool makeFolders(const std::string& dir) {
  // A missing parent (ENOENT) is made first and this folder tried again: with only /x present,
  // /x/y/z makes /x/y, then /x/y/z. EEXIST passes even for a non-folder; prepareExchangeDir's
  // lstat catches that.
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const auto slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  if (!makeFolders(dir.substr(0, slash))) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

const std::string& exchangeDir() {
  std::lock_guard lock(exchangeMutex());
  // An empty cache means not yet derived, so after resetExchangeDirForTesting the next call reads
  // the environment again.
  if (exchangeDirStorage().empty()) exchangeDirStorage() = exchangeDirFromEnvironment();
  return exchangeDirStorage();
}

void resetExchangeDirForTesting() {
  std::lock_guard lock(exchangeMutex());
  exchangeDirStorage().clear();
}

std::string exchangePath(std::string_view name) {
  const std::string_view canonical = exchangeName(name);
  if (!canonical.empty()) return exchangeDir() + "/" + std::string(canonical);
  while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
  return exchangeDir() + "/" + std::string(name);
}

bool prepareExchangeDir(std::string* why) {
  const std::string& dir = exchangeDir();
  if (!makeFolders(dir)) {
    *why = "Cannot create the exchange folder " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    *why = "Cannot read the exchange folder " + dir + ": " + std::strerror(errno);
    return false;
  }
  // lstat is used, so a symbolic link in the folder's place fails S_ISDIR; the owner must be the
  // effective user, with no group or other permission bits.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    *why = "The exchange folder " + dir + " must be a folder of your own that only you may use (mode 0700)";
    return false;
  }
  return true;
}

int openExchangeFile(std::string_view name, int flags) {
  return openRegular(exchangePath(name), flags, 0600);
}

const std::string& appDir() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A folder set by setAppDirForTesting before the first call is kept, and the environment is
    // not read.
    if (!appDirStorage().empty()) return;
    const char* env = std::getenv(kEnvAppDir);
    appDirStorage() = stripTrailingSlash(env && *env ? std::string(env) : exeFolder());
  });
  return appDirStorage();
}

void setAppDirForTesting(std::string dir) {
  appDirStorage() = stripTrailingSlash(std::move(dir));
  (void)appDir();
}

std::string appPath(std::string_view name) {
  if (!exchangeName(name).empty()) return exchangePath(name);
  while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
  static constexpr std::array<std::string_view, 9> canonical = {
      kFileLeft, kFileRight, kFileRecord, kFileOut, kProgOrbisonic, kProgTempowarp,
      kProgRecorder, kProgScopewin, kProgHelp};
  // '.exe' is dropped only to match a program name: 'Tempowarp.EXE' resolves to
  // appDir()/Tempowarp, while an unknown 'Tool.exe' keeps its suffix.
  std::string base(name);
  // Legacy program names carry ".exe".
  if (base.size() > 4 && equalsNoCase(std::string_view(base).substr(base.size() - 4), ".exe"))
    base.resize(base.size() - 4);
  for (auto c : canonical)
    if (equalsNoCase(base, c)) return appDir() + "/" + std::string(c);
  return appDir() + "/" + std::string(name);
}

}  // namespace orbi::proto
