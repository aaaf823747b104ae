// The engine's logic on the virtual clock: the test moves the play position
// and reads back what a listener would have heard, byte for byte.
#include "tests/orbisonic/engine/engine_virtual_fixture.h"

#include <fcntl.h>
#include <filesystem>

namespace orbi {
namespace {

using namespace orbi::enginetest;
using namespace orbi::sound;
using namespace orbi::soundtest;

// A notify segment is 15876 bytes at 44100 Hz: 3969 frames of 4 bytes, about 90 ms. At 22050 Hz it
// is 7936 bytes, or 1984 frames. The ring holds 16 segments, since 16 × 15876 = 254016 and 16 ×
// 7936 = 126976.
TEST_F(EngineVirtual, SegmentSizesPublishedAndTwoSilentSegmentsFirst) {
  struct Case {
    std::int32_t rate, notify, ring;
  };
  for (const Case c : {Case{44100, 15876, 254016}, Case{22050, 7936, 126976}}) {
    SCOPED_TRACE(c.rate);
    start(c.rate, toBytes(uniqueSignal(44100)));
    EXPECT_EQ(engine->NotifySize(), c.notify);
    EXPECT_EQ(engine->StreamBufferBytes(), c.ring);
    EXPECT_EQ(buf()->sizeBytes(), static_cast<std::uint32_t>(c.ring));
    // The segment size is also published in the shared settings, as text.
    EXPECT_EQ(key(proto::kLVocalNotifySize), std::to_string(c.notify));
    // The set-up writes two silent segments, so the first file bytes go to segment 2.
    EXPECT_EQ(engine->NextWriteOffset(), 2 * c.notify);
    EXPECT_EQ(view.logoShown, 1);
    engine->PlayDatFile();
    playSegments(2);
    // 180 ms of silence whatever the file holds.
    const auto& heard = buf()->heard();
    ASSERT_EQ(heard.size(), 2u * static_cast<std::size_t>(c.notify));
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](unsigned char b) { return b == 0; }));
    engine->StopDatFile();
    // A fresh view per case, so logoShown counts only this case's start.
    view = FakeView{};
  }
}

TEST_F(EngineVirtual, StreamsTheFileWithoutLossAndThenSilence) {
  const auto signal = toBytes(uniqueSignal(15876 / 4 * 5 + 123));  // 5 segments and a bit
  start(44100, signal);
  engine->PlayDatFile();
  playSegments(12);
  const auto& heard = buf()->heard();
  // Two silent segments lead; the file follows byte for byte, then only zeros once it runs out.
  const std::size_t lead = 2 * seg();
  ASSERT_GE(heard.size(), lead + signal.size());
  EXPECT_TRUE(std::equal(signal.begin(), signal.end(), heard.begin() + static_cast<std::ptrdiff_t>(lead)));
  EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(lead + signal.size()), heard.end(),
                          [](unsigned char b) { return b == 0; }));
  // No correction means the write offset never had to jump to the device's write cursor.
  EXPECT_EQ(engine->RefillStats().corrections, 0u);
}

