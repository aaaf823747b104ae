// wavread on generated files: what it describes, every message a file can
// cause, and the mended faults.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/report.h"
#include "common/media/samplefile.h"
#include "common/media/wavread.h"
#include "tests/common/media/wavfixture.h"
#include "tests/support/testenv.h"

using namespace orbi;
using namespace orbi::test::wav;

namespace {

// Expected report strings are built by errorUsingText from the routine and the message, and the
// tests compare them whole with the captured texts, so case, spacing and punctuation must match
// exactly.
std::string err(std::string_view routine, std::string_view message) { return errorUsingText(routine, message); }

// The fields a test states; -1 leaves a field unchecked.
struct Want {
  // Cases fill these fields in declaration order: tag, channels, rate, bits, frame count,
  // DataStart, DataEnd. Start and end are one-based and inclusive, so 45 and 84 cover bytes 45 to
  // 84 of an 84-byte file.
  std::int32_t tag = 1, channels, rate, bits, frames, start, end;
  // Only the 18-byte fmt case sets this; every other case expects 0.
  std::int32_t extra = 0;
};

// Uses EXPECT_EQ rather than ASSERT so that every mismatching field of one case is reported.
// BytesPerSecond, BlockAlign and FileLength are left to the callers.
void expectInfo(const WavInfo& w, const Want& e) {
  EXPECT_EQ(w.FormatTag, e.tag);
  EXPECT_EQ(w.Channels, e.channels);
  EXPECT_EQ(w.SampleRate, e.rate);
  EXPECT_EQ(w.BitsPerSample, e.bits);
  EXPECT_EQ(w.FrameCount, e.frames);
  EXPECT_EQ(w.DataStart, e.start);
  EXPECT_EQ(w.DataEnd, e.end);
  EXPECT_EQ(w.ExtraSize, e.extra);
}

// Every failure must return this all-zero description. All eleven fields are checked, FileLength
// included, so a reader that fills some fields before failing does not pass.
bool isEmpty(const WavInfo& w) {
  return w.FormatTag == 0 && w.Channels == 0 && w.SampleRate == 0 && w.BytesPerSecond == 0 && w.BlockAlign == 0 &&
         w.BitsPerSample == 0 && w.ExtraSize == 0 && w.FrameCount == 0 && w.DataStart == 0 && w.DataEnd == 0 &&
         w.FileLength == 0;
}

// PCM stereo 16-bit: block align is 2 * 16 / 8 = 4 and byte rate is 44100 * 4 = 176400, in a
// 16-byte payload with no extra size.
const Bytes kStereo = fmt(1, 2, 44100, 16);
const Bytes kFrames10 = zeros(40);  // 10 stereo 16-bit frames

}  // namespace

// The header takes 12 bytes, the fmt chunk 8 + 16 and the data header 8, which makes 44 bytes;
// then come 40 data bytes. That gives a file length of 84, data from byte 45 to 84, and 40 / 4 =
// 10 frames.
TEST(WavRead, CanonicalFile) {
  test::TempAppDir app;
  test::CapturingReporter cap;
  test::writeFile(app.path("a.wav"), canonical(2, 44100, 16, kFrames10));
  // The name lacks the .wav suffix the file was written with, and the expected values rest on
  // wavread opening a.wav from it.
  const WavInfo w = wavread(app.path("a"));
  expectInfo(w, {1, 2, 44100, 16, 10, 45, 84});
  EXPECT_EQ(w.BytesPerSecond, 176400);
  EXPECT_EQ(w.BlockAlign, 4);
  EXPECT_EQ(w.FileLength, 84);
  // A good file produces no report at all.
  EXPECT_TRUE(cap.reports.empty());
}

