// The end of a file run: Tempowarp has written its last block and holds
// Mode "ON" until the playback has heard FOut.dat to its end, then writes
// "OFF". The engine publishes what it has played (keys::OutPlayed), so a
// stalled output (a suspended sink, a frozen server) delays the end instead
// of cutting the sound. Without a published position (Tempowarp run by
// hand) the end comes after the fixed grace of 2 s as it always did.
#pragma once

#include <cstdint>

namespace orbi {

class SharedSettings;

struct EndWaitLimits {
  int graceMs = 2000;     // without a position: the fixed wait
  int stallMs = 30000;    // a position that stops moving (not paused) this long
  int lookMs = 20;        // how often the position is read
};

// `written`: the bytes of FOut.dat. Returns at once, writing nothing, when
// Mode leaves "ON" meanwhile or a stop is requested.
void FinishFileRun(SharedSettings& store, std::int64_t written, const EndWaitLimits& limits = {});

}  // namespace orbi
