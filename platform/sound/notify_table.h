// Notification positions of a ring buffer and which of them a move of the
// position crosses. Sized at set-up; crossings() neither allocates nor
// blocks, so backends call it on the audio thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/sound/device.h"

namespace orbi::sound {

class NotifyTable {
 public:
  static constexpr std::size_t kMaxPositions = 64;
  // DSERR_INVALIDPARAM for offsets outside the ring or too many positions.
  DsResult set(std::span<const NotifyPosition> positions, std::uint32_t ringBytes);
  // Calls emit(eventId) for every position passed when the absolute position
  // (bytes since the ring's start, not wrapped) moves from `from` to `to`,
  // in order. A move of more than two rounds keeps only the last round.
  template <class Emit>
  void crossings(std::uint64_t from, std::uint64_t to, Emit&& emit) const {
    if (to <= from || ringBytes_ == 0 || count_ == 0) return;
    if (to - from > 2ull * ringBytes_) from = to - ringBytes_;
    for (std::uint64_t base = (from / ringBytes_) * ringBytes_; base < to; base += ringBytes_)
      for (std::size_t i = 0; i < count_; ++i) {
        const std::uint64_t x = base + positions_[i].offsetBytes + 1;
        if (x > from && x <= to) emit(positions_[i].eventId);
      }
  }
  // The first absolute position after `from` at which a position is
  // passed; 0 when the table is empty.
  std::uint64_t nextCrossing(std::uint64_t from) const {
    if (ringBytes_ == 0 || count_ == 0) return 0;
    const std::uint64_t base = (from / ringBytes_) * ringBytes_;
    for (std::size_t i = 0; i < count_; ++i) {
      const std::uint64_t x = base + positions_[i].offsetBytes + 1;
      if (x > from) return x;
    }
    return base + ringBytes_ + positions_[0].offsetBytes + 1;
  }
  // Events of the stop position (kOffsetStop).
  template <class Emit>
  void stopEvents(Emit&& emit) const {
    for (std::size_t i = 0; i < stopCount_; ++i) emit(stopIds_[i]);
  }

 private:
  std::array<NotifyPosition, kMaxPositions> positions_{};  // sorted by offset
  std::size_t count_ = 0;
  std::array<std::int32_t, 4> stopIds_{};
  std::size_t stopCount_ = 0;
  std::uint32_t ringBytes_ = 0;
};

}  // namespace orbi::sound
