#include "platform/sound/event_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/sound/device.h"

namespace orbi::sound {

EventQueue::EventQueue() { fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

EventQueue::~EventQueue() {
  if (fd_ >= 0) ::close(fd_);
}

void EventQueue::push(Record r) {
  const auto head = head_.load(std::memory_order_relaxed);
  if (head - tail_.load(std::memory_order_acquire) >= kCapacity) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  ring_[head % kCapacity] = r;
  head_.store(head + 1, std::memory_order_release);
  if (fd_ >= 0) {
    const std::uint64_t one = 1;
    // Full counter (never in practice) only means the owner is already woken.
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
  }
}

void EventQueue::pushEvent(std::int32_t eventId) { push(Record{false, eventId}); }
void EventQueue::pushLost(DsResult code) { push(Record{true, code}); }

void EventQueue::dispatch(EventSink* const* sink) {
  if (fd_ >= 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
  }
  for (;;) {
    const auto tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return;
    const Record r = ring_[tail % kCapacity];
    tail_.store(tail + 1, std::memory_order_release);
    EventSink* s = *sink;
    if (!s) continue;
    if (r.lost) {
      if (lostDelivered_) continue;
      lostDelivered_ = true;
      s->onDeviceLost(r.value);
    } else {
      s->onSoundEvent(r.value);
    }
  }
}

}  // namespace orbi::sound
