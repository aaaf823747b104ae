/*
 * Counts the file bytes heard: wrote() keeps the last 16 segments in a circular history along with
 * the file bytes read, played() subtracts those still queued ahead of the play cursor, and
 * PlayPositionKey writes the result to the store only when it changes.
 */
#include "orbisonic/engine/play_position.h"

#include <algorithm>

#include "common/store/settings.h"

namespace orbi {

void PlayPosition::reset(std::int32_t ringBytes, std::int32_t segmentBytes) {
  ring_ = ringBytes;
  segment_ = segmentBytes;
  count_ = 0;
  newest_ = -1;
  read_ = 0;
}

void PlayPosition::wrote(std::uint32_t at, std::int32_t fileBytes, std::int64_t fileOffset) {
  newest_ = (newest_ + 1) % kKept;
  last_[static_cast<std::size_t>(newest_)] = {at, fileBytes};
  count_ = std::min(count_ + 1, kKept);
  // An offset, not a sum: a reader that skips ahead in the file is followed.
  read_ = fileOffset >= 0 ? fileOffset : read_ + fileBytes;
}

std::int64_t PlayPosition::played(std::uint32_t play, std::uint32_t next) const {
  if (ring_ <= 0 || segment_ <= 0) return read_;
  const auto ring = static_cast<std::int64_t>(ring_);
  // Forward ring distance from `from` to `to`, kept in [0, ring) even when the subtraction is
  // negative.
  auto behind = [ring](std::int64_t from, std::int64_t to) { return ((to - from) % ring + ring) % ring; };
  const std::int64_t queued = behind(play, next);
  std::int64_t unplayed = 0, lastEnd = -1;
  for (int k = 0; k < count_; ++k) {
    const Written& w = last_[static_cast<std::size_t>((newest_ - k + kKept) % kKept)];
    // How far the segment's end lies behind the next write.
    const std::int64_t endBehind = behind(w.at + static_cast<std::int64_t>(segment_), next);
    if (endBehind < lastEnd || endBehind >= queued) break;  // played, or a round ago
    lastEnd = endBehind;
    // Only a segment's last `tail` bytes are still queued, and its file bytes sit at its head.
    // With segment 4096, queued 6000 and full segments, the newest adds 4096, the next (end 4096
    // behind) adds 4096 - 2192 = 1904, and the third (8192 behind) stops the loop.
    const std::int64_t tail = std::min<std::int64_t>(queued - endBehind, segment_);
    unplayed += std::max<std::int64_t>(0, w.fileBytes - (segment_ - tail));
  }
  return read_ - unplayed;
}

void PlayPositionKey::start() {
  last_ = 0;
  SharedSettings::instance().writeInt(keys::OutPlayed, 0);
}

void PlayPositionKey::publish(std::int64_t played) {
  // Skips the store write when the figure has not moved.
  if (played == last_) return;
  last_ = played;
  SharedSettings::instance().writeInt(keys::OutPlayed, played);
}

}  // namespace orbi
