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
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
  return "/";
}

// $`variable` when absolute, else the home's `fallback` ("/.config", ...).
inline std::string xdgBase(const char* variable, const char* fallback) {
  if (const char* dir = std::getenv(variable); dir && *dir == '/') return dir;
  return userHome() + fallback;
}

}  // namespace orbi
