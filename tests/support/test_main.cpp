/*
 * Runs googletest, and returns kSkipExit when every test passed but at least one skipped for want
 * of its environment.
 */
#include "tests/support/test_main.h"

#include <gtest/gtest.h>

#include <atomic>

namespace orbi::test {
namespace {
std::atomic<bool> environmentSkipped{false};
}

void noteEnvironmentSkip() { environmentSkipped = true; }

}  // namespace orbi::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (rc == 0 && orbi::test::environmentSkipped) return orbi::test::kSkipExit;
  return rc;
}