TEST(WavRead, DescribesReadableLayouts) {
  test::TempAppDir app;
  // A 10-byte chunk takes 18 bytes with its header. That moves the data from 45 to 63, whichever
  // side of fmt the chunk sits on.
  const Bytes list10 = zeros(10);
  Bytes fact;
  // A 4-byte fact chunk (12 bytes with its header) shifts the data to 57. Its count 12345 is
  // ignored, and the frame count still comes from the data size.
  put32(fact, 12345);
  struct Case {
    std::string name;
    Bytes file;
    Want want;
    std::vector<std::string> reports;
  };
  // Worked cases. The extensible fmt is 40 bytes, so data starts at 12 + 48 + 8 + 1 = 69 and its
  // 18 bytes end at 86. With bits taken as 16 the frame size is 2 * 16 / 8 = 4, so 18 / 4 gives 4
  // frames, not the 3 that the written block align of 6 would give. The unpadded 3-byte LIST puts
  // data at 56, and 68 / 4 = 17 frames end at 123. With size 0xFFFFFFFF and 41 data bytes, data
  // ends at the last byte, 85, and 41 / 4 rounds down to 10 frames.
  const std::vector<Case> cases = {
      {"LIST before fmt", riff({{"LIST", list10}, {"fmt ", kStereo}, {"data", kFrames10}}),
       {1, 2, 44100, 16, 10, 63, 102}, {}},
      {"LIST between fmt and data", riff({{"fmt ", kStereo}, {"LIST", list10}, {"data", kFrames10}}),
       {1, 2, 44100, 16, 10, 63, 102}, {}},
      {"chunks after data are never reached",
       [] { auto b = riff({{"fmt ", kStereo}, {"data", kFrames10}}); b.insert(b.end(), {'L', 'I', 'S', 'T', 0xFF}); return b; }(),
       {1, 2, 44100, 16, 10, 45, 84}, {}},
      {"lower-case riff and wave", riff({{"fmt ", kStereo}, {"data", kFrames10}}, "wave", "riff"),
       {1, 2, 44100, 16, 10, 45, 84}, {}},
      {"fmt of 18 bytes reads the extra size", riff({{"fmt ", fmt(1, 1, 22050, 16, 0x1234)}, {"data", zeros(6)}}),
       {1, 1, 22050, 16, 3, 47, 52, 0x1234}, {}},
      {"extensible fmt of 40 bytes: bits not read, taken as 16",
       riff({{"fmt ", [] { auto f = fmt(-2, 2, 48000, 24, 22); f.resize(40, 0); return f; }()}, {"data", zeros(18)}}),
       {-2, 2, 48000, 16, 4, 69, 86}, {}},
      {"bits 0 become 16", riff({{"fmt ", fmt(1, 1, 22050, 0, std::nullopt, 2)}, {"data", zeros(8)}}),
       {1, 1, 22050, 16, 4, 45, 52}, {}},
      {"fact count is replaced", riff({{"fact", fact}, {"fmt ", kStereo}, {"data", kFrames10}}),
       {1, 2, 44100, 16, 10, 57, 96}, {}},
      {"INFO skipped", riff({{"fmt ", kStereo}, {"INFO", zeros(4)}, {"data", kFrames10}}),
       {1, 2, 44100, 16, 10, 57, 96}, {}},
      {"8-bit mono", canonical(1, 11025, 8, zeros(7)), {1, 1, 11025, 8, 7, 45, 51}, {}},
      // A size that cannot be skipped: one box, then the walk goes on from
      // right after that header, where this file has its real chunks.
      {"oversized chunk", riff({{"junk", {}, 0x7FFFFFF0}, {"fmt ", kStereo}, {"data", kFrames10}}),
       {1, 2, 44100, 16, 10, 53, 92}, {"Incorrect chunk size information in RIFF file. "}},
      // Mended: the pad byte after an odd chunk.
      {"odd chunk with its pad byte", riff({{"LIST", zeros(5)}, {"fmt ", kStereo}, {"data", kFrames10}}),
       {1, 2, 44100, 16, 10, 59, 98}, {}},
      {"odd chunk without pad byte", riff({{"LIST", zeros(5), std::nullopt, false}, {"fmt ", kStereo}, {"data", kFrames10}}),
       {1, 2, 44100, 16, 10, 58, 97}, {}},
      // Unpadded, and the next header shifted by one still looks like text
      // ("ata" + the size's low byte 'D').
      {"odd chunk without pad byte before data", riff({{"fmt ", kStereo}, {"LIST", text("abc"), std::nullopt, false}, {"data", zeros(68)}}),
       {1, 2, 44100, 16, 17, 56, 123}, {}},
      // Mended: a data size past the end covers the bytes present.
      {"data size past the end", riff({{"fmt ", kStereo}, {"data", kFrames10, 1000}}), {1, 2, 44100, 16, 10, 45, 84}, {}},
      {"data size 0xFFFFFFFF", riff({{"fmt ", kStereo}, {"data", zeros(41), 0xFFFFFFFF, false}}),
       {1, 2, 44100, 16, 10, 45, 85}, {}},
      {"empty data chunk", riff({{"fmt ", kStereo}, {"data", {}}}), {1, 2, 44100, 16, 0, 45, 44}, {}},
  };
  // Every case reuses one file name, so each write replaces the previous case's file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(app.path("case.wav"), c.file);
    // A fresh reporter per case keeps one case's reports out of the next case's comparison.
    test::CapturingReporter cap;
    const WavInfo w = wavread(app.path("case.wav"));
    expectInfo(w, c.want);
    // Every readable file reports its own full length, including any bytes after the data chunk.
    EXPECT_EQ(w.FileLength, static_cast<std::int32_t>(c.file.size()));
    EXPECT_EQ(cap.texts(), c.reports);
    // wavread must have closed its file by the time it returns, whichever path it took.
    EXPECT_EQ(sf::openFileCount(), 0u);
  }
}

