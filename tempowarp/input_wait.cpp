/*
 * Waits in 5 ms steps until the channel files reach a wanted length, tracking the shorter file. It
 * gives up early when the store says the files no longer grow, when Mode leaves "ON", or when
 * their length stops rising for stallMs.
 */
#include "tempowarp/input_wait.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/parent_watch.h"
#include "common/posix.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "tempowarp/block_io.h"
#include "tempowarp/run_loops.h"

namespace orbi {

std::int64_t AwaitInput(const SharedSettings& store, int leftFd, int rightFd, std::int64_t want, int stallMs) {
  using Clock = std::chrono::steady_clock;
  auto length = [&] { return rightFd < 0 ? fdLength(leftFd) : std::min(fdLength(leftFd), fdLength(rightFd)); };
  std::int64_t have = length();
  auto grew = Clock::now();
  std::vector<std::string> v;  // ChannelFilesGrowing, Mode
  while (have < want) {
    store.readKeys({{keys::ChannelFilesGrowing, proto::kFalse}, {keys::Mode, proto::kOn}}, v);
    // Returns a fresh length, not have, so bytes added during the last step still count.
    if (v[0] != proto::kTrue || v[1] != proto::kOn || g_stopRequested.load() || parentGone()) return length();
    sleepMs(5);
    const std::int64_t now = length();
    if (now > have) {
      have = now;
      grew = Clock::now();
    } else if (Clock::now() - grew > std::chrono::milliseconds(stallMs)) {
      return have;
    }
  }
  return have;
}

}  // namespace orbi
