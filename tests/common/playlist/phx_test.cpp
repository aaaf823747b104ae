// The play-list file: record layout, reading back, the text field's code
// page, the split of source and time, and a write that never destroys the
// file it replaces. Real files in a temporary folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/playlist/phx.h"
#include "tests/support/testenv.h"

namespace orbi::test {
namespace {

namespace fs = std::filesystem;
using phx::kRecordSize;

// Each number is narrowed to char, so only values up to 255 give the intended byte.
std::string bytesOf(std::initializer_list<unsigned> list) {
  std::string s;
  for (unsigned b : list) s += static_cast<char>(b);
  return s;
}

// A record made by hand: nine values given as their little-endian bytes,
// then the text field.
std::string handRecord(const std::vector<std::string>& slotBytes, const std::string& field) {
  std::string r;
  for (const std::string& s : slotBytes) r += s;
  r += field;
  // Pads the record with blanks; callers must keep slot bytes plus field within kRecordSize, since
  // the pad count is an unsigned difference.
  r.append(kRecordSize - r.size(), ' ');
  return r;
}

// Eight raw bytes per value in the little-endian order the record stores them; handRecord joins
// nine of these in slot order.
const std::string kZero = bytesOf({0, 0, 0, 0, 0, 0, 0, 0});
const std::string k2 = bytesOf({0, 0, 0, 0, 0, 0, 0x00, 0x40});
const std::string k100 = bytesOf({0, 0, 0, 0, 0, 0, 0x59, 0x40});
const std::string k500 = bytesOf({0, 0, 0, 0, 0, 0x40, 0x7F, 0x40});
const std::string k1_5 = bytesOf({0, 0, 0, 0, 0, 0, 0xF8, 0x3F});

TEST(PhxRecord, LayoutByteByByte) {
  PartRow row = PartRow::newItem("/music/Song.wav");
  // The expected record below carries k1_5 in the third position, so TrackIndex addresses slot
  // index 2.
  row.slotValues[PartRow::TrackIndex] = 1.5;
  // The text field holds the source, a slash, then the time text.
  const std::string r = phx::record(row, "00:03:07");
  const std::string expected = handRecord({kZero, k2, k1_5, k500, k100, k500, k500, k500, k100},
                                          "/music/Song.wav/00:03:07");
  ASSERT_EQ(r.size(), kRecordSize);
  // Comparing byte by byte reports the first differing offset instead of printing two unreadable
  // strings.
  for (std::size_t i = 0; i < kRecordSize; ++i)
    ASSERT_EQ(static_cast<unsigned char>(r[i]), static_cast<unsigned char>(expected[i])) << "byte " << i;

  // The empty row of an empty list writes zeros.
  PartRow empty;
  empty.SourceText = "x";
  EXPECT_EQ(phx::record(empty, "00:00:01"), handRecord(std::vector<std::string>(9, kZero), "x/00:00:01"));
}

TEST(PhxRecord, ThreeRecordsThroughAFileReadBackEqual) {
  TempAppDir dir;
  struct Item {
    PartRow row;
    std::string time;
  };
  std::vector<Item> items = {{PartRow::newItem("/music/one.wav"), "00:03:07"},
                             {PartRow::newItem("/music/two words/Two.wav"), "01:02:05"},
                             {PartRow::newItem("/music/Café €/Ünïcødé.wav"), "00:00:00"}};
  // Every slot is set by hand, so the second record differs from the new-item values in all nine.
  items[1].row.slotValues = {1, 2, 2, 0, 200, 1000, 13, 987, 25};
  items[2].row.slotValues[PartRow::SoundPitch] = 0.1;
  // An empty slot; the read-back value is compared with row.value(), which must give what record()
  // stored for it.
  items[2].row.slotValues[PartRow::BallSpeed] = std::nullopt;

  std::string bytes;
  for (const Item& it : items) bytes += phx::record(it.row, it.time);
  const std::string path = dir.path("list.phx");
  ASSERT_TRUE(phx::writeFile(path, bytes));
  const std::optional<std::string> back = phx::readFile(path);
  ASSERT_TRUE(back);
  // Three records of kRecordSize bytes each; 981 bytes means 327 per record, nine 8-byte values
  // plus a 255-byte text field.
  ASSERT_EQ(back->size(), 981u);

  const std::vector<phx::Record> records = phx::parse(*back);
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (int s = 0; s < PartRow::Count; ++s)
      EXPECT_EQ(records[i].slotValues[s], items[i].row.value(static_cast<PartRow::Slot>(s))) << i << "/" << s;
    // Non-ASCII names such as the third must come back as the same UTF-8 text after encoding on
    // write and decoding on read.
    const std::optional<phx::SplitText> split = phx::splitText(records[i].text);
    ASSERT_TRUE(split) << records[i].text;
    EXPECT_EQ(split->source, items[i].row.SourceText);
    EXPECT_EQ(split->time, items[i].time);
  }

