// The engine's logic on the virtual clock: the test moves the play position
// and reads back what a listener would have heard, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <fstream>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "platform/sound/virtual/virtual_device.h"
#include "tests/orbisonic/engine/fake_host.h"
#include "tests/support/sound_util.h"
#include "tests/support/testenv.h"

namespace orbi {
namespace {

using namespace orbi::sound;
using namespace orbi::soundtest;


void writeScript(const std::string& name, const std::string& body) {
  // Renamed into place: a shell still running the old script keeps its file.
  const std::string p = app().path(name);
  std::ofstream(p + ".tmp") << "#!/bin/sh\n" << body << "\n";
  ::chmod((p + ".tmp").c_str(), 0755);
  std::rename((p + ".tmp").c_str(), p.c_str());
}

std::string key(std::string_view k) {
  return SharedSettings::instance().read(proto::kAppKelvane, proto::kSecPhonoplex, k, "<none>");
}

class EngineVirtual : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)app();
    std::remove(app().path("FOut.dat").c_str());
    std::remove(app().path("Recorder").c_str());
    writeScript("Tempowarp", "exit 0");
    setDeviceFactoryForTesting([this](std::unique_ptr<Device>* out) {
      auto d = std::make_unique<VirtualDevice>();
      dev = d.get();
      *out = std::move(d);
      return DS_OK;
    });
  }
  void TearDown() override {
    if (host.engine) host.engine->StopDatFile();
    host.engine.reset();
    setDeviceFactoryForTesting({});
  }

  // A run as the transport starts it: FileName, then InitDirectSound.
  void start(std::int32_t rate, const std::vector<unsigned char>& fileBytes) {
    test::writeFile(app().path("FOut.dat"), fileBytes);
    host.engine = std::make_unique<CPlayDat>(host);
    ASSERT_TRUE(host.engine->FileName(app().path("FOut.dat"))) << CPlayDat::LastErrorText();
    ASSERT_EQ(host.engine->InitDirectSound(&host, 2, rate, 16), 0);
    ASSERT_NE(buf(), nullptr);
  }
  VirtualPlaybackBuffer* buf() const { return dev ? dev->playback() : nullptr; }
  std::uint32_t seg() const { return static_cast<std::uint32_t>(CPlayDat::NotifySize()); }
  void playSegments(int n) {
    for (int i = 0; i < n; ++i) {
      buf()->advance(seg());
      dev->dispatch();
    }
  }
  void appendToOutput(const std::vector<unsigned char>& bytes) {
    std::ofstream(app().path("FOut.dat"), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  FakeHost host;
  VirtualDevice* dev = nullptr;
};

TEST_F(EngineVirtual, SegmentSizesPublishedAndTwoSilentSegmentsFirst) {
  struct Case {
    std::int32_t rate, notify, ring;
  };
  for (const Case c : {Case{44100, 15876, 254016}, Case{22050, 7936, 126976}}) {
    SCOPED_TRACE(c.rate);
    start(c.rate, toBytes(uniqueSignal(44100)));
    EXPECT_EQ(CPlayDat::NotifySize(), c.notify);
    EXPECT_EQ(CPlayDat::StreamBufferBytes(), c.ring);
    EXPECT_EQ(buf()->sizeBytes(), static_cast<std::uint32_t>(c.ring));
    EXPECT_EQ(key(proto::kLVocalNotifySize), std::to_string(c.notify));
    EXPECT_EQ(CPlayDat::NextWriteOffset(), 2 * c.notify);
    EXPECT_EQ(host.logoShown, 1);
    host.engine->PlayDatFile();
    playSegments(2);
    // 180 ms of silence whatever the file holds.
    const auto& heard = buf()->heard();
    ASSERT_EQ(heard.size(), 2u * static_cast<std::size_t>(c.notify));
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](unsigned char b) { return b == 0; }));
    host.engine->StopDatFile();
    host = FakeHost{};
  }
}