// A seek: the next refill crossfades 5 ms of what it read into the sound at
// the offset and reads on from there; an offset already passed changes nothing.
TEST_F(EngineVirtual, FollowSpliceJumpsAtTheNextRefillWithAShortFade) {
  const auto signal = toBytes(uniqueSignal(15876 / 4 * 10));
  start(44100, signal);
  engine->PlayDatFile();
  playSegments(1);  // segment 2 of the ring holds file segment 0
  // The fade is 221 frames of 4 bytes, so 884 bytes, about 5 ms at 44100 Hz; the offset is file
  // segment 6.
  const std::size_t offset = 6 * seg(), fade = 4 * 221;
  ASSERT_TRUE(engine->FollowSplice(static_cast<std::int64_t>(offset)));
  // The seek takes effect at the next refill, which records the fed-byte count of that moment as
  // SpliceFedAt.
  const std::int64_t fedBefore = engine->TotalBytesFed();
  playSegments(1);  // segment 3: the fade, then file segment 6
  EXPECT_EQ(engine->SpliceFedAt(), fedBefore);
  const auto& ring = buf()->ring();
  const std::size_t s3 = 3 * seg();
  // After the fade, segment 3 holds file bytes offset+884 up to offset+seg, so the fade used up
  // the first 884 bytes at the offset.
  EXPECT_TRUE(std::equal(signal.begin() + static_cast<std::ptrdiff_t>(offset + fade),
                         signal.begin() + static_cast<std::ptrdiff_t>(offset + seg()),
                         ring.begin() + static_cast<std::ptrdiff_t>(s3 + fade)));
  // Within the fade every sample lies between the old sound's and the new one's.
  for (std::size_t i = 0; i < fade; i += 2) {
    // Builds a little-endian 16-bit sample from two bytes.
    const auto at = [](const auto& bytes, std::size_t k) { return static_cast<std::int16_t>(bytes[k] | (bytes[k + 1] << 8)); };
    // old is what segment 3 would have held without the seek, file segment 1; the slack of 1
    // allows for rounding in the mix.
    const int old = at(signal, seg() + i), fresh = at(signal, offset + i), heard = at(ring, s3 + i);
    EXPECT_GE(heard, std::min(old, fresh) - 1) << i;
    EXPECT_LE(heard, std::max(old, fresh) + 1) << i;
  }
  playSegments(1);  // segment 4 reads on after file segment 6
  EXPECT_TRUE(std::equal(signal.begin() + static_cast<std::ptrdiff_t>(offset + seg()),
                         signal.begin() + static_cast<std::ptrdiff_t>(offset + 2 * seg()),
                         ring.begin() + static_cast<std::ptrdiff_t>(4 * seg())));
  // The read position is now offset plus 2 segments, past the offset asked for, so the call is
  // accepted and segment 5 simply reads on.
  ASSERT_TRUE(engine->FollowSplice(static_cast<std::int64_t>(offset)));  // passed: nothing moves
  playSegments(1);
  EXPECT_TRUE(std::equal(signal.begin() + static_cast<std::ptrdiff_t>(offset + 2 * seg()),
                         signal.begin() + static_cast<std::ptrdiff_t>(offset + 3 * seg()),
                         ring.begin() + static_cast<std::ptrdiff_t>(5 * seg())));
}

TEST_F(EngineVirtual, ShortReadOf1000BytesLeavesZerosAndLosesNothing) {
  const auto signal = toBytes(uniqueSignal(20000));
  // The output holds only 1000 bytes when the first refill reads.
  start(44100, {signal.begin(), signal.begin() + 1000});
  engine->PlayDatFile();
  playSegments(1);  // refills segment 2 from 1000 bytes
  const auto& ring = buf()->ring();
  const std::size_t s2 = 2 * seg();
  // Segment 2 gets the 1000 bytes, padded with zeros to a full segment.
  EXPECT_TRUE(std::equal(signal.begin(), signal.begin() + 1000, ring.begin() + static_cast<std::ptrdiff_t>(s2)));
  EXPECT_TRUE(std::all_of(ring.begin() + static_cast<std::ptrdiff_t>(s2 + 1000),
                          ring.begin() + static_cast<std::ptrdiff_t>(s2 + seg()), [](unsigned char b) { return b == 0; }));
  appendToOutput({signal.begin() + 1000, signal.end()});
  // The read position moved by the 1000 bytes read, not by a segment, so none of the appended rest
  // is skipped.
  playSegments(1);  // segment 3 starts with byte 1000 of the file
  const std::size_t s3 = 3 * seg();
  EXPECT_TRUE(std::equal(signal.begin() + 1000, signal.begin() + 1000 + seg(), ring.begin() + static_cast<std::ptrdiff_t>(s3)));
  // Only the first refill came up short.
  EXPECT_EQ(engine->RefillStats().shortReads, 1u);
}

