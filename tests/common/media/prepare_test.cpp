// Source preparation on real files and the real store: the format check,
// the split into the channel files and the keys it publishes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/store/keys.h"
#include "common/store/protocol.h"
#include "common/report.h"
#include "common/store/settings.h"
#include "common/media/prepare.h"
#include "tests/common/media/wavfixture.h"
#include "tests/support/testenv.h"

using namespace orbi;
using namespace orbi::test::wav;

namespace {

// One folder and store for the whole process: the process-wide store stays
// bound to the path it first opened.
test::TempAppDir& app() {
  static test::TempAppDir dir;
  return dir;
}

std::string key(std::string_view name) {
  SharedSettings other(app().settingsPath());  // a second connection, as another program
  return other.read(proto::kAppKelvane, proto::kSecPhonoplex, name, "<absent>");
}

void setKeys(const std::string& fs, const std::string& ch, const std::string& bt, const std::string& status) {
  SharedSettings other(app().settingsPath());
  other.write(proto::kAppKelvane, proto::kSecPhonoplex, proto::kFs, fs);
  other.write(proto::kAppKelvane, proto::kSecPhonoplex, proto::kCh, ch);
  other.write(proto::kAppKelvane, proto::kSecPhonoplex, proto::kBt, bt);
  other.write(proto::kAppKelvane, proto::kSecPhonoplex, proto::kStatus, status);
}

std::string left() { return app().path("FLeft.dat"); }
std::string right() { return app().path("FRight.dat"); }

// Channel c of frame i: distinct, covering the whole 16-bit range.
std::int16_t sampleAt(std::int64_t i, int c) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(i * (c == 0 ? 7919 : 104729) + c * 12345));
}

Bytes channelBytes(std::int64_t frames, int c) {
  std::vector<std::int16_t> s;
  for (std::int64_t i = 0; i < frames; ++i) s.push_back(sampleAt(i, c));
  return pcm16(s);
}

Bytes wavOf(std::int16_t channels, std::int32_t rate, std::int16_t bits, std::int64_t frames) {
  std::vector<std::int16_t> s;
  for (std::int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s.push_back(sampleAt(i, c));
  // A LIST chunk first, so the data does not start at byte 45.
  return riff({{"LIST", text("INFOISFT")}, {"fmt ", fmt(1, channels, rate, bits)}, {"data", pcm16(s)}});
}

struct Outcome {
  PrepareResult result;
  std::int32_t rate = -7;
  std::vector<Report> reports;
  std::vector<bool> busy;
};

Outcome prepare(const std::string& path) {
  Outcome r;
  test::CapturingReporter cap;
  r.result = ChangeFormatFileCore(SharedSettings::instance(), path, r.rate, [&](bool b) { r.busy.push_back(b); });
  r.reports = cap.reports;
  return r;
}

}  // namespace

TEST(Prepare, SplitsIntoChannelFilesAndPublishesTheFormat) {
  struct Case {
    std::int16_t channels;
    std::int32_t rate;
    std::int64_t frames;
  };
  const std::vector<Case> cases = {
      {2, 44100, 2 * 32000 + 123},  // full blocks and a partial one
      {2, 22050, 32000},             // an exact multiple: no empty last block
      {2, 44100, 5},                 // shorter than a block
      {1, 22050, 32000 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " ch, " + std::to_string(c.frames) + " frames");
    // Leftovers of an earlier stereo preparation, longer than the new files.
    test::writeFile(left(), Bytes(1 << 19, 0xAA));
    test::writeFile(right(), Bytes(1 << 19, 0xAA));
    setKeys("1", "9", "8", "MIC");
    const std::string wav = app().path("song.wav");
    test::writeFile(wav, wavOf(c.channels, c.rate, 16, c.frames));

    const Outcome r = prepare(wav);
    EXPECT_TRUE(r.result.accepted);
    EXPECT_TRUE(r.result.split);
    EXPECT_TRUE(r.reports.empty());
    EXPECT_EQ(r.rate, c.rate);
    EXPECT_EQ(r.busy, (std::vector<bool>{true, false}));
    // The first (left) channel goes to FLeft.dat, the second to FRight.dat.
    const Bytes leftBytes = test::readFile(left());
    EXPECT_EQ(leftBytes.size(), static_cast<std::size_t>(2 * c.frames));
    EXPECT_TRUE(leftBytes == channelBytes(c.frames, 0));
    if (c.channels == 2) {
      EXPECT_TRUE(test::readFile(right()) == channelBytes(c.frames, 1));
    } else {
      EXPECT_FALSE(test::fileExists(right()));
    }
    EXPECT_EQ(key(proto::kFs), std::to_string(c.rate));
    EXPECT_EQ(key(proto::kCh), std::to_string(c.channels));
    EXPECT_EQ(key(proto::kBt), "16");
    EXPECT_EQ(key(proto::kStatus), "WAV");

    // Again on the same file: the files are rewritten, not appended to.
    const Outcome again = prepare(wav);
    EXPECT_TRUE(again.result.split);
    EXPECT_TRUE(test::readFile(left()) == leftBytes);
  }
}

