// The engine on the real PulseAudio backend: channel gains of volume and
// pan, no server, and a server that dies or freezes mid-run.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <vector>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "platform/sound/device.h"
#include "platform/sound/pulse/pulse_device.h"
#include "tests/orbisonic/engine/fake_view.h"
#include "tests/support/sound_util.h"
#include "tests/support/process.h"
#include "tests/support/testenv.h"
#include "tests/support/wait.h"

namespace orbi {
namespace {

using namespace orbi::sound;
using namespace orbi::soundtest;



void writeStubWorker() {
  const std::string p = app().path("Tempowarp");
  std::ofstream(p + ".tmp") << "#!/bin/sh\nexit 0\n";
  ::chmod((p + ".tmp").c_str(), 0755);
  std::rename((p + ".tmp").c_str(), p.c_str());
}


// Restores an environment variable at the end of a scope.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v, had_ = true;
  }
  ~EnvGuard() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

double rmsDb(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to, int channel) {
  double sum = 0;
  for (std::size_t f = from; f < to; ++f) sum += double(s[2 * f + channel]) * s[2 * f + channel];
  const double rms = std::sqrt(sum / double(to - from));
  return rms > 0 ? 20 * std::log10(rms) : -200.0;
}

TEST(SoundNoServer, InitialisationFailsAtOnceWithNoDriver) {
  (void)app();
  EnvGuard g("PULSE_SERVER");
  ::setenv("PULSE_SERVER", "unix:/nonexistent/orbisonic/native", 1);
  writeStubWorker();
  test::writeFile(app().path("FOut.dat"), std::vector<unsigned char>(4000, 0));
  FakeView view;
  CPlayDat engine(view, fileRun());
  ASSERT_TRUE(startRun(engine, app().path("FOut.dat")));
  const auto t0 = nowMs();
  EXPECT_EQ(engine.InitDirectSound(2, 44100, 16), DSERR_NODRIVER);
  EXPECT_LT(nowMs() - t0, 1000);
  EXPECT_EQ(engine.LastErrorText(), "No sound driver is available for use.");
  engine.PlayDatFile();
  engine.StopDatFile();

  // The recorder says the same and ends at once.
  const std::string err = app().path("recorder.err");
  Child rec({test::binDir() + "/Recorder"}, "", err);
  EXPECT_EQ(rec.wait(2000), 1);
  std::ifstream in(err);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("No sound driver is available for use."), std::string::npos) << text;
}

// Plays `frames` of a sine through the engine to a private sink and returns
// what the sink's monitor recorded.
std::vector<std::int16_t> playAndRecord(const std::vector<std::int16_t>& signal, std::int32_t volume,
                                        std::int32_t pan, const PrivateSink& sink) {
  writeStubWorker();
  test::writeFile(app().path("FOut.dat"), toBytes(signal));
  const std::string recPath = app().path("rec.raw");
  FakeView view;
  CPlayDat engine(view, fileRun());
  EXPECT_TRUE(startRun(engine, app().path("FOut.dat")));
  EXPECT_EQ(engine.InitDirectSound(2, 44100, 16), 0) << engine.LastErrorText();
  EXPECT_TRUE(engine.DatVolume(volume));
  EXPECT_TRUE(engine.DatBalance(pan));
  std::vector<std::int16_t> rec;
  {
    std::remove(recPath.c_str());
    Child recorder({"parecord", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=10", "-d",
                    sink.monitor(), recPath});
    // The recording has begun once its first bytes arrived.
    EXPECT_TRUE(test::waitFor([&] { return !test::readFile(recPath).empty(); }, 5000)) << "parecord records nothing";
    engine.PlayDatFile();
    pumpFor(engine, static_cast<int>(signal.size() / 2 * 1000 / 44100) + 500);
    engine.StopDatFile();
    recorder.signal(SIGINT);
    recorder.wait(2000);
  }
  return toSamples(test::readFile(recPath));
}