TEST_F(EngineVirtual, StreamsTheFileWithoutLossAndThenSilence) {
  const auto signal = toBytes(uniqueSignal(15876 / 4 * 5 + 123));  // 5 segments and a bit
  start(44100, signal);
  host.engine->PlayDatFile();
  playSegments(12);
  const auto& heard = buf()->heard();
  const std::size_t lead = 2 * seg();
  ASSERT_GE(heard.size(), lead + signal.size());
  EXPECT_TRUE(std::equal(signal.begin(), signal.end(), heard.begin() + static_cast<std::ptrdiff_t>(lead)));
  EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(lead + signal.size()), heard.end(),
                          [](unsigned char b) { return b == 0; }));
  EXPECT_EQ(CPlayDat::RefillStats().corrections, 0u);
}

TEST_F(EngineVirtual, ShortReadOf1000BytesLeavesZerosAndLosesNothing) {
  const auto signal = toBytes(uniqueSignal(20000));
  start(44100, {signal.begin(), signal.begin() + 1000});
  host.engine->PlayDatFile();
  playSegments(1);  // refills segment 2 from 1000 bytes
  const auto& ring = buf()->ring();
  const std::size_t s2 = 2 * seg();
  EXPECT_TRUE(std::equal(signal.begin(), signal.begin() + 1000, ring.begin() + static_cast<std::ptrdiff_t>(s2)));
  EXPECT_TRUE(std::all_of(ring.begin() + static_cast<std::ptrdiff_t>(s2 + 1000),
                          ring.begin() + static_cast<std::ptrdiff_t>(s2 + seg()), [](unsigned char b) { return b == 0; }));
  appendToOutput({signal.begin() + 1000, signal.end()});
  playSegments(1);  // segment 3 starts with byte 1000 of the file
  const std::size_t s3 = 3 * seg();
  EXPECT_TRUE(std::equal(signal.begin() + 1000, signal.begin() + 1000 + seg(), ring.begin() + static_cast<std::ptrdiff_t>(s3)));
  EXPECT_EQ(CPlayDat::RefillStats().shortReads, 1u);
}

TEST_F(EngineVirtual, HalfWrittenFrameIsLeftForTheNextRefill) {
  const auto signal = toBytes(uniqueSignal(20000));
  start(44100, {signal.begin(), signal.begin() + 1002});
  host.engine->PlayDatFile();
  playSegments(1);
  appendToOutput({signal.begin() + 1002, signal.end()});
  playSegments(1);
  const auto& ring = buf()->ring();
  EXPECT_TRUE(std::equal(signal.begin(), signal.begin() + 1000, ring.begin() + 2 * seg()));
  EXPECT_EQ(ring[2 * seg() + 1000], 0);
  EXPECT_TRUE(std::equal(signal.begin() + 1000, signal.begin() + 1000 + seg(), ring.begin() + 3 * seg()));
}

TEST_F(EngineVirtual, ForeignEventIdChangesNothing) {
  const auto signal = toBytes(uniqueSignal(40000));
  start(44100, signal);
  const auto ringBefore = buf()->ring();
  const auto offsetBefore = CPlayDat::NextWriteOffset();
  EXPECT_FALSE(host.engine->HandleNotifications(CPlayDat::NotifyEventId() + 1));
  EXPECT_FALSE(host.engine->HandleNotifications(0));
  EXPECT_EQ(buf()->ring(), ringBefore);
  EXPECT_EQ(CPlayDat::NextWriteOffset(), offsetBefore);
  EXPECT_EQ(buf()->writeCount(), 1u);  // only the silence of the set-up
  // The file was not read: the next real refill starts at byte 0.
  EXPECT_TRUE(host.engine->HandleNotifications(CPlayDat::NotifyEventId()));
  EXPECT_TRUE(std::equal(signal.begin(), signal.begin() + seg(), buf()->ring().begin() + 2 * seg()));
}

TEST_F(EngineVirtual, PauseAndResumeContinueWithoutRereading) {
  const auto signal = toBytes(uniqueSignal(15876 / 4 * 8));
  start(44100, signal);
  host.engine->PlayDatFile();
  playSegments(3);
  buf()->advance(seg() / 2);
  host.engine->PauseDatFile();
  const int refills = host.refills;
  const auto heardAtPause = buf()->heard().size();
  buf()->advance(5 * seg());  // the clock runs, the paused buffer does not
  dev->dispatch();
  EXPECT_EQ(host.refills, refills);
  EXPECT_EQ(buf()->heard().size(), heardAtPause);
  host.engine->PlayDatFile();
  buf()->advance(seg() / 2);
  dev->dispatch();
  playSegments(10);
  const auto& heard = buf()->heard();
  EXPECT_TRUE(std::equal(signal.begin(), signal.end(), heard.begin() + 2 * seg()));
  EXPECT_EQ(host.refills, 14);
}