TEST_F(EngineVirtual, HalfWrittenFrameIsLeftForTheNextRefill) {
  const auto signal = toBytes(uniqueSignal(20000));
  // 1002 bytes is 250 whole frames of 4 bytes plus half of the next; only the 1000 bytes of whole
  // frames are taken.
  start(44100, {signal.begin(), signal.begin() + 1002});
  engine->PlayDatFile();
  playSegments(1);
  appendToOutput({signal.begin() + 1002, signal.end()});
  playSegments(1);
  const auto& ring = buf()->ring();
  EXPECT_TRUE(std::equal(signal.begin(), signal.begin() + 1000, ring.begin() + 2 * seg()));
  // The two bytes of the half frame were not copied.
  EXPECT_EQ(ring[2 * seg() + 1000], 0);
  // They are read again together with the rest, so segment 3 starts at byte 1000.
  EXPECT_TRUE(std::equal(signal.begin() + 1000, signal.begin() + 1000 + seg(), ring.begin() + 3 * seg()));
}

TEST_F(EngineVirtual, ForeignEventIdChangesNothing) {
  const auto signal = toBytes(uniqueSignal(40000));
  start(44100, signal);
  const auto ringBefore = buf()->ring();
  const auto offsetBefore = engine->NextWriteOffset();
  // Any id other than the engine's notify event is refused without a refill, 0 included.
  EXPECT_FALSE(engine->HandleNotifications(engine->NotifyEventId() + 1));
  EXPECT_FALSE(engine->HandleNotifications(0));
  EXPECT_EQ(buf()->ring(), ringBefore);
  EXPECT_EQ(engine->NextWriteOffset(), offsetBefore);
  EXPECT_EQ(buf()->writeCount(), 1u);  // only the silence of the set-up
  // The file was not read: the next real refill starts at byte 0.
  EXPECT_TRUE(engine->HandleNotifications(engine->NotifyEventId()));
  EXPECT_TRUE(std::equal(signal.begin(), signal.begin() + seg(), buf()->ring().begin() + 2 * seg()));
}

TEST_F(EngineVirtual, PauseAndResumeContinueWithoutRereading) {
  const auto signal = toBytes(uniqueSignal(15876 / 4 * 8));
  start(44100, signal);
  engine->PlayDatFile();
  playSegments(3);
  // Pauses in the middle of segment 3, half a segment after its notification.
  buf()->advance(seg() / 2);
  engine->PauseDatFile();
  const int refillsAtPause = refills();
  const auto heardAtPause = buf()->heard().size();
  buf()->advance(5 * seg());  // the clock runs, the paused buffer does not
  dev->dispatch();
  // A paused buffer gives no notification: no refill, and nothing more is heard.
  EXPECT_EQ(refills(), refillsAtPause);
  EXPECT_EQ(buf()->heard().size(), heardAtPause);
  engine->PlayDatFile();
  // The second half completes the interrupted segment, and its notification brings the fourth
  // refill.
  buf()->advance(seg() / 2);
  dev->dispatch();
  playSegments(10);
  const auto& heard = buf()->heard();
  EXPECT_TRUE(std::equal(signal.begin(), signal.end(), heard.begin() + 2 * seg()));
  // The count is 3 refills before the pause, 1 on resume and 10 after it, so 14. The eight file
  // segments follow the two silent ones unbroken.
  EXPECT_EQ(refills(), 14);
}

TEST_F(EngineVirtual, SecondInitOnTheSameInstanceIsRefused) {
  start(44100, toBytes(uniqueSignal(1000)));
  // A second init of a running instance fails with the already-initialized code and its text.
  EXPECT_EQ(engine->InitDirectSound(2, 44100, 16), static_cast<std::int32_t>(0x88780082u));
  EXPECT_EQ(engine->LastErrorText(), "The object is already initialized.");
  // The refusal came after the buffer was dropped, as the transport knows.
  EXPECT_EQ(engine->StreamBuffer(), nullptr);
  // A new instance for the next run works.
  engine->StopDatFile();
  // A fresh instance and a fresh FileName, as for any new run.
  engine = std::make_unique<CPlayDat>(view, run);
  ASSERT_TRUE(startRun(*engine, app().path("FOut.dat")));
  EXPECT_EQ(engine->InitDirectSound(2, 44100, 16), 0);
}