  // Two records over a file of five leave two.
  ASSERT_TRUE(phx::writeFile(path, bytes + bytes.substr(0, 2 * kRecordSize)));
  ASSERT_EQ(phx::readFile(path)->size(), 5 * kRecordSize);
  ASSERT_TRUE(phx::writeFile(path, bytes.substr(0, 2 * kRecordSize)));
  EXPECT_EQ(phx::parse(*phx::readFile(path)).size(), 2u);
}

TEST(PhxParse, WholeRecordsOnlyAndValuesAsStored) {
  const double inf = std::numeric_limits<double>::infinity();
  // One record whose first four values are the special doubles named beside them, and whose field
  // has leading blanks, a tab and a trailing blank.
  const std::string odd = handRecord({bytesOf({0, 0, 0, 0, 0, 0, 0xF8, 0x7F}),  // NaN
                                      bytesOf({0, 0, 0, 0, 0, 0, 0xF0, 0x7F}),  // +inf
                                      bytesOf({0, 0, 0, 0, 0, 0, 0xF0, 0xFF}),  // -inf
                                      bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x7F}),  // max
                                      k1_5, kZero, kZero, kZero, kZero},
                                     "   \t/a/b.wav/00:00:01 ");
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t count;
  } cases[] = {
      {"empty file", "", 0},
      {"one byte short of a record", odd.substr(0, kRecordSize - 1), 0},
      {"one record", odd, 1},
      {"three records and a partial tail", odd + odd + odd + odd.substr(0, 100), 3},
  };
  for (const Case& c : cases) {
    // parse takes only whole kRecordSize chunks and drops a partial tail, so input shorter than
    // one record yields no records.
    const std::vector<phx::Record> records = phx::parse(c.bytes);
    ASSERT_EQ(records.size(), c.count) << c.what;
    for (const phx::Record& r : records) {
      // NaN never compares equal to anything, so it is checked with isnan.
      EXPECT_TRUE(std::isnan(r.slotValues[0]));
      EXPECT_EQ(r.slotValues[1], inf);
      EXPECT_EQ(r.slotValues[2], -inf);
      EXPECT_EQ(r.slotValues[3], std::numeric_limits<double>::max());
      EXPECT_EQ(r.slotValues[4], 1.5);
      EXPECT_EQ(r.text, "\t/a/b.wav/00:00:01") << "only blanks are trimmed";
    }
  }
}

TEST(PhxText, CodePage) {
  struct Case {
    const char* what;
    std::string text;   // UTF-8
    std::string field;  // bytes in the file
  } cases[] = {
      {"ASCII", "/music/a.wav", "/music/a.wav"},
      {"Latin-1 accents are one byte each", "/home/zoë/Café.wav", "/home/zo\xEB/Caf\xE9.wav"},
      {"euro sign", "€", "\x80"},
      {"an undefined byte keeps its number", "\xC2\x81", "\x81"},
      {"Cyrillic goes as UTF-8", "/музыка/песня.wav", "/музыка/песня.wav"},
      {"CJK goes as UTF-8", "/音楽/曲.wav", "/音楽/曲.wav"},
      {"Latin-1 beside CJK goes as UTF-8", "/é/曲.wav", "/é/曲.wav"},
      {"a name whose code-page bytes pass for UTF-8 goes as UTF-8", "/Ã©.wav", "/Ã©.wav"},
      {"C1 control not in the code page", "\xC2\x80", "\xC2\x80"},
  };
  for (const Case& c : cases) {
    // Both directions are checked: text wholly covered by the single-byte code page is written one
    // byte per character, other text keeps its UTF-8 bytes, and so does text whose code-page bytes
    // would themselves read as valid UTF-8, as Ã© would become é.
    EXPECT_EQ(phx::encodeText(c.text), c.field) << c.what;
    EXPECT_EQ(phx::decodeText(c.field), c.text) << c.what;
  }

  // Fields written on Windows.
  struct Read {
    std::string field;
    std::string text;
  } reads[] = {
      {"C:\\Musik\\Caf\xE9.wav/00:03:07", "C:\\Musik\\Café.wav/00:03:07"},
      {"\x80\x81\x8D\x8F\x90\x9D\x9F\xFF", "€\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9DŸÿ"},
      {"\xC3\xA9\xE9", "Ã©é"},  // not UTF-8 as a whole
  };
  // A field that is not valid UTF-8 as a whole is decoded byte by byte through the code page, even
  // where part of it would read as UTF-8.
  for (const Read& r : reads) EXPECT_EQ(phx::decodeText(r.field), r.text) << r.text;
}

