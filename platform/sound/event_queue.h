// A fixed-size queue of notifications from a backend's thread to the owner's
// thread. push() never allocates, locks or blocks (it is called on the audio
// thread); producers must be serialised among themselves (the backends push
// under their mainloop lock). An eventfd signals the owner.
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

  // Owner side.
  int fd() const { return fd_; }
  // Delivers what is queued, one record at a time, re-reading `sink` before
  // each (a sink may clear itself). Lost is delivered once.
  void dispatch(EventSink* const* sink);
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Record {
    bool lost = false;
    std::int32_t value = 0;
  };
  void push(Record r);
  static constexpr std::size_t kCapacity = 1024;
  std::array<Record, kCapacity> ring_{};
  std::atomic<std::uint64_t> head_{0};  // next to write
  std::atomic<std::uint64_t> tail_{0};  // next to read
  std::atomic<std::uint64_t> dropped_{0};
  bool lostDelivered_ = false;
  int fd_ = -1;
};

}  // namespace orbi::sound
