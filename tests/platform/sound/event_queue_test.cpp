// The queue between a sound backend's thread and the owner: its descriptor
// wakes the owner for what is queued and at the time the owner asked for.
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/sound/device.h"
#include "platform/sound/event_queue.h"

namespace orbi::sound {
namespace {

std::int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

bool readableWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

struct Log final : EventSink {
  std::vector<std::int32_t> events;
  void onSoundEvent(std::int32_t id) override { events.push_back(id); }
  void onDeviceLost(DsResult) override {}
};

TEST(SoundEventQueue, WakesForWhatIsQueuedAndAtTheTimeAsked) {
  EventQueue q;
  Log log;
  EventSink* sink = &log;
  ASSERT_GE(q.fd(), 0);

  // A wake-up planned for later must not swallow the one a push asked for.
  q.pushEvent(1);
  q.wakeAt(nowNs() + 10'000'000'000);
  EXPECT_TRUE(readableWithin(q.fd(), 0));
  q.dispatch(&sink);
  EXPECT_FALSE(readableWithin(q.fd(), 0));

  // Nothing queued: readable at the time asked, not before (far enough
  // ahead that a busy machine does not reach it before the first look).
  const std::int64_t due = nowNs() + 300'000'000;
  q.wakeAt(due);
  EXPECT_FALSE(readableWithin(q.fd(), 0));
  ASSERT_TRUE(readableWithin(q.fd(), 2000));
  EXPECT_GE(nowNs(), due);
  q.beginDispatch();
  q.pushEventQuietly(2);
  EXPECT_FALSE(readableWithin(q.fd(), 0)) << "a quiet push wakes no one";
  q.deliver(&sink);

  // A push from another thread while the owner plans its next wake-up.
  for (int i = 0; i < 200; ++i) {
    std::thread producer([&] { q.pushEvent(3); });
    q.wakeAt(nowNs() + 10'000'000'000);
    producer.join();
    ASSERT_TRUE(readableWithin(q.fd(), 1000)) << "round " << i;
    q.dispatch(&sink);
  }
  EXPECT_EQ(log.events.size(), 202u);
  EXPECT_EQ(log.events[0], 1);
  EXPECT_EQ(log.events[1], 2);
}

}  // namespace
}  // namespace orbi::sound
