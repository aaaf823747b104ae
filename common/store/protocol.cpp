#include "common/store/protocol.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "common/text.h"

namespace orbi::proto {
namespace {

std::string& appDirStorage() {
  static std::string dir;
  return dir;
}

std::string stripTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string exeFolder() {
  std::array<char, 4096> buf{};
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string path(buf.data(), static_cast<size_t>(n));
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}


}  // namespace

const std::string& appDir() {
  static std::once_flag once;
  std::call_once(once, [] {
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
  while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
  static constexpr std::array<std::string_view, 9> canonical = {
      kFileLeft, kFileRight, kFileRecord, kFileOut, kProgOrbisonic, kProgTempowarp,
      kProgRecorder, kProgScopewin, kProgHelp};
  std::string base(name);
  // Legacy program names carry ".exe".
  if (base.size() > 4 && equalsNoCase(std::string_view(base).substr(base.size() - 4), ".exe"))
    base.resize(base.size() - 4);
  for (auto c : canonical)
    if (equalsNoCase(base, c)) return appDir() + "/" + std::string(c);
  return appDir() + "/" + std::string(name);
}

}  // namespace orbi::proto
