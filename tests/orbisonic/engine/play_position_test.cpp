// What the engine has played of FOut.dat, from its ring writes and the
// play cursor: whole, short and empty segments, a wrap, a cursor jump.
#include <gtest/gtest.h>

#include <vector>

#include "orbisonic/engine/play_position.h"

namespace orbi {
namespace {

// One write into the ring: the ring position it starts at and how many bytes of it came from the
// file. A count below the segment size is a short read, and 0 is an empty segment.
struct Write {
  std::uint32_t at;
  std::int32_t fileBytes;
  std::int64_t offset = -1;  // the file offset after it (-1: straight on)
};
// One scenario: ring and segment sizes in bytes, the writes in order, the play and next cursors,
// and the bytes of file the engine should report as heard.
struct Case {
  const char* what;
  std::int32_t ring, segment;
  std::vector<Write> writes;
  std::uint32_t play, next;
  std::int64_t played;
};

// Worked cases: a segment at 200 with the cursor at 250 gives 50. A short 30-byte read at 300
// counts only up to 30, so a cursor at 320 gives 100 + 20 = 120 and one at 340 is capped at 130.
// In a 400-byte ring, writes at 200, 300 and 0 with the cursor at 20 give 100 + 100 + 20 = 220.
// After the file offset moves to 5100, a cursor halfway into that segment gives 5000 + 50.
TEST(PlayPosition, BytesHeardFromTheRingAndTheCursor) {
  const std::vector<Case> cases{
      {"nothing written", 1600, 100, {}, 50, 200, 0},
      {"a queued segment", 1600, 100, {{200, 100}}, 100, 300, 0},
      {"half of it played", 1600, 100, {{200, 100}}, 250, 300, 50},
      {"all of it played", 1600, 100, {{200, 100}}, 300, 300, 100},
      {"a short read: its zeros", 1600, 100, {{200, 100}, {300, 30}}, 320, 400, 120},
      {"the short read heard", 1600, 100, {{200, 100}, {300, 30}}, 340, 400, 130},
      {"an empty segment after the end", 1600, 100, {{200, 100}, {300, 30}, {400, 0}}, 310, 500, 110},
      {"two segments queued", 1600, 100, {{200, 100}, {300, 100}, {400, 100}}, 350, 500, 150},
      {"across the ring's end", 400, 100, {{200, 100}, {300, 100}, {0, 100}}, 350, 100, 150},
      {"the cursor past the start", 400, 100, {{200, 100}, {300, 100}, {0, 100}}, 20, 100, 220},
      {"after a jump ahead", 1600, 100, {{200, 100}, {350, 100}}, 360, 450, 110},
      {"the file read from further on", 1600, 100, {{200, 100}, {300, 100, 5100}}, 350, 400, 5050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayPosition p;
    p.reset(c.ring, c.segment);
    // Mirrors what fileBytesRead should report. An explicit offset replaces the running total, and
    // otherwise the write's bytes add to it. In the last case the total goes 100, then 5100.
    std::int64_t read = 0;
    for (const Write& w : c.writes) {
      p.wrote(w.at, w.fileBytes, w.offset);
      read = w.offset >= 0 ? w.offset : read + w.fileBytes;
    }
    EXPECT_EQ(p.fileBytesRead(), read);
    EXPECT_EQ(p.played(c.play, c.next), c.played);
  }
}

}  // namespace
}  // namespace orbi