TEST(PhxText, CutTextStaysAPrefixOfTheSame) {
  const std::string ascii(300, 'a');
  const std::string cyrillic = "/" + [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "ж";  // two bytes each; byte 255 splits one
    return s;
  }();
  // The code-page prefix alone would pass for UTF-8.
  const std::string mixed = "/" + std::string(240, 'x') + "Ã©" + std::string(20, 'y') + "é";
  for (const std::string& source : {ascii, cyrillic, mixed}) {
    // Each source is too long for the text field, so record() shortens it; the read-back text must
    // still be an unchanged prefix of at least 200 bytes, whatever encoding the cut field used.
    const std::string r = phx::record(PartRow::newItem(source), "00:00:01");
    ASSERT_EQ(r.size(), kRecordSize);
    const std::vector<phx::Record> back = phx::parse(r);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_GE(back[0].text.size(), 200u);
    EXPECT_EQ(back[0].text, source.substr(0, back[0].text.size())) << source;
    // With the time cut off, no slash is followed by time text, so no split is found.
    EXPECT_FALSE(phx::splitText(back[0].text)) << "cut before its \"/\"";
  }
}

TEST(PhxText, SplitAtTheLastSlash) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, std::string>> split;
  } cases[] = {
      {"a/b.wav/00:03:07", std::pair{"a/b.wav", "00:03:07"}},
      {"/music/x.wav/100:00:00", std::pair{"/music/x.wav", "100:00:00"}},
      {"CD <1A2B>  3/00:03:07", std::pair{"CD <1A2B>  3", "00:03:07"}},
      {"CD <1A2B>  3/00:03:07/00:03:07", std::pair{"CD <1A2B>  3/00:03:07", "00:03:07"}},
      {"/music/x.wav/00:0", std::pair{"/music/x.wav", "00:0"}},  // cut inside the time
      {"/music/Some Album/Tra", std::nullopt},                   // cut inside the path
      {"/music/2020", std::nullopt},                             // a folder of digits
      {"/music/x.wav/", std::nullopt},
      {"/music/x.wav/00:03:07 ", std::nullopt},
      {"C:\\Musik\\a.wav", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The split happens only when the tail after the last slash looks like time text; here
    // accepted tails are digits and colons with at least one colon, so a cut time still splits
    // while a cut name, a digits-only folder, an empty tail or a trailing blank does not.
    const std::optional<phx::SplitText> s = phx::splitText(c.text);
    ASSERT_EQ(s.has_value(), c.split.has_value()) << c.text;
    if (s) {
      EXPECT_EQ(s->source, c.split->first) << c.text;
      EXPECT_EQ(s->time, c.split->second) << c.text;
    }
  }
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  // Names are sorted so listings taken before and after a write compare equal regardless of
  // directory order.
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PhxFile, FailedWriteLeavesTheOldFile) {
  const std::string oldBytes = phx::record(PartRow::newItem("/old.wav"), "00:00:01");
  const std::string newBytes(10 * kRecordSize, 'n');
  struct Case {
    const char* what;
    bool asRootToo;
    std::function<std::string(const std::string& folder)> setUp;  // gives the path to write
    std::function<void()> tearDown;
  } cases[] = {
      {"target is a folder", true,
       [](const std::string& f) {
         fs::create_directory(f + "/list.phx");
         return f + "/list.phx";
       },
       [] {}},
      {"folder missing", true, [](const std::string& f) { return f + "/gone/list.phx"; }, [] {}},
      {"file size limit reached mid-write", true,
       [](const std::string& f) {
         ::signal(SIGXFSZ, SIG_IGN);
         rlimit lim{};
         ::getrlimit(RLIMIT_FSIZE, &lim);
         // A soft limit of three records leaves the one-record old file alone but stops the
         // ten-record new content partway; with SIGXFSZ ignored, the over-limit write returns an
         // error instead of killing the process.
         lim.rlim_cur = kRecordSize * 3;
         ::setrlimit(RLIMIT_FSIZE, &lim);
         return f + "/old.phx";
       },
       [] {
         rlimit lim{};
         ::getrlimit(RLIMIT_FSIZE, &lim);
         // Raises the soft limit back to the hard one so later cases and tests can write freely.
         lim.rlim_cur = lim.rlim_max;
         ::setrlimit(RLIMIT_FSIZE, &lim);
         ::signal(SIGXFSZ, SIG_DFL);
       }},
      {"folder and file not writable", false,
       [](const std::string& f) {
         ::chmod((f + "/old.phx").c_str(), 0444);
         ::chmod(f.c_str(), 0555);
         // The file and its folder are read-only, so neither a temporary file nor the file itself
         // can be written.
         return f + "/old.phx";
       },
       [] {}},
  };
  for (const Case& c : cases) {
    if (!c.asRootToo && ::geteuid() == 0) continue;  // root writes anyway
    TempAppDir dir;
    const std::string oldPath = dir.path("old.phx");
    ASSERT_TRUE(phx::writeFile(oldPath, oldBytes)) << c.what;
    // setUp runs after the old file exists; in the size-limit and read-only cases, the target is
    // that old file itself.
    const std::string target = c.setUp(dir.dir());
    const std::vector<std::string> before = entries(dir.dir());
    std::string error;
    const bool ok = phx::writeFile(target, newBytes, &error);
    // tearDown runs right after the write so the size limit and the ignored signal do not affect
    // the checks, then the folder mode is restored so it can be listed and removed.
    c.tearDown();
    ::chmod(dir.dir().c_str(), 0755);

    EXPECT_FALSE(ok) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // readFile returns an optional, so a missing old file also fails this check.
    EXPECT_EQ(phx::readFile(oldPath), oldBytes) << c.what;
    EXPECT_EQ(entries(dir.dir()), before) << c.what << ": no temporary file left";
  }
}