TEST(SoundPulse, VolumeAndPanFollowTheLaw) {
  ORBI_REQUIRE_PULSE();
  (void)app();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  struct Case {
    std::int32_t volume, pan;
    double leftDb, rightDb;
  };
  const Case cases[] = {{0, 0, 0, 0}, {-600, 3000, -36, -6}, {-1000, -2000, -10, -30}};
  const auto signal = stereoSine(22050, 1000, 20000, 44100);
  const double refDb = rmsDb(signal, 0, signal.size() / 2, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.volume) + " / " + std::to_string(c.pan));
    const auto rec = playAndRecord(signal, c.volume, c.pan, sink);
    const std::size_t first = firstNonSilentFrame(rec);
    ASSERT_NE(first, std::string::npos) << "nothing recorded";
    // The middle of the tone, clear of its edges.
    const std::size_t from = first + 4410, to = first + 22050 - 4410;
    ASSERT_LE(2 * to, rec.size());
    const double left = rmsDb(rec, from, to, 0) - refDb, right = rmsDb(rec, from, to, 1) - refDb;
    std::printf("volume %d pan %d: left %.2f dB, right %.2f dB\n", c.volume, c.pan, left, right);
    EXPECT_NEAR(left, c.leftDb, 0.15);
    EXPECT_NEAR(right, c.rightDb, 0.15);
  }
}

TEST(SoundPulse, OneNotificationPerPlayedSegmentAtBothRates) {
  ORBI_REQUIRE_PULSE();
  (void)app();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  for (const std::int32_t rate : {44100, 22050}) {
    SCOPED_TRACE(rate);
    writeStubWorker();
    test::writeFile(app().path("FOut.dat"), toBytes(stereoSine(static_cast<std::size_t>(rate), 440, 8000, rate)));
    FakeView view;
    EngineRun run = fileRun();
    run.sampleRate = rate;
    CPlayDat engine(view, run);
    ASSERT_TRUE(startRun(engine, app().path("FOut.dat")));
    ASSERT_EQ(engine.InitDirectSound(2, rate, 16), 0) << engine.LastErrorText();
    EXPECT_EQ(engine.NotifySize(), rate == 44100 ? 15876 : 7936);
    engine.PlayDatFile();
    pumpFor(engine, 1000);
    engine.StopDatFile();
    // A segment is 90 ms of sound whatever the rate. The view hears of each
    // segment written (the progress report of a file run).
    const auto& times = view.progressTimes;
    ASSERT_GE(times.size(), 8u);
    const double spanMs = std::chrono::duration<double, std::milli>(times.back() - times.front()).count();
    const double meanMs = spanMs / static_cast<double>(times.size() - 1);
    std::printf("rate %d: %zu notifications, %.2f ms apart on average\n", rate, times.size(), meanMs);
    EXPECT_NEAR(meanMs, 90.0, 3.0);
    EXPECT_EQ(engine.RefillStats().written, engine.RefillStats().refills) << "every notification refilled";
    EXPECT_EQ(engine.RefillStats().written, times.size());
    EXPECT_EQ(engine.RefillStats().corrections, 0u);
  }
}

