// The texts of the seek and loop keys (protocol.h: SeekTo, LoopSpan,
// SpliceOut): whole numbers separated by one space. A text that does not
// parse reads as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbi {

struct SeekRequest {
  std::int64_t seq = 0;
  std::int64_t frame = 0;
};
struct LoopSpanFrames {
  std::int64_t a = 0;
  std::int64_t b = 0;
  bool valid() const { return a >= 0 && a < b; }
};
struct SpliceMark {
  std::int64_t seq = 0;
  std::int64_t offset = 0;  // bytes of FOut.dat
  std::int64_t frame = 0;   // source frame heard there
};

std::string seekText(const SeekRequest& r);
std::optional<SeekRequest> parseSeek(std::string_view text);
// "" for an invalid span (no loop).
std::string loopText(const LoopSpanFrames& s);
std::optional<LoopSpanFrames> parseLoop(std::string_view text);
std::string spliceText(const SpliceMark& m);
std::optional<SpliceMark> parseSplice(std::string_view text);

}  // namespace orbi
