// OutputReader: the engine's reading of FOut.dat while Tempowarp appends to
// it. A refill reads one segment: whole frames only (a frame caught
// half-written is left for the next refill, so the stream stays
// frame-aligned) and zeros after them, played as silence; nothing is lost,
// the next read goes on where this one stopped. A seek's splice jumps to
// where Tempowarp's new sound starts (output_reader.cpp).
//
// GUI thread only; no allocation in a read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbi {

class OutputReader {
 public:
  OutputReader() = default;
  ~OutputReader() { close(); }
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;

  // Opens `path` for reading; false with errno set.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // The file offset the next read starts from; -1 without a file.
  std::int64_t offset() const;

  // Fills `block` from the file: whole frames of `frameBytes`, zeros after
  // them, a waiting splice joined. Returns the bytes of sound in the block.
  // A read that keeps failing leaves zeros and counts in `failedReads`.
  // `fedBytes` is the engine's byte counter, kept as spliceFedAt().
  std::int64_t readSegment(std::span<unsigned char> block, std::int16_t frameBytes, std::int64_t fedBytes,
                           std::uint64_t& failedReads);

  // The next read fades into the sound at byte `offset` (see
  // CPlayDat::FollowSplice); false without a file or for a negative offset.
  bool followSplice(std::int64_t offset, std::int32_t sampleRate, std::int32_t segmentBytes);
  // The engine's byte counter where the last splice's sound starts (-1: none).
  std::int64_t spliceFedAt() const { return spliceFedAt_; }

 private:
  std::int64_t joinSplice(std::span<unsigned char> block, std::int64_t got, std::int64_t fedBytes);

  int fd_ = -1;
  // The offset to jump to at the next read (-1: none), the old sound faded
  // out there.
  std::int64_t pendingSplice_ = -1;
  std::vector<unsigned char> spliceOld_;
  std::int64_t spliceFedAt_ = -1;
};

}  // namespace orbi