TEST(SoundPulse, ServerKilledOrFrozenMidRunNeitherCrashesNorHangs) {
  ORBI_REQUIRE_PULSE();
  (void)app();
  // A server of our own: the shared one keeps serving the other tests.
  char dirTmpl[] = "/tmp/orbi-pulse-kill-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTmpl), nullptr);
  const std::string dir = dirTmpl;
  // The same kind of server as the shared one (its script says which).
  const char* kind = std::getenv("ORBI_SOUND_SERVER");
  const std::string script = std::string(ORBI_SOURCE_DIR) + "/scripts/" +
                             (kind && std::string(kind) == "pipewire" ? "pipewire" : "pulse") + "-test-server.sh";
  EnvGuard g1("PULSE_SERVER"), g2("PULSE_COOKIE"), g3("PULSE_SINK");
  ::unsetenv("PULSE_SINK");
  auto startServer = [&] {
    const std::string line = runCapture({"bash", script, "start", dir});
    ::setenv("PULSE_SERVER", ("unix:" + dir + "/native").c_str(), 1);
    ::setenv("PULSE_COOKIE", (dir + "/cookie").c_str(), 1);
    return !line.empty();
  };
  struct StopAtEnd {
    std::string script, dir;
    ~StopAtEnd() {
      runCapture({"bash", script, "stop", dir});
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } stopAtEnd{script, dir};
  ASSERT_TRUE(startServer());

  writeStubWorker();
  test::writeFile(app().path("FOut.dat"), toBytes(uniqueSignal(44100 * 3)));
  writeKey(proto::kMode, proto::kOn);
  writeKey(proto::kPlay, proto::kOn);
  std::remove(app().path("FRecord.dat").c_str());
  Child recorder({test::binDir() + "/Recorder"});

  // Each run: a new view and engine (the engine goes first).
  std::unique_ptr<CPlayDat> engine;
  std::unique_ptr<FakeView> view;
  auto newRun = [&] {
    engine.reset();
    view = std::make_unique<FakeView>();
    engine = std::make_unique<CPlayDat>(*view, fileRun());
    return startRun(*engine, app().path("FOut.dat"));
  };
  ASSERT_TRUE(newRun());
  ASSERT_EQ(engine->InitDirectSound(2, 44100, 16), 0) << engine->LastErrorText();
  engine->PlayDatFile();
  pumpFor(*engine, 500);
  EXPECT_GE(static_cast<int>(engine->RefillStats().written), 3);
  // The recorder must be capturing before the server goes.
  for (int i = 0; i < 100 && test::readFile(app().path("FRecord.dat")).empty(); ++i) pumpFor(*engine, 50);
  ASSERT_FALSE(test::readFile(app().path("FRecord.dat")).empty());

  int pulsePid = 0;
  std::ifstream(dir + "/pulse.pid") >> pulsePid;
  ASSERT_GT(pulsePid, 0);
  ::kill(pulsePid, SIGKILL);
  const auto t0 = nowMs();
  while (view->lostCalls == 0 && nowMs() - t0 < 3000) pumpFor(*engine, 20);
  EXPECT_EQ(view->lostCalls, 1);
  EXPECT_EQ(engine->LastErrorText(), "The buffer memory has been lost and must be restored.");
  const auto t1 = nowMs();
  engine->DatVolume(-300);
  engine->PauseDatFile();
  engine->StopDatFile();
  EXPECT_LT(nowMs() - t1, 500);
  // The recorder ends and says why.
  EXPECT_EQ(recorder.wait(3000), 3);

  // The next run connects again.
  runCapture({"bash", script, "stop", dir});
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(newRun());
  ASSERT_EQ(engine->InitDirectSound(2, 44100, 16), 0) << engine->LastErrorText();
  engine->PlayDatFile();
  pumpFor(*engine, 400);
  EXPECT_GE(static_cast<int>(engine->RefillStats().written), 2);

  // A frozen server: the window's calls never wait for it, and a new run
  // gives up after the set-up time limit instead of hanging.
  pulsePid = 0;
  std::ifstream(dir + "/pulse.pid") >> pulsePid;
  ASSERT_GT(pulsePid, 0);
  ::kill(pulsePid, SIGSTOP);
  const auto t2 = nowMs();
  engine->DatBalance(2000);
  engine->PauseDatFile();
  engine->PlayDatFile();
  pumpFor(*engine, 100);
  engine->StopDatFile();
  EXPECT_LT(nowMs() - t2, 600);
  ASSERT_TRUE(newRun());
  const auto t3 = nowMs();
  EXPECT_EQ(engine->InitDirectSound(2, 44100, 16), DSERR_NODRIVER);
  EXPECT_LT(nowMs() - t3, kServerWaitMs + 1000);
  ::kill(pulsePid, SIGCONT);
  engine->StopDatFile();
  writeKey(proto::kMode, proto::kOff);
}

// The node latency PipeWire gives this process's playback stream, in frames
// at `rate`, from the server's list of sink inputs; 0 when not (yet) listed.
double ownPlaybackNodeLatency(int rate) {
  const std::string list = runCapture({"pactl", "list", "sink-inputs"});
  const std::string pid = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
  for (std::size_t at = list.find("Sink Input #"); at != std::string::npos;) {
    const std::size_t next = list.find("Sink Input #", at + 1);
    const std::string block = list.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next;
    if (block.find("media.name = \"Orbisonic playback\"") == std::string::npos || block.find(pid) == std::string::npos)
      continue;
    std::smatch m;
    if (std::regex_search(block, m, std::regex("node\\.latency = \"([0-9]+)/([0-9]+)\"")))
      return std::stod(m[1]) * rate / std::stod(m[2]);
  }
  return 0;
}

// PipeWire runs a sink's whole graph in cycles of the shortest latency its
// streams ask for, rounded down to a power of two. Cycles of 128 frames lost
// whole cycles of playback on a loaded machine.
TEST(SoundPulse, PlaybackLetsPipeWireRunTheSinkInCyclesOfAtLeast512Frames) {
  ORBI_REQUIRE_PULSE();
  (void)app();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  if (runCapture({"pactl", "info"}).find("PipeWire") == std::string::npos)
    GTEST_SKIP() << "the server is not PipeWire";
  Format f;
  std::unique_ptr<Device> dev;
  ASSERT_EQ(openPulseDevice("Orbisonic", &dev), DS_OK);
  std::unique_ptr<PlaybackBuffer> buf;
  ASSERT_EQ(dev->createPlaybackBuffer(f, 16 * 15876, &buf), DS_OK);
  ASSERT_EQ(buf->playLooping(), DS_OK);
  double frames = 0;
  EXPECT_TRUE(test::waitFor([&] { return (frames = ownPlaybackNodeLatency(44100)) > 0; }, 3000))
      << "the playback stream is not listed with a node latency";
  std::printf("node latency of the playback stream: %.0f frames at 44100 Hz\n", frames);
  EXPECT_GE(frames, 512);
  // Within the stretch the server is handed ahead of the play position.
  EXPECT_LE(frames, 44100.0 * kServerAheadMs / 1000);
  ASSERT_EQ(buf->stop(), DS_OK);
}

// Every server message wakes the capturing process, so the backend asks
// for long fragments; they must still not hold a notification back. At
// each notification the captured position stands at the crossing that
// raised it (PipeWire cuts exact fragments from the first byte), or less
// than half the closest spacing past it (PulseAudio sends its source's
// blocks), for the even units Recorder sets and for uneven positions.
TEST(SoundPulse, CaptureNotificationsComeAsTheirPositionIsCaptured) {
  ORBI_REQUIRE_PULSE();
  (void)app();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  constexpr std::uint32_t kMs = 176;  // bytes per ms, 44100 Hz stereo 16 bits (rounded down)
  struct Case {
    const char* name;
    std::uint32_t ringBytes;
    std::vector<std::uint32_t> crossings;  // in bytes, each a whole frame
  };
  const Case cases[] = {
      {"16 units of 100 ms", 16 * 17640, {17640, 2 * 17640, 3 * 17640, 4 * 17640, 5 * 17640, 6 * 17640, 7 * 17640,
                                          8 * 17640, 9 * 17640, 10 * 17640, 11 * 17640, 12 * 17640, 13 * 17640,
                                          14 * 17640, 15 * 17640, 16 * 17640}},
      {"uneven: 100, 180 and 300 ms", 52920, {17640, 31752, 52920}},
  };
  const bool exactFragments = runCapture({"pactl", "info"}).find("PipeWire") != std::string::npos;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Sink final : EventSink {
      CaptureBuffer* buf = nullptr;
      std::uint32_t ring = 0, last = 0;
      std::uint64_t captured = 0;
      std::vector<std::uint64_t> at;  // captured bytes at each notification
      void onSoundEvent(std::int32_t) override {
        std::uint32_t r = 0;
        if (buf->getReadPosition(&r) != DS_OK) return;
        captured += (r + ring - last) % ring;
        last = r;
        at.push_back(captured);
      }
      void onDeviceLost(DsResult) override {}
    } events;
    std::unique_ptr<Device> dev;
    ASSERT_EQ(openPulseDevice("Orbisonic", &dev), DS_OK);
    const std::int32_t id = dev->createEvent();
    dev->setEventSink(&events);
    std::unique_ptr<CaptureBuffer> buf;
    ASSERT_EQ(dev->createCaptureBuffer(Format{}, c.ringBytes, sink.monitor(), &buf), DS_OK);
    events.buf = buf.get();
    events.ring = c.ringBytes;
    std::vector<NotifyPosition> table;
    for (std::uint32_t x : c.crossings) table.push_back({x - 1, id});
    ASSERT_EQ(buf->setNotificationPositions(table), DS_OK);
    ASSERT_EQ(buf->startLooping(), DS_OK);
    const auto end = nowMs() + 1500;
    while (nowMs() < end) {
      pollfd p{dev->notifyFd(), POLLIN, 0};
      ::poll(&p, 1, 50);
      dev->dispatch();
    }
    ASSERT_EQ(buf->stop(), DS_OK);
    ASSERT_GE(events.captured, 1200u * kMs) << "the monitor was captured";
    ASSERT_FALSE(events.at.empty()) << "no notification";
    // The k-th notification belongs to the k-th crossing: how far past it
    // the capture stood when the notification came.
    std::vector<std::uint64_t> crossings;
    for (std::uint64_t base = 0; base <= events.captured; base += c.ringBytes)
      for (std::uint32_t x : c.crossings)
        if (base + x <= events.captured) crossings.push_back(base + x);
    std::vector<std::uint64_t> lag;
    for (std::size_t k = 0; k < std::min(crossings.size(), events.at.size()); ++k)
      lag.push_back(events.at[k] >= crossings[k] ? events.at[k] - crossings[k] : ~0ull);
    std::sort(lag.begin(), lag.end());
    std::printf("%s: %zu notifications for %zu crossings, median lag %llu bytes\n", c.name, events.at.size(),
                crossings.size(), static_cast<unsigned long long>(lag[lag.size() / 2]));
    EXPECT_EQ(events.at.size(), crossings.size()) << "one notification per crossing";
    // A late owner sees more; the median shows where the data arrived.
    std::uint64_t closest = c.crossings[0];
    for (std::size_t k = 1; k < c.crossings.size(); ++k)
      closest = std::min<std::uint64_t>(closest, c.crossings[k] - c.crossings[k - 1]);
    EXPECT_LT(lag[lag.size() / 2], exactFragments ? 10u * kMs : closest / 2);
  }
}

