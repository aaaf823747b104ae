// The waveform strip (Scopewin) started with every run, as Tempowarp is,
// unless the store's ScopeStrip is "0". It shows once the engine publishes
// its notify size, follows the main window and ends with the run by itself.
#pragma once

#include <sys/types.h>

namespace orbi {

// Whether runs start the strip (the ScopeStrip key).
bool scopeStripWanted();
// Starts Scopewin from the application folder when wanted; its PID, or -1
// when not wanted or it cannot start (the run goes on without a strip).
pid_t startScopeStrip();

}  // namespace orbi