TEST_F(EngineVirtual, WriteCursorAheadOfTheWriterMovesTheWriteOffset) {
  start(44100, toBytes(uniqueSignal(44100)));
  // The device's write cursor is put 1.5 segments ahead of its play cursor.
  buf()->setWriteLead(seg() + seg() / 2);
  engine->PlayDatFile();
  playSegments(1);
  // At the notification, play is at segment 1 and the write cursor at 2.5 segments, ahead of the
  // engine's offset at segment 2. The engine moves its offset there once.
  EXPECT_EQ(engine->RefillStats().corrections, 1u);
  // Written at the write cursor (1.5 segments past the play cursor at 1).
  EXPECT_EQ(engine->NextWriteOffset(), static_cast<std::int32_t>(seg() + seg() + seg() / 2 + seg()));
}

TEST_F(EngineVirtual, VolumeAndPanRanges) {
  struct Case {
    bool volume;
    std::int32_t value;
    bool accepted;
  };
  // Volume is accepted in -10000..0 and pan in -10000..10000, both ends included; one past either
  // end is refused.
  const Case cases[] = {{true, 0, true},        {true, -10000, true},   {true, 1, false},
                        {true, -10001, false},  {false, 10000, true},   {false, -10000, true},
                        {false, 10001, false},  {false, -10001, false}, {true, -600, true}};
  start(44100, toBytes(uniqueSignal(1000)));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.value));
    const auto before = c.volume ? engine->storedVolume() : engine->storedPan();
    const auto bufBefore = c.volume ? buf()->volume() : buf()->pan();
    const bool ok = c.volume ? engine->DatVolume(c.value) : engine->DatBalance(c.value);
    EXPECT_EQ(ok, c.accepted);
    const auto now = c.volume ? engine->storedVolume() : engine->storedPan();
    const auto bufNow = c.volume ? buf()->volume() : buf()->pan();
    // A refused value leaves both the engine's stored value and the buffer's as they were.
    EXPECT_EQ(now, c.accepted ? c.value : before);
    EXPECT_EQ(bufNow, c.accepted ? c.value : bufBefore);
    if (!c.accepted) {
      EXPECT_EQ(engine->LastErrorText(), "An invalid parameter was passed to the returning function.");
    }
  }
  // On a stopped engine the value is only stored.
  engine->StopDatFile();
  // With no buffer, the value is only stored and still reported as accepted.
  EXPECT_TRUE(engine->DatVolume(-1234));
  EXPECT_EQ(engine->storedVolume(), -1234);
}

TEST_F(EngineVirtual, MasterGainOnTopOfTheTrajectorysVolume) {
  // The store's gain is taken when the device opens, before any trajectory.
  SharedSettings::instance().write(keys::MasterVolume, "0.5");
  start(44100, toBytes(uniqueSignal(1000)));
  // Changing the store after the device opened does not reach the buffer: the 0.5 read at open
  // still gives -602.
  SharedSettings::instance().write(keys::MasterVolume, "1");
  EXPECT_EQ(buf()->volume(), -602) << engine->masterGain();
  // Gain, the trajectory's volume, what the device is given.
  const std::array<double, 3> cases[] = {{1.0, -600, -600}, {0.5, 0, -602}, {0.5, -600, -1202}, {0.1, -9000, -1e4},
                                         {0.0, 0, -1e4},    {2.0, -600, -600}, {-1.0, -5, -1e4}, {1.0, 0, 0}};
  for (const auto& [gain, trajectory, heard] : cases) {
    SCOPED_TRACE(std::to_string(gain) + " " + std::to_string(trajectory));
    engine->setMasterGain(gain);
    ASSERT_TRUE(engine->DatVolume(static_cast<std::int32_t>(trajectory)));
    EXPECT_EQ(buf()->volume(), heard);
    EXPECT_EQ(engine->storedVolume(), trajectory) << "the trajectory's own volume is kept";
    engine->setMasterGain(1.0);  // heard at once, alone
    EXPECT_EQ(buf()->volume(), trajectory);
  }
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
    view = FakeView{};
    // A fresh run per case, so one case's source, speed and length don't carry into the next.
    run = fileRun();
    // A CD run counts no bytes and leaves the meter untouched.
    if (c.cd) run.source = SourceKind::Cd;
    // A speed of 0 also leaves the meter untouched, as the last case expects.
    run.soundSpeedFactor = c.speed;
    run.itemFrames = c.frames;
    start(44100, toBytes(uniqueSignal(1000)));
    engine->PlayDatFile();
    playSegments(c.segments);
    if (c.tooltip.empty()) {
      EXPECT_TRUE(view.tooltips.empty());
    } else {
      ASSERT_FALSE(view.tooltips.empty());
      EXPECT_EQ(view.tooltips.back(), c.tooltip);
      // The counter holds exactly the bytes of the segments played, 12 × 15876 = 190512.
      EXPECT_EQ(engine->TotalBytesFed(), c.segments * 15876);
    }
    if (c.cd) {
      EXPECT_EQ(engine->TotalBytesFed(), 0);
    }
    engine->StopDatFile();
  }
}