// The owner refills the ring in order while it plays: a refill is handed to
// the server at once. An owner that stops refilling still hears the ring as
// it stands, at the ring's pace, with its notifications.
TEST(SoundPulse, RefillsAreHandedAtOnceAndAStalledOwnerHearsTheRing) {
  ORBI_REQUIRE_PULSE();
  (void)app();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  constexpr std::uint32_t kSeg = 15876, kRing = 16 * kSeg, kBytesPerMs = 176;  // 90 ms segments
  // 1 kHz fits the 1.44 s ring a whole number of times: a seamless loop.
  const auto ring = toBytes(stereoSine(kRing / 4, 1000, 8000, 44100));
  const auto fresh = uniqueSignal(kSeg / 4);
  struct Counter final : EventSink {
    int events = 0;
    void onSoundEvent(std::int32_t) override { ++events; }
    void onDeviceLost(DsResult) override {}
  } counter;
  std::unique_ptr<Device> dev;
  ASSERT_EQ(openPulseDevice("Orbisonic", &dev), DS_OK);
  dev->setEventSink(&counter);
  const std::int32_t ev = dev->createEvent();
  std::unique_ptr<PlaybackBuffer> buf;
  ASSERT_EQ(dev->createPlaybackBuffer(Format{}, kRing, &buf), DS_OK);
  std::vector<NotifyPosition> table;
  for (std::uint32_t k = 0; k < 16; ++k) table.push_back({(k + 1) * kSeg - 1, ev});
  ASSERT_EQ(buf->setNotificationPositions(table), DS_OK);
  ASSERT_EQ(buf->write(0, ring.data(), kRing), DS_OK);
  MonitorRecording rec(sink, app().path("refill.raw"));
  ASSERT_TRUE(test::waitFor([&] { return rec.frames() > 0; }, 5000)) << "the monitor recording did not start";

  std::uint32_t play = 0, write = 0;
  auto ahead = [&] { return (write + kRing - play) % kRing; };
  // Takes the notifications as they come until `bytes` have been played
  // (the ring does not wrap within this test).
  auto playUntil = [&](std::uint32_t bytes) {
    for (int i = 0; i < 400; ++i) {
      pollfd p{dev->notifyFd(), POLLIN, 0};
      ::poll(&p, 1, 5);
      dev->dispatch();
      ASSERT_EQ(buf->getCurrentPosition(&play, &write), DS_OK);
      if (play >= bytes) return;
    }
    FAIL() << "played only " << play << " of " << bytes << " bytes";
  };
  const std::size_t framesAtPlay = rec.frames();
  ASSERT_EQ(buf->playLooping(), DS_OK);
  // First an owner that does not even dispatch for 0.4 s: the backend's own
  // thread keeps the ring playing.
  ASSERT_TRUE(test::waitFor([&] { return rec.frames() >= framesAtPlay + 44100 * 4 / 10; }, 3000));
  playUntil(11 * kSeg / 2);
  // Nothing refilled: the server holds only a short stretch of the ring.
  EXPECT_LE(ahead(), 75 * kBytesPerMs);
  EXPECT_GE(counter.events, 4);

  // One segment written 90 ms ahead of the play position is handed at once.
  const std::uint32_t at = (play + kSeg) / 4 * 4;
  ASSERT_EQ(buf->write(at, toBytes(fresh).data(), kSeg), DS_OK);
  ASSERT_EQ(buf->getCurrentPosition(&play, &write), DS_OK);
  EXPECT_EQ(write, at + kSeg);
  playUntil(at + 2 * kSeg);
  EXPECT_GE(counter.events, 8);
  ASSERT_EQ(buf->stop(), DS_OK);
  // Until the monitor has caught up with what was played (and its latency).
  const std::size_t enough = framesAtPlay + (at + 2 * kSeg) / 4 + 44100 / 4;
  ASSERT_TRUE(test::waitFor([&] { return rec.frames() >= enough; }, 3000));

  // Heard: the tone without a gap, then the new segment bit for bit.
  const auto heard = rec.samples();
  const std::size_t first = firstNonSilentFrame(heard);
  ASSERT_NE(first, std::string::npos) << "nothing recorded";
  std::size_t found = std::string::npos;
  for (std::size_t f = first; 2 * f + 3 < heard.size() && found == std::string::npos; ++f)
    if (heard[2 * f] == fresh[0] && heard[2 * f + 1] == fresh[1] && heard[2 * f + 2] == fresh[2] && heard[2 * f + 3] == fresh[3])
      found = f;
  ASSERT_NE(found, std::string::npos) << "the refilled segment was not heard";
  EXPECT_EQ(compareFrames(heard, found, fresh), "");
  EXPECT_NEAR(static_cast<double>(found - first), at / 4.0, 441) << "the ring played at its own pace before it";
  for (std::size_t w = first; w + 441 <= found; w += 441) {
    double sum = 0;
    for (std::size_t f = w; f < w + 441; ++f) sum += static_cast<double>(heard[2 * f]) * heard[2 * f];
    ASSERT_GT(std::sqrt(sum / 441), 4000) << "a gap " << (w - first) * 1000 / 44100 << " ms into the tone";
  }
}