// A folder that takes no new file: read-only, or for root (whom modes do
// not bind) immutable. False when neither can be done here.
bool lockFolder(const std::string& folder, bool lock) {
  // Without root, mode 0555 is enough to refuse new entries.
  if (::geteuid() != 0) return ::chmod(folder.c_str(), lock ? 0555 : 0755) == 0;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // Root ignores modes, so the immutable inode flag is read, changed and written back through
  // ioctl; a filesystem without these flags makes the function return false.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = lock ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST(PhxFile, AReplacedFileKeepsItsModeAndAReadOnlyFolderIsWrittenInPlace) {
  const std::string three = phx::record(PartRow::newItem("/a.wav"), "00:00:01") +
                            phx::record(PartRow::newItem("/b.wav"), "00:00:02") +
                            phx::record(PartRow::newItem("/c.wav"), "00:00:03");
  const std::string one = phx::record(PartRow::newItem("/d.wav"), "00:00:04");
  struct Case {
    const char* what;
    mode_t fileMode;
    bool lockedFolder;  // written in place: the same inode
  } cases[] = {
      {"0640 kept", 0640, false},
      {"0600 kept", 0600, false},
      {"0604 kept", 0604, false},
      {"locked folder, writable file", 0644, true},
      {"locked folder, 0600 file", 0600, true},
  };
  for (const Case& c : cases) {
    TempAppDir dir;
    const std::string path = dir.path("list.phx");
    // Starts from a three-record file so the one-record write must shrink it.
    ASSERT_TRUE(phx::writeFile(path, three)) << c.what;
    ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0) << c.what;
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // A folder that cannot be locked skips only its own row, with a note on stderr.
    if (c.lockedFolder && !lockFolder(dir.dir(), true)) {
      std::fprintf(stderr, "%s: the folder cannot be locked here, row skipped\n", c.what);
      continue;
    }
    std::string error;
    const bool ok = phx::writeFile(path, one, &error);
    if (c.lockedFolder) {
      // Unlocked at once, before any expectation, so the folder stays removable even when a check
      // fails.
      ASSERT_TRUE(lockFolder(dir.dir(), false)) << c.what;
    }

    EXPECT_TRUE(ok) << c.what << ": " << error;
    EXPECT_EQ(phx::readFile(path), one) << c.what << ": the shorter list replaces the longer whole";
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Permission and special bits must match the mode set before the write, whether the inode was
    // replaced or rewritten.
    EXPECT_EQ(after.st_mode & 07777, c.fileMode) << c.what;
    // A writable folder lets writeFile replace the file with a new inode; a locked one leaves no
    // room for a new file, so the same inode must be rewritten and shortened.
    EXPECT_EQ(after.st_ino == before.st_ino, c.lockedFolder) << c.what;
    auto names = entries(dir.dir());
    std::erase(names, "exchange");  // the test folder's own
    EXPECT_EQ(names, std::vector<std::string>{"list.phx"}) << c.what << ": no temporary file left";
  }
}

TEST(PhxFile, WriteThroughALinkAndReadErrors) {
  TempAppDir dir;
  const std::string real = dir.path("real.phx"), link = dir.path("link.phx");
  ASSERT_TRUE(phx::writeFile(real, "old"));
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // Writing through a symlink updates its target and leaves the link itself in place.
  ASSERT_TRUE(phx::writeFile(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(phx::readFile(real), "new");

  // The usual mode, not a temporary file's 0600.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // A newly created file gets 0666 minus the umask, not the 0600 a temporary file would carry.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

  // A missing file and a folder must both fail to read, and each must fill in the error text.
  for (const std::string& bad : {dir.path("missing.phx"), dir.dir()}) {
    std::string error;
    EXPECT_FALSE(phx::readFile(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
}  // namespace orbi::test
