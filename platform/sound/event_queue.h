// A fixed-size queue of notifications from a backend's thread to the owner's
// thread. push() never allocates, locks or blocks (it is called on the audio
// thread); producers must be serialised among themselves (the backends push
// under their mainloop lock). A timerfd signals the owner: a push makes it
// fire at once, and the owner may also set it to wake itself at a time of
// its choosing (the next notification position), so a backend need not wake
// a thread of its own only to wake the owner.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/sound/dserror.h"

namespace orbi::sound {

class EventSink;

class EventQueue {
 public:
  EventQueue();
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Producer side (any one thread at a time).
  void pushEvent(std::int32_t eventId);
  void pushLost(DsResult code);
  // Between beginDispatch() and deliver(), under the producers' lock: queues
  // without signalling (the owner is about to deliver it anyway).
  void pushEventQuietly(std::int32_t eventId) { store(Record{false, eventId}); }

  // Owner side.
  int fd() const { return fd_; }
  // Delivers what is queued, one record at a time, re-reading `sink` before
  // each (a sink may clear itself). Lost is delivered once.
  void dispatch(EventSink* const* sink) {
    beginDispatch();
    deliver(sink);
  }
  // dispatch() in two steps, for an owner that adds its own events between.
  void beginDispatch();
  void deliver(EventSink* const* sink);
  // Makes fd() readable at `monotonicNs` (CLOCK_MONOTONIC), or at once when
  // something is queued. Replaces the time set before; a push still wakes
  // at once.
  void wakeAt(std::int64_t monotonicNs);
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Record {
    bool lost = false;
    std::int32_t value = 0;
  };
  void push(Record r);
  bool store(Record r);
  void arm(std::int64_t monotonicNs);
  static constexpr std::size_t kCapacity = 1024;
  std::array<Record, kCapacity> ring_{};
  std::atomic<std::uint64_t> head_{0};  // next to write
  std::atomic<std::uint64_t> tail_{0};  // next to read
  std::atomic<std::uint64_t> dropped_{0};
  // Set by a push that armed the timer to fire at once; cleared by the owner
  // before it drains, so pushes between two wake-ups arm it only once.
  std::atomic<bool> signalled_{false};
  std::int64_t armedNs_ = -1;  // owner side: the time last set by wakeAt
  bool lostDelivered_ = false;
  int fd_ = -1;
};

}  // namespace orbi::sound
