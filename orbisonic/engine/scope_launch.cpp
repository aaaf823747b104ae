/*
 * Reads the store to decide whether the waveform strip should run, and starts its program as a
 * watched worker when that program exists and is executable. Every refusal or failure returns -1,
 * and a failure to spawn also prints its reason on stderr.
 */
#include "orbisonic/engine/scope_launch.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/store/keys.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/engine/worker_reaper.h"

namespace orbi {

// The default passed to read is "1", so the strip is wanted for any stored value other than "0".
bool scopeStripWanted() { return SharedSettings::instance().read(keys::ScopeStrip, "1") != "0"; }

pid_t startScopeStrip() {
  if (!scopeStripWanted()) return -1;
  const std::string path = proto::appPath(proto::kProgScopewin);
  // A build or install without the strip plays on without it.
  if (::access(path.c_str(), X_OK) != 0) return -1;
  std::string why;
  // workers::start checks the path again itself and fills why only when it returns -1.
  const pid_t pid = workers::start(proto::kProgScopewin, &why);
  if (pid < 0) std::fprintf(stderr, "Orbisonic: %s\n", why.c_str());
  return pid;
}

}  // namespace orbi