TEST_F(EngineVirtual, ByteCounterRunsPast2To31BytesWithTheMeterRight) {
  // Live runs have no end: at 176400 bytes/s a 32-bit signed sum ends after
  // 3.4 h. The run starts its counter just below a limit and is fed past it.
  struct Case {
    std::int64_t startBytes;
    std::int64_t itemFrames;
    std::string tooltip;
  };
  const std::int64_t seg4 = 4 * 15876;
  const Case cases[] = {
      // (2^31 - 31752 + 63504) / 176400 = 12174 s of a 4 h (14400 s) item: 84.5 %.
      {(std::int64_t{1} << 31) - 2 * 15876, 44100LL * 3600 * 4, "85%"},
      // 5e9 + 63504 bytes = 28345 s of an 8 h item: 98.4 %.
      {5'000'000'000, 44100LL * 3600 * 8, "98%"},
  };
  // A live run starts the Recorder worker, which here ends at once.
  writeWorkerScript("Recorder", "exit 0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startBytes);
    view = FakeView{};
    run = fileRun();
    run.source = SourceKind::Live;
    run.itemFrames = c.itemFrames;
    // The counter is seeded with startBytes, so in the first case four segments take it from 2^31
    // - 31752 across 2^31.
    run.bytesFedAtStart = c.startBytes;
    start(44100, toBytes(uniqueSignal(1000)));
    EXPECT_EQ(engine->TotalBytesFed(), c.startBytes);
    engine->PlayDatFile();
    playSegments(4);
    EXPECT_EQ(engine->TotalBytesFed(), c.startBytes + seg4);
    // There is one progress report per segment. The level matches the tooltip's number, since
    // std::stod reads "85%" as 85.
    ASSERT_EQ(view.tooltips.size(), 4u);
    EXPECT_EQ(view.tooltips.back(), c.tooltip);
    EXPECT_EQ(view.levels.back(), std::stod(c.tooltip));
    engine->StopDatFile();
  }
}

TEST_F(EngineVirtual, SoundSpeedKnobChangesTheMeterMidRun) {
  // 12 segments = 1.08 s -> 1 s of a 10 s item: 10 % at tempo 1, 5 % once
  // the knob made the item last twice as long.
  start(44100, toBytes(uniqueSignal(1000)));
  engine->PlayDatFile();
  playSegments(12);
  EXPECT_EQ(view.tooltips.back(), "10%");
  // The knob takes effect at the next segment, with no restart.
  engine->setSoundSpeedFactor(2.0);
  playSegments(1);
  EXPECT_EQ(view.tooltips.back(), "5%");
}

TEST_F(EngineVirtual, StopReleasesBufferFileAndEvent) {
  start(44100, toBytes(uniqueSignal(1000)));
  engine->PlayDatFile();
  engine->StopDatFile();
  // Stop drops the buffer and sets the event id to 0, so the calls that follow find nothing to act
  // on.
  EXPECT_EQ(engine->StreamBuffer(), nullptr);
  EXPECT_EQ(engine->NotifyEventId(), 0);
  engine->PlayDatFile();  // no-ops on a stopped engine
  engine->PauseDatFile();
  // On a stopped engine no id matches, 1 included.
  EXPECT_FALSE(engine->HandleNotifications(1));
}

TEST_F(EngineVirtual, FailingReadsGiveUpAndPlayTheZeroBlock) {
  start(44100, toBytes(uniqueSignal(1000)));
  // Every read of the open output file fails: a folder put in its place.
  const std::string link = "/proc/self/fd/";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(link))
    if (std::filesystem::read_symlink(e.path(), ec) == app().path("FOut.dat")) {
      const int dir = ::open(app().dir().c_str(), O_RDONLY | O_DIRECTORY);
      ASSERT_GE(::dup2(dir, std::stoi(e.path().filename().string())), 0);
      ::close(dir);
    }
  engine->PlayDatFile();
  playSegments(3);
  // Each refill still happens and counts its failed read, and playback goes on.
  EXPECT_EQ(refills(), 3);
  EXPECT_EQ(engine->RefillStats().failedReads, 3u);
  engine->StopDatFile();
  // Anything but a file under its name is refused before the run plays.
  std::remove(app().path("FOut.dat").c_str());
  ::mkdir(app().path("FOut.dat").c_str(), 0755);
  // A directory under the output name passes FileName, but InitDirectSound refuses it with a
  // message that names the file.
  engine = std::make_unique<CPlayDat>(view, run);
  ASSERT_TRUE(startRun(*engine, app().path("FOut.dat")));
  EXPECT_NE(engine->InitDirectSound(2, 44100, 16), 0);
  EXPECT_NE(engine->LastErrorText().find("FOut.dat: not a regular file"), std::string::npos) << engine->LastErrorText();
  ::rmdir(app().path("FOut.dat").c_str());
}

