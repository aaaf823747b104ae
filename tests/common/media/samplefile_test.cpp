// The file primitives and the block readers on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/media/loading.h"
#include "common/report.h"
#include "common/media/samplefile.h"
#include "tests/common/media/wavfixture.h"
#include "tests/support/testenv.h"

using namespace orbi;
using test::wav::Bytes;

namespace {

// Expected report texts are built with errorUsingText itself, so most cases check the routine and
// message chosen rather than the layout, which ReportTextIsExact pins down once.
std::string err(std::string_view routine, std::string_view message) { return errorUsingText(routine, message); }

// An open file that is closed at the end of the scope.
struct Open {
  // A file number from one of the sf open calls, -1 when the open was refused.
  sf::FileNo f;
  explicit Open(sf::FileNo n) : f(n) {}
  // Closing in the destructor is what lets each test end with openFileCount at zero.
  ~Open() { sf::fclose(f); }
};

}  // namespace

// The exact layout is "Error using <routine>", CRLF, a dashed rule, CRLF, then the message with
// its leading space; such reports carry no title and no icon.
TEST(SampleFile, ReportTextIsExact) {
  test::TempAppDir app;
  test::CapturingReporter cap;
  EXPECT_EQ(sf::open_wav(app.path("nothing")), -1);
  ASSERT_EQ(cap.reports.size(), 1u);
  EXPECT_EQ(cap.reports[0].text,
            "Error using open_wav.\r\n------------------------------------\r\n"
            " Cannot open specifid WAV file for input, because file not exist.");
  EXPECT_TRUE(cap.reports[0].title.empty());
  EXPECT_EQ(cap.reports[0].icon, BoxIcon::None);
}

TEST(SampleFile, OpenAddsTheExtensionOnlyToPathsWithoutAFullStop) {
  test::TempAppDir app;
  ::mkdir(app.path("v1.0").c_str(), 0700);
  ::mkdir(app.path("folder.wav").c_str(), 0700);
  // The files differ in length (1, 2 and 3 bytes), so flength shows which one an open actually
  // reached.
  test::writeFile(app.path("song.wav"), {1});
  test::writeFile(app.dir() + "/FOut.dat", {1, 2});  // a plain file of that name, beside the others
  test::writeFile(app.path("v1.0/take"), {1, 2, 3});
  test::writeFile(app.path("v1.0/other.wav"), {1});
  // The routine names here end in a full stop, unlike those in the other tests.
  const std::string noWav = err("open_wav.", " Cannot open specifid WAV file for input, because file not exist.");
  const std::string noDat = err("open_dat.", " Cannot open specifid dat file for input, because file not exist.");
  struct Case {
    bool dat;
    std::string path;
    std::int64_t length;  // -1: refused
    std::string report;
  };
  // "song" opens song.wav and "FOut" opens FOut.dat; "FOut.wav" already holds a full stop, so
  // open_dat adds nothing and finds no such file.
  const std::vector<Case> cases = {
      {false, "song", 1, ""},
      {false, "song.wav", 1, ""},
      {true, "FOut", 2, ""},
      {false, "v1.0/take", 3, ""},        // a full stop in a folder counts
      {false, "v1.0/other", -1, noWav},   // ... so no ".wav" is added
      {false, "folder", -1, noWav},       // a folder is not a file
      {true, "FOut.wav", -1, noDat},
      {true, "missing", -1, noDat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    test::CapturingReporter cap;
    Open f(c.dat ? sf::open_dat(app.path(c.path)) : sf::open_wav(app.path(c.path)));
    // Real file numbers start at 1, so only a refused open is measured as -1.
    EXPECT_EQ(f.f > 0 ? sf::flength(f.f) : -1, c.length);
    EXPECT_EQ(cap.texts(), c.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.report});
  }
  // Refused opens must not leave an entry behind either.
  EXPECT_EQ(sf::openFileCount(), 0u);
}

TEST(SampleFile, FileNumbersAreReused) {
  test::TempAppDir app;
  test::writeFile(app.path("a.dat"), {});
  const auto a = sf::open_raw(app.path("a.dat"));
  // Opening the same path twice gives two distinct numbers, each with its own position.
  const auto b = sf::open_raw(app.path("a.dat"));
  EXPECT_GE(a, 1);
  EXPECT_NE(a, b);
  sf::fclose(a);
  // Once a is closed, the next open hands the same number out again.
  EXPECT_EQ(sf::open_raw(app.path("a.dat")), a);
  sf::fclose(a);
  sf::fclose(b);
  sf::fclose(b);  // twice is harmless
  EXPECT_EQ(sf::openFileCount(), 0u);
  // A closed number has no position, so ftell reports -1.
  EXPECT_EQ(sf::ftell(a), -1);
}