TEST(WavRead, EveryFailureReportsAndGivesAnEmptyDescription) {
  test::TempAppDir app;
  // A read that finds no bytes at all adds emptyMatrix before the routine's own report, as the
  // empty file, the 8-byte file and the file ending after fmt show. A read that gets only part of
  // its bytes, as at 10 or 14 bytes, reports once.
  const std::string emptyMatrix = err("fread", "Empty matrix: out of file size");
  const std::string truncHeader = err("read_ckinfo", "Truncated chunk header found -possibly not a WAV file");
  // Same payload as kStereo; cut trims copies of it to make short fmt chunks.
  const Bytes pcm = fmt(1, 2, 44100, 16);
  struct Case {
    std::string name;
    Bytes file;
    std::vector<std::string> reports;
  };
  // The canonical file with no data is 44 bytes. Cuts at 8, 10, 14 and 18 therefore end after the
  // RIFF size, inside the form type, inside the first chunk id and inside its size. Cuts at 26, 35
  // and 37 end 6, 15 and 17 bytes into the fmt payload. Channels -2 and -1 are written as 65534
  // and 65535. Each LIST garbage header carries size 0xFFFFFFF8, yet the file yields a single
  // report with no routine prefix.
  const std::vector<Case> cases = {
      {"empty file", {}, {emptyMatrix, truncHeader}},
      {"10 bytes", cut(canonical(2, 44100, 16, {}), 10),
       {err("find_refftype", "Truncated RIFF data found- possibly not a WAV file")}},
      {"8 bytes", cut(canonical(2, 44100, 16, {}), 8),
       {emptyMatrix, err("find_refftype", "Truncated RIFF data found- possibly not a WAV file")}},
      {"not RIFF", riff({}, "WAVE", "RIFX"), {err("read_cktype", "<RIFF-ck> did not appear as expected")}},
      {"not WAVE", riff({{"avih", zeros(8)}}, "AVI "), {err("find_refftype", "Not a WAV file")}},
      {"cut chunk header", cut(canonical(2, 44100, 16, {}), 14), {truncHeader}},
      {"cut chunk size", cut(canonical(2, 44100, 16, {}), 18),
       {err("read_ckinfo", "Truncated chunk data found- possibly not a WAV file")}},
      {"no data chunk", riff({{"fmt ", pcm}}), {emptyMatrix, truncHeader}},
      {"data before fmt", riff({{"data", kFrames10}, {"fmt ", pcm}}),
       {err("wavread", "Corrupt WAV file : found data before format information.")}},
      {"fmt of 13 bytes", riff({{"fmt ", cut(pcm, 13)}, {"data", kFrames10}}),
       {err("read_waveformat", "Error reading <wave-fmt> chunk")}},
      {"fmt cut inside its fields", cut(riff({{"fmt ", pcm}}), 26),
       {err("read_waveformat", "Error reading <wave-fmt> chunk")}},
      {"PCM fmt of 15 bytes", riff({{"fmt ", cut(pcm, 15)}, {"data", kFrames10}}),
       {err("read_waveformat", "error reading <wave-fmt> chunk")}},
      {"PCM bits missing", cut(riff({{"fmt ", pcm}}), 35),
       {err("read_waveformat", "Error reading PCM <wave-fmt> chunk")}},
      {"PCM extra size missing", cut(riff({{"fmt ", fmt(1, 2, 44100, 16, 0)}}), 37),
       {err("read_waveformat", "Error reading PCM <wave-fmt> chunc.")}},
      {"PCM fmt longer than the file", riff({{"fmt ", fmt(1, 2, 44100, 16, 0), 20}}),
       {err("read_waveformat", "Error reading <wave_fmt> chunk.")}},
      {"other fmt longer than the file", riff({{"fmt ", cut(fmt(3, 2, 44100, 32), 14), 20}}),
       {err("read_waveformat", "Error reading <wave_fmt> chunk.")}},
      {"fact of 3 bytes", riff({{"fact", zeros(3)}, {"fmt ", pcm}, {"data", kFrames10}}),
       {err("read_factck", "Error reading <fact-ck> chunc.")}},
      {"fact longer than the file", riff({{"fmt ", pcm}, {"fact", zeros(8), 100}}),
       {err("read_factck", "Error reading <fact-ck> chunk")}},
      // Mended: a frame count would divide by these.
      {"zero channels", riff({{"fmt ", fmt(1, 0, 44100, 16, std::nullopt, 4)}, {"data", kFrames10}}),
       {err("read_waveformat", "Invalid <wave-fmt> chunk: the channel count must be 1 or more")}},
      // The field is unsigned: -2 is 65534 channels, -1 is 65535.
      {"negative channels", riff({{"fmt ", fmt(1, -2, 44100, 16, std::nullopt, 4)}, {"data", kFrames10}}),
       {err("read_waveformat", "Invalid <wave-fmt> chunk: 65534 channels are more than this reader takes (at most 32767)")}},
      {"65535 channels", riff({{"fmt ", fmt(1, -1, 44100, 16, std::nullopt, 4)}, {"data", kFrames10}}),
       {err("read_waveformat", "Invalid <wave-fmt> chunk: 65535 channels are more than this reader takes (at most 32767)")}},
      // A size that cannot be skipped, then garbage whose every header has
      // another such size: one report for the file, not one per header.
      {"oversized LIST then garbage",
       riff({{"fmt ", pcm}, {"LIST", [] { Bytes b; for (int i = 0; i < 4000; ++i) b.insert(b.end(), {'a', 'b', 'c', 'd', 0xF8, 0xFF, 0xFF, 0xFF}); return b; }(), 0xFFFFFFF8}, {"data", kFrames10}}),
       {"Incorrect chunk size information in RIFF file. "}},
      {"oversized LIST then the end", riff({{"fmt ", pcm}, {"LIST", zeros(3), 0xFFFFFFF8, false}}),
       {"Incorrect chunk size information in RIFF file. "}},
      {"zero block size", riff({{"fmt ", fmt(1, 2, 44100, 16, std::nullopt, 0)}, {"data", kFrames10}}),
       {err("read_waveformat", "Invalid <wave-fmt> chunk: the block size must be 1 or more")}},
      {"negative bits", riff({{"fmt ", fmt(1, 2, 44100, -16, std::nullopt, 4)}, {"data", kFrames10}}),
       {err("read_waveformat", "Invalid <wave-fmt> chunk: the sample size must not be negative")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(app.path("case.wav"), c.file);
    test::CapturingReporter cap;
    // Whatever the fault, the result is the all-zero description, never a partly filled one.
    EXPECT_TRUE(isEmpty(wavread(app.path("case.wav"))));
    EXPECT_EQ(cap.texts(), c.reports);
    // The file is closed on every failure path as well.
    EXPECT_EQ(sf::openFileCount(), 0u);
  }
  // A missing file: only open_wav's report.
  test::CapturingReporter cap;
  // Nothing was written at this name, so the open fails before any chunk is read and exactly one
  // report is expected.
  EXPECT_TRUE(isEmpty(wavread(app.path("missing"))));
  EXPECT_EQ(cap.texts(), std::vector<std::string>{
                             err("open_wav.", " Cannot open specifid WAV file for input, because file not exist.")});
}

// Sparse files stand in for huge ones: the 32-bit fields never wrap.
TEST(WavRead, HugeFilesKeepThe32BitFieldsInRange) {
  // WavInfo fields are 32-bit signed, so any value past kMax must come back as kMax.
  test::TempAppDir app;
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::string name;
    Bytes header;
    // The size the file is extended to with truncate. This leaves a hole, so no gigabytes are
    // actually written.
    off_t length;
    Want want;
    std::int32_t fileLength;
  };
  // In 1-bit mono the data is 2^28 + 2^20 - 44 bytes. At 8 samples per byte that is 2^31 + 2^23 -
  // 352 frames, past kMax, so FrameCount is kMax while both lengths still fit. At 3 GiB the file
  // length and DataEnd stop at kMax, which leaves kMax - 45 + 1 = kMax - 44 data bytes and (kMax -
  // 44) / 4 frames.
  const std::vector<Case> cases = {
      // 1-bit mono: 2^28 + 2^20 bytes are more than 2^31 frames.
      {"frame count", riff({{"fmt ", fmt(1, 1, 44100, 1, std::nullopt, 1)}, {"data", {}, 0xFFFFFFFF}}),
       (off_t{1} << 28) + (off_t{1} << 20), {1, 1, 44100, 1, kMax, 45, (1 << 28) + (1 << 20)}, (1 << 28) + (1 << 20)},
      {"file of 3 GiB", riff({{"fmt ", kStereo}, {"data", {}, 0xFFFFFFFF}}), off_t{3} << 30,
       {1, 2, 44100, 16, (kMax - 44) / 4, 45, kMax}, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = app.path("huge.wav");
    test::writeFile(path, c.header);
    // ASSERT ends the test if the file cannot be extended, since the expectations below assume the
    // full length.
    ASSERT_EQ(::truncate(path.c_str(), c.length), 0);
    test::CapturingReporter cap;
    const WavInfo w = wavread(path);
    expectInfo(w, c.want);
    EXPECT_EQ(w.FileLength, c.fileLength);
    // Clamping to kMax produces no report.
    EXPECT_TRUE(cap.reports.empty());
    ::unlink(path.c_str());
  }
}
