/*
 * Writes and reads the seek, loop and splice texts; each parser goes through numbers(), which
 * checks the shape of the text, and then applies its own range rule.
 */
#include "common/store/seek_keys.h"

#include <array>
#include <charconv>

namespace orbi {

namespace {

// Exactly count whole numbers, one space between them.
template <std::size_t count>
std::optional<std::array<std::int64_t, count>> numbers(std::string_view text) {
  std::array<std::int64_t, count> v{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      // Exactly one space between numbers and none around them: '5  7', ' 5 7' and '5 7 ' fail.
      // from_chars takes '-' but not '+', and an int64 overflow also fails.
      if (p == end || *p != ' ') return std::nullopt;
      ++p;
    }
    auto [next, ec] = std::from_chars(p, end, v[i]);
    if (ec != std::errc{}) return std::nullopt;
    p = next;
  }
  if (p != end) return std::nullopt;
  return v;
}

}  // namespace

std::string seekText(const SeekRequest& r) { return std::to_string(r.seq) + " " + std::to_string(r.frame); }

std::optional<SeekRequest> parseSeek(std::string_view text) {
  auto v = numbers<2>(text);
  if (!v) return std::nullopt;
  // A negative frame is clamped to the start: '3 -20' gives seq 3, frame 0.
  return SeekRequest{(*v)[0], (*v)[1] < 0 ? 0 : (*v)[1]};
}

std::string loopText(const LoopSpanFrames& s) {
  return s.valid() ? std::to_string(s.a) + " " + std::to_string(s.b) : std::string();
}

std::optional<LoopSpanFrames> parseLoop(std::string_view text) {
  auto v = numbers<2>(text);
  if (!v) return std::nullopt;
  LoopSpanFrames s{(*v)[0], (*v)[1]};
  // '10 10' and '-1 5' read as absent, as does the empty text loopText writes for no loop.
  if (!s.valid()) return std::nullopt;
  return s;
}

std::string spliceText(const SpliceMark& m) {
  return std::to_string(m.seq) + " " + std::to_string(m.offset) + " " + std::to_string(m.frame);
}

std::optional<SpliceMark> parseSplice(std::string_view text) {
  auto v = numbers<3>(text);
  if (!v) return std::nullopt;
  return SpliceMark{(*v)[0], (*v)[1], (*v)[2]};
}

}  // namespace orbi