TEST(SampleFile, SeekOrigins) {
  test::TempAppDir app;
  test::writeFile(app.path("ten.dat"), Bytes(10, 7));
  const std::string badOrigin = err("fseek", "The third operand must be SEEK_SET or SEEK_CUR or SEEK_END ");
  struct Case {
    // For a 10-byte file the valid positions run from 1 to 11, where 11 stands at the end.
    std::int64_t from;  // 1-based position before the call
    std::int64_t offset;
    std::string origin;
    int status;
    std::int64_t to;
    bool reported;
  };
  // Origin names match in any letter case, but an unknown name or a trailing space is reported. A
  // target outside 1..11 returns -1 silently and leaves the position as it was: from 4, SEEK_CUR
  // -4 would reach 0, so ftell stays 4.
  const std::vector<Case> cases = {
      {5, 0, "SEEK_SET", 0, 1, false},   {1, 3, "seek_cur", 0, 4, false},
      {4, -3, "Seek_Cur", 0, 1, false},  {1, 0, "Seek_End", 0, 11, false},
      {1, -10, "SEEK_END", 0, 1, false}, {1, 10, "SEEK_SET", 0, 11, false},  // length + 1: the end
      {3, 11, "SEEK_SET", -1, 3, false}, {3, 1, "SEEK_END", -1, 3, false},   // length + 2
      {4, -4, "SEEK_CUR", -1, 4, false}, {4, -1, "SEEK_SET", -1, 4, false},
      {4, 0, "SEEK_BEG", -1, 4, true},   {4, 0, "SEEK_SET ", -1, 4, true},
  };
  Open f(sf::open_dat(app.path("ten.dat")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin + " " + std::to_string(c.offset));
    // SEEK_SET counts from position 1, so offset from - 1 lands on from.
    ASSERT_EQ(sf::fseek(f.f, c.from - 1, "SEEK_SET"), 0);
    test::CapturingReporter cap;
    EXPECT_EQ(sf::fseek(f.f, c.offset, c.origin), c.status);
    EXPECT_EQ(sf::ftell(f.f), c.to);
    EXPECT_EQ(cap.texts(), c.reported ? std::vector<std::string>{badOrigin} : std::vector<std::string>{});
  }
}

TEST(SampleFile, ReadTable) {
  test::TempAppDir app;
  // Little-endian, so bytes 1 and 2 read as short give 0xFF01 = -255, and bytes 2 and 3 give
  // 0x80FF = -32513.
  test::writeFile(app.path("v.dat"), {0x01, 0xFF, 0x80, 0x00, 0xFE, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'});
  const std::string empty = err("fread", "Empty matrix: out of file size");
  struct Case {
    std::int64_t at;
    std::int64_t n;
    std::string precision;
    std::int32_t count;
    std::vector<std::int32_t> values;
    std::int32_t value;
    char kind;
    std::int64_t after;
    bool reported;
  };
  // Only whole values are read: from 9, a long needs four bytes but three remain, so count is 0
  // and the position stays at 9. An empty read before the end has value() -999 for short and long
  // and 999 for uchar; standing at 12, past the last byte, gives count -1, value 0 and the "Empty
  // matrix" report.
  const std::vector<Case> cases = {
      {1, 2, "short", 2, {-255, 128}, -255, 'i', 5, false},
      {2, 1, "short", 1, {-32513}, -32513, 'i', 4, false},
      {1, 1, "long", 1, {0x0080FF01}, 0x0080FF01, 'L', 5, false},
      {5, 1, "long", 1, {0x7FFFFFFE}, 0x7FFFFFFE, 'L', 9, false},
      {2, 3, "uchar", 3, {255, 128, 0}, 255, 'b', 5, false},
      {9, 4, "uchar", 3, {'a', 'b', 'c'}, 'a', 'b', 12, false},  // only what is left
      {9, 1, "long", 0, {}, -999, 'L', 9, false},                // too few bytes for one
      {9, 2, "short", 1, {0x6261}, 0x6261, 'i', 11, false},       // whole values only
      {11, 1, "short", 0, {}, -999, 'i', 11, false},
      {1, 0, "uchar", 0, {}, 999, 'b', 1, false},
      {12, 1, "uchar", -1, {}, 0, 'b', 12, true},  // standing at the end
      {12, 4, "long", -1, {}, 0, 'L', 12, true},
  };
  Open f(sf::open_dat(app.path("v.dat")));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " " + std::to_string(c.n) + " " + c.precision);
    ASSERT_EQ(sf::fseek(f.f, c.at - 1, "SEEK_SET"), 0);
    test::CapturingReporter cap;
    const sf::ReadResult r = sf::fread(f.f, c.n, c.precision);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.values, c.values);
    EXPECT_EQ(r.value(), c.value);
    EXPECT_EQ(r.kind, c.kind);
    // The position advances by count times the value size: from 9, one short ends at 11, leaving
    // 'c' unread.
    EXPECT_EQ(sf::ftell(f.f), c.after);
    EXPECT_EQ(cap.texts(), c.reported ? std::vector<std::string>{empty} : std::vector<std::string>{});
  }
}

