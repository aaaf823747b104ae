/*
 * Polls the store every lookMs until the playback has played every written byte, its position has
 * been missing for graceMs, or it has stood still unpaused for stallMs, and only then writes Mode
 * "OFF". A stop, a gone parent or Mode leaving "ON" ends the wait without writing.
 */
#include "tempowarp/end_wait.h"

#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include "common/parent_watch.h"
#include "common/posix.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "tempowarp/run_loops.h"

namespace orbi {
namespace {

using Clock = std::chrono::steady_clock;

// -1 when the key says nothing (absent or not a number).
std::int64_t positionOf(const std::string& text) {
  std::int64_t v = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a non-negative number: "", "12x" and "-5" all give -1.
  return ec == std::errc() && end == text.data() + text.size() && v >= 0 ? v : -1;
}

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

}  // namespace

void FinishFileRun(SharedSettings& store, std::int64_t written, const EndWaitLimits& limits) {
  const auto start = Clock::now();
  auto moved = start;
  std::int64_t last = -1;
  std::vector<std::string> v;  // Mode, CheackPause, OutPlayed
  while (true) {
    store.readKeys({{keys::Mode, proto::kOn}, {keys::CheackPause, proto::kFalse}, {keys::OutPlayed, ""}}, v);
    // Mode and the stop are checked before the position, so a change made elsewhere always wins.
    if (g_stopRequested.load() || parentGone() || v[0] != proto::kOn) return;
    const std::int64_t played = positionOf(v[2]);
    bool over = false;
    if (played < 0) {
      // Counted from the call's start, so a position missing after graceMs has passed ends the
      // wait at once.
      over = msSince(start) >= limits.graceMs;
    } else if (played >= written) {
      over = true;
    } else if (played != last || v[1] == proto::kTrue) {
      // Moving, or held by a pause: the output is alive.
      last = played;
      moved = Clock::now();
    } else {
      over = msSince(moved) >= limits.stallMs;
    }
    if (over) {
      store.write(keys::Mode, proto::kOff);
      return;
    }
    sleepMs(limits.lookMs);
  }
}

}  // namespace orbi