TEST_F(EngineVirtual, DeviceLossStopsPlaybackAndIsReported) {
  start(44100, toBytes(uniqueSignal(40000)));
  engine->PlayDatFile();
  playSegments(2);
  // The lost-buffer error reaches the view once, with the same text the engine keeps as its last
  // error.
  dev->loseDevice(DSERR_BUFFERLOST);
  dev->dispatch();
  EXPECT_EQ(view.lostCalls, 1);
  EXPECT_EQ(engine->LastErrorText(), "The buffer memory has been lost and must be restored.");
  EXPECT_EQ(view.lostText, engine->LastErrorText());
  engine->StopDatFile();
}

TEST_F(EngineVirtual, NoDriverFailsInitialisation) {
  // The factory fails without making a device, so dev stays null.
  setDeviceFactoryForTesting([](std::unique_ptr<Device>*) { return DSERR_NODRIVER; });
  test::writeFile(app().path("FOut.dat"), {0, 0, 0, 0});
  engine = std::make_unique<CPlayDat>(view, run);
  ASSERT_TRUE(startRun(*engine, app().path("FOut.dat")));
  EXPECT_EQ(engine->InitDirectSound(2, 44100, 16), DSERR_NODRIVER);
  EXPECT_EQ(engine->LastErrorText(), "No sound driver is available for use.");
  EXPECT_FALSE(engine->EngineInitialised());
  // After a failed init no logo is shown and PlayDatFile does nothing. A volume is still stored
  // and accepted.
  EXPECT_EQ(view.logoShown, 0);
  engine->PlayDatFile();
  EXPECT_TRUE(engine->DatVolume(-100));
}