// What the split cannot copy as it is goes through the conversion: 16-bit
// channel files at 44100 Hz, mono or stereo.
TEST(Prepare, FormatsTheSplitCannotCopyAreConverted) {
  struct Case {
    std::string name;
    Bytes file;
    std::string ch;
  };
  const std::vector<Case> cases = {
      {"8-bit", riff({{"fmt ", fmt(1, 1, 44100, 8)}, {"data", Bytes(441, 0x80)}}), "1"},
      {"24-bit", riff({{"fmt ", fmt(1, 2, 44100, 24)}, {"data", zeros(60)}}), "2"},
      {"48000 Hz", wavOf(2, 48000, 16, 480), "2"},
      {"11025 Hz", wavOf(1, 11025, 16, 110), "1"},
      {"96000 Hz", wavOf(2, 96000, 16, 960), "2"},
      {"three channels", wavOf(3, 44100, 16, 10), "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setKeys("1", "9", "8", "MIC");
    const std::string wav = app().path("converted.wav");
    test::writeFile(wav, c.file);

    const Outcome r = prepare(wav);
    EXPECT_TRUE(r.result.accepted);
    EXPECT_TRUE(r.result.split);
    EXPECT_TRUE(r.reports.empty());
    EXPECT_EQ(r.rate, 44100);
    EXPECT_EQ(r.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(key(proto::kFs) + key(proto::kCh) + key(proto::kBt) + key(proto::kStatus), "44100" + c.ch + "16WAV");
    EXPECT_GT(test::readFile(left()).size(), 0u);
    EXPECT_EQ(test::fileExists(right()), c.ch == "2");
  }
}

TEST(Prepare, RefusedFilesLeaveEverythingAsItWas) {
  const std::string sizeText =
      "The file format does not match system requirements Audio sample Size must be 16 bit or biger \n"
      "The decoder said: ";
  struct Case {
    std::string name;
    Bytes file;  // empty: no file at all
  };
  const std::vector<Case> cases = {
      {"not a WAV file", riff({}, "AVI ")},
      {"missing file", {}},
      {"a WAV file without its data", riff({{"fmt ", fmt(1, 2, 44100, 16)}})},
  };
  const Bytes oldLeft(100, 1), oldRight(100, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(left(), oldLeft);
    test::writeFile(right(), oldRight);
    setKeys("1", "9", "8", "MIC");
    const std::string wav = app().path("refused.wav");
    if (c.file.empty()) ::unlink(wav.c_str());
    else test::writeFile(wav, c.file);

    const Outcome r = prepare(wav);
    EXPECT_FALSE(r.result.accepted);
    EXPECT_FALSE(r.result.split);
    EXPECT_EQ(r.rate, -7);
    EXPECT_TRUE(r.busy.empty());
    ASSERT_FALSE(r.reports.empty());
    const Report& box = r.reports.back();
    EXPECT_EQ(box.title, "Wrong File Format");
    // The usual line, and what the decoder said.
    EXPECT_EQ(box.text.substr(0, sizeText.size()), sizeText);
    EXPECT_GT(box.text.size(), sizeText.size());
    EXPECT_EQ(box.icon, BoxIcon::Exclamation);
    EXPECT_TRUE(test::readFile(left()) == oldLeft);
    EXPECT_TRUE(test::readFile(right()) == oldRight);
    EXPECT_EQ(key(proto::kFs) + key(proto::kCh) + key(proto::kBt) + key(proto::kStatus), "198MIC");
  }
}

TEST(Prepare, AFailedSplitStillWritesStatus) {
  struct Case {
    std::string name;
    Bytes file;
    std::string blocked;  // a channel file made a folder, so it cannot be written
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"no frames", wavOf(2, 44100, 16, 0), "", {"Error to read file"}},
      {"FLeft.dat cannot be created", wavOf(1, 22050, 16, 10), "FLeft.dat", {"-1", "Error to read file"}},
      {"FRight.dat cannot be created", wavOf(2, 22050, 16, 10), "FRight.dat", {"Error to read file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(left().c_str());
    ::unlink(right().c_str());
    if (!c.blocked.empty()) ::mkdir(app().path(c.blocked).c_str(), 0700);
    setKeys("1", "9", "8", "MIC");
    const std::string wav = app().path("failing.wav");
    test::writeFile(wav, c.file);

    const Outcome r = prepare(wav);
    EXPECT_TRUE(r.result.accepted);
    EXPECT_FALSE(r.result.split);
    std::vector<std::string> texts;
    for (const auto& rep : r.reports) {
      texts.push_back(rep.text);
      EXPECT_TRUE(rep.title.empty());
      EXPECT_EQ(rep.icon, BoxIcon::None);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(r.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(key(proto::kStatus), "WAV");
    EXPECT_NE(key(proto::kFs), "1");  // written before any file is touched
    if (!c.blocked.empty()) ::rmdir(app().path(c.blocked).c_str());
  }
}

// The split on a store it is handed (not the process-wide one), and the busy
// hook: every busy(true) is matched by one busy(false), on success and on
// each way out of a failure.
TEST(Prepare, DivideCDTrackWritesTheStoreItIsGivenAndEndsBusy) {
  struct Case {
    std::string name;
    Bytes file;  // empty: no file at all
    std::string blocked;
    bool split;
    std::string fs;  // Fs in the given store afterwards
  };
  const std::vector<Case> cases = {
      {"stereo", wavOf(2, 44100, 16, 40), "", true, "44100"},
      {"missing file", {}, "", false, "<absent>"},
      {"8-bit", wavOf(1, 22050, 8, 10), "", false, "<absent>"},
      {"no frames", wavOf(1, 22050, 16, 0), "", false, "22050"},
      {"FLeft.dat cannot be created", wavOf(1, 22050, 16, 10), "FLeft.dat", false, "22050"},
      {"FRight.dat cannot be created", wavOf(2, 22050, 16, 10), "FRight.dat", false, "22050"},
  };
  setKeys("1", "9", "8", "MIC");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ownPath = app().path("own-" + std::to_string(&c - cases.data()) + ".sqlite3");
    SharedSettings own(ownPath);
    ::unlink(left().c_str());
    ::unlink(right().c_str());
    if (!c.blocked.empty()) ::mkdir(app().path(c.blocked).c_str(), 0700);
    const std::string wav = app().path("divide.wav");
    if (c.file.empty()) ::unlink(wav.c_str());
    else test::writeFile(wav, c.file);

    test::CapturingReporter cap;
    std::vector<bool> busy;
    std::int32_t rate = -7;
    EXPECT_EQ(DivideCDTrack(own, wav, rate, [&](bool b) { busy.push_back(b); }), c.split);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(own.read(keys::Fs, "<absent>"), c.fs);
    EXPECT_EQ(key(proto::kFs), "1") << "the process-wide store was written";
    if (!c.blocked.empty()) ::rmdir(app().path(c.blocked).c_str());
  }
}
