// The tests' own main: googletest's, but a run whose tests passed while some
// could not find what they need (a sound server) ends with kSkipExit, which
// ctest shows as "skipped" (SKIP_RETURN_CODE), not "passed".
#pragma once

namespace orbi::test {

inline constexpr int kSkipExit = 77;
// Called by a test that skips for want of its environment.
void noteEnvironmentSkip();

}  // namespace orbi::test
