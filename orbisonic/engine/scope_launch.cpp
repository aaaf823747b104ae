#include "orbisonic/engine/scope_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/store/keys.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"

extern char** environ;

namespace orbi {

bool scopeStripWanted() { return SharedSettings::instance().read(keys::ScopeStrip, "1") != "0"; }

pid_t startScopeStrip() {
  if (!scopeStripWanted()) return -1;
  const std::string path = proto::appPath(proto::kProgScopewin);
  // A build or install without the strip plays on without it.
  if (::access(path.c_str(), X_OK) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::array<char*, 2> argv{const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    std::fprintf(stderr, "Orbisonic: cannot start %s: %s\n", path.c_str(), std::strerror(rc));
    return -1;
  }
  return pid;
}

}  // namespace orbi