TEST_F(EngineVirtual, SecondInitOnTheSameInstanceIsRefused) {
  start(44100, toBytes(uniqueSignal(1000)));
  EXPECT_EQ(host.engine->InitDirectSound(&host, 2, 44100, 16), static_cast<std::int32_t>(0x88780082u));
  EXPECT_EQ(CPlayDat::LastErrorText(), "The object is already initialized.");
  // The refusal came after the buffer was dropped, as the transport knows.
  EXPECT_EQ(CPlayDat::StreamBuffer(), nullptr);
  // A new instance for the next run works.
  host.engine->StopDatFile();
  host.engine = std::make_unique<CPlayDat>(host);
  ASSERT_TRUE(host.engine->FileName(app().path("FOut.dat")));
  EXPECT_EQ(host.engine->InitDirectSound(&host, 2, 44100, 16), 0);
}

TEST_F(EngineVirtual, WriteCursorAheadOfTheWriterMovesTheWriteOffset) {
  start(44100, toBytes(uniqueSignal(44100)));
  buf()->setWriteLead(seg() + seg() / 2);
  host.engine->PlayDatFile();
  playSegments(1);
  EXPECT_EQ(CPlayDat::RefillStats().corrections, 1u);
  // Written at the write cursor (1.5 segments past the play cursor at 1).
  EXPECT_EQ(CPlayDat::NextWriteOffset(), static_cast<std::int32_t>(seg() + seg() + seg() / 2 + seg()));
}

TEST_F(EngineVirtual, VolumeAndPanRanges) {
  struct Case {
    bool volume;
    std::int32_t value;
    bool accepted;
  };
  const Case cases[] = {{true, 0, true},        {true, -10000, true},   {true, 1, false},
                        {true, -10001, false},  {false, 10000, true},   {false, -10000, true},
                        {false, 10001, false},  {false, -10001, false}, {true, -600, true}};
  start(44100, toBytes(uniqueSignal(1000)));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.value));
    const auto before = c.volume ? host.engine->storedVolume() : host.engine->storedPan();
    const auto bufBefore = c.volume ? buf()->volume() : buf()->pan();
    const bool ok = c.volume ? host.engine->DatVolume(c.value) : host.engine->DatBalance(c.value);
    EXPECT_EQ(ok, c.accepted);
    const auto now = c.volume ? host.engine->storedVolume() : host.engine->storedPan();
    const auto bufNow = c.volume ? buf()->volume() : buf()->pan();
    EXPECT_EQ(now, c.accepted ? c.value : before);
    EXPECT_EQ(bufNow, c.accepted ? c.value : bufBefore);
    if (!c.accepted) {
      EXPECT_EQ(CPlayDat::LastErrorText(), "An invalid parameter was passed to the returning function.");
    }
  }
  // On a stopped engine the value is only stored.
  host.engine->StopDatFile();
  EXPECT_TRUE(host.engine->DatVolume(-1234));
  EXPECT_EQ(host.engine->storedVolume(), -1234);
}

TEST_F(EngineVirtual, ProgressMeter) {
  struct Case {
    bool cd;
    double speed;
    std::int32_t frames;
    int segments;
    std::string tooltip;  // "" = meter untouched
  };
  // 10 s item at speed 1: 12 segments = 190512 bytes = 1.08 s -> 1 s = 10 %.
  const Case cases[] = {{false, 1.0, 441000, 12, "10%"},
                        {false, 2.0, 441000, 12, "5%"},
                        {true, 1.0, 441000, 12, ""},
                        {false, 0.0, 441000, 12, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tooltip + " speed " + std::to_string(c.speed));
    host = FakeHost{};
    host.cdSourceOn = c.cd;
    host.soundSpeedFactor = c.speed;
    host.itemFrames = c.frames;
    start(44100, toBytes(uniqueSignal(1000)));
    host.engine->PlayDatFile();
    playSegments(c.segments);
    if (c.tooltip.empty()) {
      EXPECT_TRUE(host.tooltips.empty());
    } else {
      ASSERT_FALSE(host.tooltips.empty());
      EXPECT_EQ(host.tooltips.back(), c.tooltip);
      EXPECT_EQ(host.totalBytesFed, c.segments * 15876);
    }
    if (c.cd) {
      EXPECT_EQ(host.totalBytesFed, 0);
    }
    host.engine->StopDatFile();
  }
}

