// The user's base folders as the XDG base-directory rules give them: an
// XDG variable counts only when it is an absolute path, and HOME only when it
// is one too (else the password entry's home), so a store or a cache never
// lands under whatever folder a program happened to start in.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orbi {

inline std::string userHome() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env == '/')
    home = env;
  else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
    home = pw->pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home == "/" ? std::string() : home;
}

// $`variable` when absolute, else the home's `fallback` ("/.config", ...);
// a home of "/" (or none) gives "/.config".
inline std::string xdgBase(const char* variable, const char* fallback) {
  if (const char* dir = std::getenv(variable); dir && *dir == '/') return dir;
  return userHome() + fallback;
}

}  // namespace orbi
