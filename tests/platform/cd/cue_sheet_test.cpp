// Disc images as other programs write them: the BIN named on the sheet's
// FILE line (another name, another folder), and sheets that cannot be a
// disc, each refused quickly with what is wrong, never a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/cd/cdio/cdio_drive.h"
#include "tests/support/cd_image.h"
#include "tests/support/testenv.h"

namespace orbi::cd {
namespace {

namespace fs = std::filesystem;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string sheet(const std::string& fileLine, int tracks) {
  std::string s = fileLine + "\n";
  for (int t = 1; t <= tracks; ++t) {
    char line[64];
    std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 00:%02d:00\n", t, t % 60);
    s += line;
  }
  return s;
}

class CueSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two tracks of one second each, in "made.bin" beside "made.cue".
    test::writeCdImage(dir.dir(), "made", {{1.0, 440.0}, {1.0, 880.0}});
    fs::create_directory(dir.path("sub"));
    // Where a private copy of a sheet goes, so the test sees it go.
    fs::create_directory(dir.path("tmp"));
    ::setenv("TMPDIR", dir.path("tmp").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }
  test::TempAppDir dir;
};

TEST_F(CueSheetTest, TheFileLineNamesTheBin) {
  struct Case {
    const char* what;
    std::string cue;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"another name beside it", dir.path("good.cue"), sheet("FILE \"made.bin\" BINARY", 2)},
      {"a folder up, unquoted", dir.path("sub/up.cue"), sheet("FILE ../made.bin BINARY", 2)},
      {"an absolute path", dir.path("sub/abs.cue"), sheet("FILE \"" + dir.path("made.bin") + "\" BINARY", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeText(c.cue, c.text);
    std::string why;
    auto drive = openCdioDrive(c.cue, CdioRead::plain, &why);
    ASSERT_TRUE(drive) << why;
    CdToc toc;
    ASSERT_TRUE(drive->readToc(&toc));
    EXPECT_EQ(toc.tracks.size(), 2u);
    std::vector<std::uint8_t> sector(kSectorBytes);
    EXPECT_EQ(drive->readAudio(0, 1, sector.data()), CdReadResult::ok);
  }
  EXPECT_TRUE(fs::is_empty(dir.path("tmp"))) << "the private copy goes with the drive";
}

TEST_F(CueSheetTest, WhatCannotBeADiscIsSaidQuickly) {
  ASSERT_EQ(::mkfifo(dir.path("fifo.bin").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir.path("fifo.cue").c_str(), 0600), 0);
  struct Case {
    const char* cue;
    std::string text;  // empty: the file is made by SetUp or above
    const char* said;
  };
  const std::vector<Case> cases = {
      {"missing.cue", sheet("FILE \"gone.bin\" BINARY", 2), "gone.bin: No such file or directory"},
      {"fifobin.cue", sheet("FILE \"fifo.bin\" BINARY", 2), "fifo.bin: not a regular file"},
      {"fifo.cue", "", "fifo.cue: not a regular file"},
      {"garbage.cue", "this is not\na cue sheet\n", "not a cue sheet"},
      {"hundred.cue", sheet("FILE \"made.bin\" BINARY", 100), "lists 100 tracks; a disc holds at most 99"},
      {"two.cue", "FILE a.bin BINARY\n  TRACK 01 AUDIO\nFILE b.bin BINARY\n  TRACK 02 AUDIO\n", "names 2 files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cue);
    if (!c.text.empty()) writeText(dir.path(c.cue), c.text);
    std::string why;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(openCdioDrive(dir.path(c.cue), CdioRead::plain, &why));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
  }
  // A FIFO named as the drive itself.
  std::string why;
  EXPECT_FALSE(openCdioDrive(dir.path("fifo.bin"), CdioRead::plain, &why));
  EXPECT_NE(why.find("not a CD drive"), std::string::npos) << why;
}

}  // namespace
}  // namespace orbi::cd