TEST_F(EngineVirtual, StopReleasesBufferFileAndEvent) {
  start(44100, toBytes(uniqueSignal(1000)));
  host.engine->PlayDatFile();
  host.engine->StopDatFile();
  EXPECT_EQ(CPlayDat::StreamBuffer(), nullptr);
  EXPECT_EQ(CPlayDat::NotifyEventId(), 0);
  host.engine->PlayDatFile();  // no-ops on a stopped engine
  host.engine->PauseDatFile();
  EXPECT_FALSE(host.engine->HandleNotifications(1));
}

TEST_F(EngineVirtual, FailingReadsGiveUpAndPlayTheZeroBlock) {
  start(44100, toBytes(uniqueSignal(1000)));
  host.engine->StopDatFile();
  // A directory opens for reading but every read fails.
  std::remove(app().path("FOut.dat").c_str());
  ::mkdir(app().path("FOut.dat").c_str(), 0755);
  host.engine = std::make_unique<CPlayDat>(host);
  ASSERT_TRUE(host.engine->FileName(app().path("FOut.dat")));
  ASSERT_EQ(host.engine->InitDirectSound(&host, 2, 44100, 16), 0);
  host.engine->PlayDatFile();
  playSegments(3);
  EXPECT_EQ(host.refills, 3);
  EXPECT_EQ(CPlayDat::RefillStats().failedReads, 3u);
  host.engine->StopDatFile();
  ::rmdir(app().path("FOut.dat").c_str());
}

TEST_F(EngineVirtual, DeviceLossStopsPlaybackAndIsReported) {
  start(44100, toBytes(uniqueSignal(40000)));
  host.engine->PlayDatFile();
  playSegments(2);
  dev->loseDevice(DSERR_BUFFERLOST);
  dev->dispatch();
  EXPECT_EQ(host.lostCalls, 1);
  EXPECT_EQ(CPlayDat::LastErrorText(), "The buffer memory has been lost and must be restored.");
  host.engine->StopDatFile();
}

TEST_F(EngineVirtual, NoDriverFailsInitialisation) {
  setDeviceFactoryForTesting([](std::unique_ptr<Device>*) { return DSERR_NODRIVER; });
  test::writeFile(app().path("FOut.dat"), {0, 0, 0, 0});
  host.engine = std::make_unique<CPlayDat>(host);
  ASSERT_TRUE(host.engine->FileName(app().path("FOut.dat")));
  EXPECT_EQ(host.engine->InitDirectSound(&host, 2, 44100, 16), DSERR_NODRIVER);
  EXPECT_EQ(CPlayDat::LastErrorText(), "No sound driver is available for use.");
  EXPECT_FALSE(host.engine->EngineInitialised());
  EXPECT_EQ(host.logoShown, 0);
  host.engine->PlayDatFile();
  EXPECT_TRUE(host.engine->DatVolume(-100));
}

TEST_F(EngineVirtual, WorkerStartFailuresAreBoundedAndLeaveKeysIdle) {
  struct Case {
    std::string name;
    std::string script;  // "" = no Tempowarp at all
    int limitMs;
    int maxMs;
  };
  const Case cases[] = {{"missing", "", 10000, 500},
                        {"ends without output", "exit 0", 10000, 1000},
                        {"never writes", "sleep 5", 400, 1500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(app().path("FOut.dat").c_str());
    std::remove(app().path("Tempowarp").c_str());
    if (!c.script.empty()) writeScript("Tempowarp", c.script);
    CPlayDat::SetOutputWaitLimitMs(c.limitMs);
    SharedSettings::instance().write(proto::kAppKelvane, proto::kSecPhonoplex, proto::kMode, proto::kOn);
    CPlayDat engine(host);
    const auto t0 = nowMs();
    EXPECT_FALSE(engine.FileName(app().path("FOut.dat")));
    EXPECT_LT(nowMs() - t0, c.maxMs);
    EXPECT_NE(CPlayDat::LastErrorText().find("Tempowarp"), std::string::npos) << CPlayDat::LastErrorText();
    EXPECT_EQ(key(proto::kMode), "OFF");
    EXPECT_EQ(key(proto::kPlay), "OFF");
  }
  CPlayDat::SetOutputWaitLimitMs(10000);
}

TEST_F(EngineVirtual, FailedLiveStartEndsTheRecorderItStarted) {
  writeScript("Recorder", "echo $$ > \"$ORBISONIC_APP_DIR/recorder.pid\"; exec sleep 30");
  writeScript("Tempowarp", "sleep 0.3; exit 1");
  host.fileSourceRun = false;
  CPlayDat engine(host);
  EXPECT_FALSE(engine.FileName(app().path("FOut.dat")));
  int pid = 0;
  std::ifstream(app().path("recorder.pid")) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0) << "the Recorder of the failed start still runs";
}

