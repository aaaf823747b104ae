// The one bounded wait of the tests: poll a real condition, never sleep a
// guessed time.
#pragma once

#include <chrono>
#include <thread>

namespace orbi::test {

// Calls `condition` every `pollMs` until it returns true or `timeoutMs` have
// passed; returns whether it held. It is checked once more at the deadline,
// so a slow machine never loses a success that arrives late in the last poll.
template <class Condition>
bool waitFor(Condition condition, int timeoutMs, int pollMs = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return condition();
}

}  // namespace orbi::test