// Both deblank functions turn codes into text, dropping leading and trailing blanks while keeping
// inner ones. Any code outside one byte (-1, 256, 300, 999) yields empty text and a report named
// for the function, whatever the kind.
TEST(SampleFile, Deblank) {
  test::TempAppDir app;
  struct Case {
    std::vector<std::int32_t> codes;
    char kind;
    std::string text;
    bool outOfRange;
  };
  const std::vector<Case> cases = {
      {{'f', 'm', 't', ' '}, 'b', "fmt", false},
      {{' ', 'a', ' ', 'b', ' '}, 'b', "a b", false},
      {{' ', ' '}, 'b', "", false},
      {{'A'}, 'b', "A", false},
      {{'A', 'B'}, 'L', "AB", false},
      {{999}, 'b', "", true},  // the uchar marker of an empty read
      {{300}, 'i', "", true},
      {{65, -1}, 'L', "", true},
      {{65, 256}, 'r', "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::CapturingReporter cap;
    EXPECT_EQ(sf::deblank(c.codes, c.kind), c.text);
    EXPECT_EQ(sf::deblank1(c.codes, c.kind), c.text);
    // Each call reports under its own routine name, so the two reports come in call order.
    if (c.outOfRange)
      EXPECT_EQ(cap.texts(), (std::vector<std::string>{err("deblank", "Out of range"), err("deblank1", "Out of range")}));
    else
      EXPECT_TRUE(cap.reports.empty());
  }
}

TEST(Loading, ReadFrameRangePositionsByFrame) {
  test::TempAppDir app;
  // 32003 stereo frames: frame i holds (i, -i) in 16 bits.
  std::vector<std::int16_t> s;
  for (int i = 1; i <= 32003; ++i) {
    s.push_back(static_cast<std::int16_t>(i));
    s.push_back(static_cast<std::int16_t>(-i));
  }
  // The canonical header takes 44 bytes, so the data starts at 1-based position 45, the value
  // passed to ReadFrameRange.
  test::writeFile(app.path("s.wav"), test::wav::canonical(2, 44100, 16, test::wav::pcm16(s)));
  test::writeFile(app.path("m.wav"), test::wav::canonical(1, 22050, 16, test::wav::pcm16({5, -6, 7})));
  struct Case {
    std::string file;
    int channels;
    std::int64_t first, last;
    std::vector<std::int16_t> samples;
    std::int64_t after;
  };
  // The position ends at 45 plus the bytes consumed: frames 1 and 2 in stereo take 8 bytes, giving
  // 53. In m.wav, asking for frames 3 to 4 pads the missing frame with 0 and stops at the data
  // end, 45 + 6, while an empty range 3..2 still moves to the start of frame 3, 45 + 4.
  const std::vector<Case> cases = {
      {"s.wav", 2, 1, 2, {1, -1, 2, -2}, 45 + 8},
      {"s.wav", 2, 32001, 32003, {32001, -32001, 32002, -32002, 32003, -32003}, 45 + 4 * 32003},
      {"m.wav", 1, 2, 3, {-6, 7}, 45 + 6},
      {"m.wav", 1, 3, 4, {7, 0}, 45 + 6},  // past the data: silence, no crash
      {"m.wav", 1, 3, 2, {}, 45 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.first));
    Open f(sf::open_wav(app.path(c.file)));
    SampleBlock block;
    ReadFrameRange(f.f, block, 45, c.channels, 16, c.first, c.last);
    EXPECT_EQ(block.channels, c.channels);
    EXPECT_EQ(block.samples, c.samples);
    EXPECT_EQ(sf::ftell(f.f), c.after);
  }
}