TEST_F(EngineVirtual, LiveRunStartsRecorderFirst) {
  writeScript("Recorder", "touch \"$ORBISONIC_APP_DIR/recorder-started\"");
  writeScript("Tempowarp", "touch \"$ORBISONIC_APP_DIR/FOut.dat\"");
  host.fileSourceRun = false;
  CPlayDat engine(host);
  EXPECT_TRUE(engine.FileName(app().path("FOut.dat")));
  for (int i = 0; i < 100 && !test::fileExists(app().path("recorder-started")); ++i) sleepMs(10);
  EXPECT_TRUE(test::fileExists(app().path("recorder-started")));
  // The legacy path form names the same file.
  EXPECT_TRUE(engine.FileName(proto::appDir() + "\\Fout.dat"));
}

TEST_F(EngineVirtual, NotificationsArriveThroughTheQtEventLoop) {
  int argc = 1;
  char name[] = "sound_engine_test";
  char* argv[] = {name, nullptr};
  QCoreApplication qapp(argc, argv);
  start(44100, toBytes(uniqueSignal(40000)));
  host.engine->PlayDatFile();
  buf()->advance(3 * seg());
  for (int i = 0; i < 50 && host.refills < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(host.refills, 3);
  host.engine->StopDatFile();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DescribeDsError, EveryTextOfTheTable) {
  const std::pair<std::uint32_t, const char*> table[] = {
      {7, "The DirectSound subsystem could not allocate sufficient memory to complete the caller's request."},
      {430, "The requested COM interface is not available."},
      {0x80004001u, "The function called is not supported at this time."},
      {0x80004005u, "An undetermined error occurred inside the DirectSound subsystem."},
      {0x80070057u, "An invalid parameter was passed to the returning function."},
      {0x8878000Au, "The request failed because resources, such as a priority level, were in use by another caller."},
      {0x8878001Eu, "The control (volume, pan, and so forth) requested by the caller is not available."},
      {0x88780032u, "This function is not valid for the current state of this object."},
      {0x88780046u, "The caller does not have the priority level required for the function to succeed."},
      {0x88780064u, "The specified wave format is not supported."},
      {0x88780078u, "No sound driver is available for use."},
      {0x88780082u, "The object is already initialized."},
      {0x88780096u, "The buffer memory has been lost and must be restored."},
      {0x887800A0u, "Another application has a higher priority level, preventing this call from succeeding."},
      {0x887800AAu, "The DirectSound device has not been initialized."},
      {0x887800B4u, "The buffer is not large enough to support effects processing."},
      {0x887800BEu, "A DirectSound object of class CLSID_DirectSound8 or later is required for the requested functionality."},
      {0x88781161u, "The requested object was not found."},
  };
  FakeHost host;
  CPlayDat engine(host);
  for (const auto& [code, text] : table) {
    EXPECT_EQ(engine.DescribeDsError(static_cast<std::int32_t>(code)), static_cast<std::int32_t>(code));
    EXPECT_EQ(CPlayDat::LastErrorText(), text);
  }
  EXPECT_EQ(engine.DescribeDsError(0), 0);
  EXPECT_EQ(CPlayDat::LastErrorText(), table[17].second);  // unchanged
  EXPECT_EQ(dsErrorText(0x12345, "its own text"), "its own text");
}

}  // namespace
}  // namespace orbi
