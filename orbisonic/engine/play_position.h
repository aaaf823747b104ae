// PlayPosition: how many bytes of FOut.dat have been heard, from what the
// engine wrote into its ring and where the device's play cursor stands.
// Each refill writes one segment: the bytes read from the file first, the
// rest zeros. The bytes read so far minus those still queued ahead of the
// cursor have been played. A file run publishes the figure in the store
// (keys::OutPlayed) so Tempowarp ends the run once it has all been heard,
// however long the output stalled.
//
// GUI thread only; no allocation after construction.
#pragma once

#include <array>
#include <cstdint>

namespace orbi {

class PlayPosition {
 public:
  void reset(std::int32_t ringBytes, std::int32_t segmentBytes);
  // A segment written at ring offset `at` holding `fileBytes` bytes of the
  // file at its head, read up to file offset `fileOffset` (-1: right after
  // the last segment's). Call after the write, in the order of the writes.
  void wrote(std::uint32_t at, std::int32_t fileBytes, std::int64_t fileOffset = -1);
  // The file offset heard with the cursor at `play` and the next write due
  // at `next` (the end of the last segment written): bytes of the file
  // played when it is read straight through.
  std::int64_t played(std::uint32_t play, std::uint32_t next) const;
  std::int64_t fileBytesRead() const { return read_; }

 private:
  struct Written {
    std::uint32_t at = 0;
    std::int32_t fileBytes = 0;
  };
  // The ring never holds more segments than this unplayed.
  static constexpr int kKept = 16;
  std::array<Written, kKept> last_{};
  int count_ = 0, newest_ = -1;
  std::int64_t read_ = 0;
  std::int32_t ring_ = 0, segment_ = 0;
};

// Publishes a file run's play position in the store at most when it
// changed: one small write per segment played (about 11 a second).
class PlayPositionKey {
 public:
  // 0 at a run's start, before Tempowarp is started.
  void start();
  void publish(std::int64_t played);

 private:
  std::int64_t last_ = -1;
};

}  // namespace orbi