// Desktop servers (PulseAudio's stream restore, WirePlumber) give a new
// stream the volume the application's last stream ended with. A new buffer
// still starts at 0 dB on both channels.
TEST(SoundPulse, NewBufferStartsCentredAtFullVolumeAfterAPannedRun) {
  ORBI_REQUIRE_PULSE();
  (void)app();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  const auto signal = stereoSine(44100, 1000, 20000, 44100);
  const double refDb = rmsDb(signal, 0, 441, 0);
  const auto ring = toBytes(signal);
  Format f;
  auto playFor = [&](int ms, std::int32_t volume, std::int32_t pan) {
    std::unique_ptr<Device> dev;
    ASSERT_EQ(openPulseDevice("Orbisonic", &dev), DS_OK);
    std::unique_ptr<PlaybackBuffer> buf;
    ASSERT_EQ(dev->createPlaybackBuffer(f, static_cast<std::uint32_t>(ring.size()), &buf), DS_OK);
    ASSERT_EQ(buf->write(0, ring.data(), static_cast<std::uint32_t>(ring.size())), DS_OK);
    if (volume != 0 || pan != 0) {
      ASSERT_EQ(buf->setVolume(volume), DS_OK);
      ASSERT_EQ(buf->setPan(pan), DS_OK);
    }
    ASSERT_EQ(buf->playLooping(), DS_OK);
    // Until `ms` of sound has been played (the ring is 1 s long).
    const std::uint32_t target = static_cast<std::uint32_t>(ms) * 176400 / 1000;
    std::uint32_t played = 0;
    for (int i = 0; i < 400 && played < target; ++i) {
      sleepMs(5);
      ASSERT_EQ(buf->getCurrentPosition(&played, nullptr), DS_OK);
    }
    EXPECT_GE(played, target);
    ASSERT_EQ(buf->stop(), DS_OK);
  };
  // Run 1 ends panned hard right (left silent).
  playFor(300, -600, 10000);

  const std::string recPath = app().path("restore.raw");
  std::remove(recPath.c_str());
  {
    Child recorder({"parecord", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=10", "-d",
                    sink.monitor(), recPath});
    for (int i = 0; i < 200 && test::readFile(recPath).size() < 4410; ++i) sleepMs(10);
    ASSERT_GE(test::readFile(recPath).size(), 4410u) << "the monitor recording did not start";
    playFor(400, 0, 0);
    recorder.signal(SIGINT);
    recorder.wait(2000);
  }
  const auto rec = toSamples(test::readFile(recPath));
  const std::size_t first = firstNonSilentFrame(rec);
  ASSERT_NE(first, std::string::npos) << "nothing recorded";
  // The first 10 ms, and a stretch later on (a restore that lands late).
  for (const std::size_t from : {first, first + 4410}) {
    const std::size_t to = from + 441;
    ASSERT_LE(2 * to, rec.size());
    const double left = rmsDb(rec, from, to, 0) - refDb, right = rmsDb(rec, from, to, 1) - refDb;
    std::printf("run 2, frames %zu..%zu after onset: left %.2f dB, right %.2f dB\n", from - first, to - first, left,
                right);
    EXPECT_NEAR(left, 0.0, 0.15);
    EXPECT_NEAR(right, 0.0, 0.15);
  }
}

}  // namespace
}  // namespace orbi