TEST_F(EngineVirtual, WorkerStartFailuresAreBoundedAndLeaveKeysIdle) {
  struct Case {
    std::string name;
    std::string script;  // "" = no Tempowarp at all
    int limitMs;
    int maxMs;
  };
  // limitMs bounds the wait for output, and maxMs bounds the whole failed start. The last case's
  // maxMs also allows for the wait between SIGTERM and SIGKILL.
  const Case cases[] = {{"missing", "", 10000, 500},
                        {"ends without output", "exit 0", 10000, 1000},
                        {"never writes", "sleep 5", 400, 1500},
                        // Ended with SIGKILL after a bounded wait for SIGTERM.
                        {"ignores SIGTERM", "trap '' TERM; while :; do sleep 0.05; done", 400, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(app().path("FOut.dat").c_str());
    std::remove(app().path("Tempowarp").c_str());
    if (!c.script.empty()) writeWorkerScript("Tempowarp", c.script);
    // Mode is set ON first, so the test can see the failed start set it back to OFF.
    SharedSettings::instance().write(proto::kAppKelvane, proto::kSecPhonoplex, proto::kMode, proto::kOn);
    view = FakeView{};
    // A local engine, not the fixture's, so TearDown has nothing of these cases to stop.
    CPlayDat failing(view, run);
    failing.SetOutputWaitLimitMs(c.limitMs);
    const auto t0 = nowMs();
    EXPECT_FALSE(startRun(failing, app().path("FOut.dat")));
    EXPECT_LT(nowMs() - t0, c.maxMs);
    EXPECT_NE(failing.LastErrorText().find("Tempowarp"), std::string::npos) << failing.LastErrorText();
    EXPECT_EQ(key(proto::kMode), "OFF");
    EXPECT_EQ(key(proto::kPlay), "OFF");
    // The busy pointer came and went.
    EXPECT_EQ(view.busyCalls, 2);
    EXPECT_FALSE(view.busy);
    // No worker process of the failed start is left with the launcher.
    EXPECT_TRUE(failing.launcher().workers().empty());
  }
}

TEST_F(EngineVirtual, FailedLiveStartEndsTheRecorderItStarted) {
  // The Recorder writes its pid and exec keeps that pid while it sleeps. Tempowarp fails after 0.3
  // s.
  writeWorkerScript("Recorder", "echo $$ > \"$ORBISONIC_APP_DIR/recorder.pid\"; exec sleep 30");
  writeWorkerScript("Tempowarp", "sleep 0.3; exit 1");
  run.source = SourceKind::Live;
  CPlayDat failing(view, run);
  EXPECT_FALSE(startRun(failing, app().path("FOut.dat")));
  int pid = 0;
  std::ifstream(app().path("recorder.pid")) >> pid;
  ASSERT_GT(pid, 0);
  // kill with signal 0 only checks that the pid exists; it fails once the Recorder has been ended.
  EXPECT_NE(::kill(pid, 0), 0) << "the Recorder of the failed start still runs";
}

TEST_F(EngineVirtual, LiveRunStartsRecorderFirst) {
  writeWorkerScript("Recorder", "touch \"$ORBISONIC_APP_DIR/recorder-started\"");
  // Tempowarp creates the output file in the exchange folder; without output, a start fails, as
  // the cases above show.
  writeWorkerScript("Tempowarp", "touch \"$ORBISONIC_EXCHANGE_DIR/FOut.dat\"");
  run.source = SourceKind::Live;
  CPlayDat live(view, run);
  EXPECT_TRUE(startRun(live, app().path("FOut.dat")));
  // The Recorder runs on its own, so its mark is waited for up to 1 s.
  test::waitFor([&] { return test::fileExists(app().path("recorder-started")); }, 1000);
  EXPECT_TRUE(test::fileExists(app().path("recorder-started")));
  // The legacy path form names the same file.
  EXPECT_TRUE(startRun(live, proto::appDir() + "\\Fout.dat"));
}

TEST_F(EngineVirtual, NotificationsArriveThroughTheQtEventLoop) {
  needEventLoop();
  start(44100, toBytes(uniqueSignal(40000)));
  engine->PlayDatFile();
  // The play cursor moves three segments, but nothing dispatches here. The notifications must come
  // through the Qt event loop, polled up to 50 times for 10 ms each.
  buf()->advance(3 * seg());
  for (int i = 0; i < 50 && refills() < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(refills(), 3);
  engine->StopDatFile();
  // Runs any deferred deletions still posted, so they don't outlive this test.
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
  FakeView view;
  CPlayDat engine(view, fileRun());
  // Each code is returned unchanged and sets the last error text to its entry.
  for (const auto& [code, text] : table) {
    EXPECT_EQ(engine.DescribeDsError(static_cast<std::int32_t>(code)), static_cast<std::int32_t>(code));
    EXPECT_EQ(engine.LastErrorText(), text);
  }
  // Code 0 is returned as is and keeps the previous text, the last entry's.
  EXPECT_EQ(engine.DescribeDsError(0), 0);
  EXPECT_EQ(engine.LastErrorText(), table[17].second);  // unchanged
  // A code not in the table gives the fallback text passed in.
  EXPECT_EQ(dsErrorText(0x12345, "its own text"), "its own text");
}

}  // namespace
}  // namespace orbi