TEST(Loading, ReadSliceAtTheEdges) {
  test::TempAppDir app;
  // 100 stereo frames (400 bytes): frame i holds (i, 1000 + i).
  std::vector<std::int16_t> s;
  for (int i = 1; i <= 100; ++i) {
    s.push_back(static_cast<std::int16_t>(i));
    s.push_back(static_cast<std::int16_t>(1000 + i));
  }
  test::writeFile(app.path("FOut.dat"), test::wav::pcm16(s));
  auto odd = test::wav::pcm16(s);
  odd.insert(odd.end(), {9, 0});  // 402 bytes: a half frame at the end
  test::writeFile(app.path("odd.dat"), odd);
  test::writeFile(app.path("empty.dat"), {});
  struct Case {
    std::string file;
    int channels;
    std::size_t frames;
    std::int64_t first;
    std::int64_t read;
    std::vector<std::int16_t> head;  // the first samples of the block
    std::size_t framesAfter;
  };
  // ReadSlice fills at most the block's frame count starting at frame first and returns how many
  // it read; a read of nothing still leaves one frame in the block. The mono view counts 2-byte
  // samples, so sample 195 starts at byte 388, which holds frame 98's left value, and only 6
  // samples remain. In odd.dat the half frame's lone sample 9 is completed with a 0.
  const std::vector<Case> cases = {
      {"FOut.dat", 2, 10, 1, 10, {1, 1001}, 10},
      {"FOut.dat", 2, 10, 0, 10, {1, 1001}, 10},  // below 1 counts as 1
      {"FOut.dat", 2, 10, 98, 3, {98, 1098, 99, 1099, 100, 1100}, 3},
      {"FOut.dat", 2, 10, 101, 0, {}, 1},
      {"FOut.dat", 2, 10, 5000, 0, {}, 1},        // clamped to the length, still past the end
      {"FOut.dat", 1, 10, 195, 6, {98, 1098}, 6},  // mono view of the same bytes
      {"odd.dat", 2, 4, 100, 2, {100, 1100, 9, 0}, 2},  // 1.5 frames round to 2
      {"empty.dat", 2, 10, 1, 0, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.first));
    test::CapturingReporter cap;
    Open f(sf::open_dat(app.path(c.file)));
    SampleBlock block;
    block.channels = c.channels;
    block.resizeFrames(c.frames);
    EXPECT_EQ(ReadSlice(f.f, block, 1, c.first), c.read);
    EXPECT_EQ(block.frames(), c.framesAfter);
    ASSERT_GE(block.samples.size(), c.head.size());
    EXPECT_EQ(std::vector<std::int16_t>(block.samples.begin(), block.samples.begin() + static_cast<std::ptrdiff_t>(c.head.size())), c.head);
    // Reading at or past the end is never reported.
    EXPECT_TRUE(cap.reports.empty());
  }
}

TEST(Loading, DescribeSource) {
  test::TempAppDir app;
  test::writeFile(app.path("FOut.dat"), Bytes(400, 0));
  test::writeFile(app.path("half.dat"), Bytes(402, 0));
  test::writeFile(app.path("up.dat"), Bytes(406, 0));
  test::writeFile(app.path("empty.DAT"), {});
  test::writeFile(app.path("song.WAV"), test::wav::canonical(1, 22050, 16, Bytes(20, 0)));
  test::writeFile(app.path("bad.wav"), test::wav::text("RIFF"));
  struct Case {
    std::string file;
    int channels, bits;
    SourceDescription want;
    std::size_t reports;
  };
  // For .dat files the frame count is bytes / (channels x bits / 8), halves rounded to even: 402 /
  // 4 = 100.5 gives 100 and 406 / 4 = 101.5 gives 102, with data from position 1. A WAV supplies
  // its own values instead: 20 bytes of 16-bit mono give 10 frames from 45. A zero channel count,
  // a .txt name or a name without an extension is refused with no report.
  const std::vector<Case> cases = {
      {"FOut.dat", 2, 16, {true, 2, 16, 100, 1}, 0},
      {"half.dat", 2, 16, {true, 2, 16, 100, 1}, 0},  // 100.5 rounds to even
      {"up.dat", 2, 16, {true, 2, 16, 102, 1}, 0},    // 101.5 rounds to even
      {"empty.DAT", 2, 16, {true, 2, 16, 50000, 1}, 0},
      {"FOut.dat", 1, 8, {true, 1, 8, 400, 1}, 0},
      {"song.WAV", 2, 16, {true, 1, 16, 10, 45}, 0},  // the file's own values
      {"bad.wav", 2, 16, {}, 2},
      {"missing.dat", 2, 16, {}, 1},
      {"FOut.dat", 0, 16, {}, 0},
      {"song.txt", 2, 16, {}, 0},
      {"at", 2, 16, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::CapturingReporter cap;
    const SourceDescription d = DescribeSource(app.path(c.file), c.channels, c.bits);
    EXPECT_EQ(d.ok, c.want.ok);
    EXPECT_EQ(d.channels, c.want.channels);
    EXPECT_EQ(d.bits, c.want.bits);
    EXPECT_EQ(d.frameCount, c.want.frameCount);
    EXPECT_EQ(d.dataStart, c.want.dataStart);
    EXPECT_EQ(cap.reports.size(), c.reports);
  }
  // Every file DescribeSource opened, including those it refused, has been closed.
  EXPECT_EQ(sf::openFileCount(), 0u);
}
