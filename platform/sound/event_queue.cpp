/*
 * Carries records from one producer to the owner through a 1024-slot ring indexed by ever-growing
 * head and tail counters, and wakes the owner with a timerfd. A push arms the timer only if no
 * push has signalled since beginDispatch last cleared the flag; deliver then hands the records to
 * the sink.
 */
#include "platform/sound/event_queue.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/sound/device.h"

namespace orbi::sound {

// Non-blocking, so the read in beginDispatch returns at once when nothing has fired; if creation
// fails, fd_ stays negative and the timer calls are skipped.
EventQueue::EventQueue() { fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC); }

EventQueue::~EventQueue() {
  if (fd_ >= 0) ::close(fd_);
}

bool EventQueue::store(Record r) {
  const auto head = head_.load(std::memory_order_relaxed);
  // The difference is the number queued; at 1024 the record is dropped and counted instead of
  // overwriting unread data.
  if (head - tail_.load(std::memory_order_acquire) >= kCapacity) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  ring_[head % kCapacity] = r;
  head_.store(head + 1, std::memory_order_release);
  return true;
}

void EventQueue::arm(std::int64_t monotonicNs) {
  if (fd_ < 0) return;
  itimerspec t{};
  // An absolute time in the past fires at once; zero would disarm.
  monotonicNs = std::max<std::int64_t>(monotonicNs, 1);
  t.it_value.tv_sec = static_cast<time_t>(monotonicNs / 1000000000);
  t.it_value.tv_nsec = static_cast<long>(monotonicNs % 1000000000);
  ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &t, nullptr);
}

void EventQueue::push(Record r) {
  if (!store(r)) return;
  if (!signalled_.exchange(true)) arm(1);
}

void EventQueue::wakeAt(std::int64_t monotonicNs) {
  if (monotonicNs != armedNs_) {
    arm(monotonicNs);
    armedNs_ = monotonicNs;
  }
  // A push that armed "at once" just before may have been overwritten.
  if (signalled_.load()) arm(1);
}

void EventQueue::pushEvent(std::int32_t eventId) { push(Record{false, eventId}); }
void EventQueue::pushLost(DsResult code) { push(Record{true, code}); }

void EventQueue::beginDispatch() {
  if (fd_ >= 0) {
    std::uint64_t expirations = 0;
    [[maybe_unused]] auto n = ::read(fd_, &expirations, sizeof expirations);
  }
  // Whatever was set has fired or been replaced by a push.
  armedNs_ = -1;
  signalled_.store(false);
}

void EventQueue::deliver(EventSink* const* sink) {
  for (;;) {
    const auto tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return;
    const Record r = ring_[tail % kCapacity];
    // The record is copied out before the tail moves, because the producer may reuse the slot
    // right after.
    tail_.store(tail + 1, std::memory_order_release);
    EventSink* s = *sink;
    if (!s) continue;
    if (r.lost) {
      // Only the first lost record reaches a sink; later ones are consumed without delivery.
      if (lostDelivered_) continue;
      lostDelivered_ = true;
      s->onDeviceLost(r.value);
    } else {
      s->onSoundEvent(r.value);
    }
  }
}

}  // namespace orbi::sound
