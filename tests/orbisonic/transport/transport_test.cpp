// The sources and the transport driven through the real window's pictures,
// with the real Tempowarp and Recorder and the private sound server: what
// each run writes to the store, which workers it starts, what the sink
// hears, and how it ends.
#include "tests/orbisonic/transport/transport_fixture.h"
#include "platform/mixer/simulated/simulated_mixer.h"
#include "tests/common/media/audio_fixture.h"
#include "tests/orbisonic/transport/list_snapshot.h"

namespace orbi {
namespace {

TEST_F(TransportTest, AWavRunPlaysTheFileAndStopsAtItsEnd) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  MonitorRecording rec(sink, app().path("rec.raw"));
  openFiles({wav("tone_a.wav", 1.5, 441)});
  ASSERT_EQ(win->playList().count(), 1);
  EXPECT_TRUE(t->state().WavSourceOn);
  // Sound speed 1.5 (QT, the duration factor): the 1.5 s file lasts 2.25 s
  // at its own pitch.
  Knob* speed = win->findChild<Knob*>(QStringLiteral("SlidSoundSpeed"));
  for (int i = 0; i < 50; ++i) QTest::keyClick(speed, Qt::Key_Right);
  ASSERT_EQ(speed->position(), 150);
  ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() > 0; }, 5000)) << "parecord records nothing";

  PaintWatch paints(*win, *t);
  QTimer repaint;
  QObject::connect(&repaint, &QTimer::timeout, [&] { win->update(); });
  repaint.start(20);
  play();
  ASSERT_TRUE(t->busy());
  ASSERT_TRUE(settle());
  EXPECT_EQ(t->playTag(), "PLAY");
  EXPECT_EQ(key("Status"), "WAV");
  EXPECT_EQ(key("Mode"), "ON");
  EXPECT_EQ(key("Play"), "ON");
  EXPECT_EQ(key("Fs"), "44100");
  EXPECT_EQ(key("QT"), "1.5");
  EXPECT_EQ(running("Recorder"), 0);
  EXPECT_EQ(running("Tempowarp"), 1);
  EXPECT_FALSE(shown("ImgPlayW"));
  EXPECT_FALSE(shown("ImgPlayMv"));
  // The waits for the old workers end at once (none runs); the workers' start lasts.
  for (const char* step : {"start the workers and wait for FOut.dat"})
    EXPECT_GT(paints.paintsIn[step], 0) << "no paint during " << step;

  // The end of the file: Tempowarp ends the run, the tick stops it.
  ASSERT_TRUE(test::pumpUntil([&] { return !t->busy() && t->playTag() == "STOP" && !t->state().FilePlaybackActive; }, 15000));
  EXPECT_TRUE(shown("ImgPlayW"));
  EXPECT_TRUE(shown("ImgStopW"));
  EXPECT_TRUE(exists("FLeft.dat")) << "a WAV source keeps its channel files";
  EXPECT_TRUE(test::pumpUntil([] { return running("Tempowarp") == 0; }, 3000));

  const auto windows = loudWindows(rec.samples());
  ASSERT_FALSE(windows.empty()) << "the sink heard nothing";
  EXPECT_NEAR(secondsAt(windows, 441), 2.25, 0.2) << "heard " << windows.size() * 0.05 << " s of sound";
}

TEST_F(TransportTest, PauseHoldsTheRunAndResumeGoesOn) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  MonitorRecording rec(sink, app().path("rec.raw"));
  openFiles({wav("tone_p.wav", 4, 441)});
  play();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(test::pumpUntil([&] { return loudSeconds(rec) > 0.3; }, 5000)) << "the sink heard nothing";

  hover("ImgPlayer");
  click("ImgPouseW");
  EXPECT_TRUE(t->state().RunPaused);
  EXPECT_EQ(key("CheackPause"), "True");
  EXPECT_TRUE(shown("ImgPouseMv"));
  // The recording is the clock: let the pause reach Tempowarp and the
  // device, then nothing may grow or sound for half a second.
  auto advance = [&](double seconds) {
    const std::size_t target = rec.frames() + static_cast<std::size_t>(seconds * 44100);
    return test::pumpUntil([&] { return rec.frames() >= target; }, 5000);
  };
  ASSERT_TRUE(advance(0.4));
  const std::int64_t held = sizeOf("FOut.dat");
  const std::size_t pausedAt = rec.frames();
  ASSERT_TRUE(advance(0.5));
  EXPECT_EQ(sizeOf("FOut.dat"), held) << "Tempowarp went on writing while paused";
  EXPECT_EQ(loudSeconds(rec, pausedAt), 0.0) << "the sink went on sounding while paused";
  EXPECT_EQ(running("Tempowarp"), 1);

  click("ImgPouseMv");
  EXPECT_FALSE(t->state().RunPaused);
  EXPECT_EQ(key("CheackPause"), "False");
  const std::size_t resumedAt = rec.frames();
  EXPECT_TRUE(test::pumpUntil([&] { return loudSeconds(rec, resumedAt) > 0.3 && sizeOf("FOut.dat") > held; }, 5000))
      << "no sound after Resume";

  // Stop of a WAV run deletes nothing.
  hover("ImgStopW");
  click("ImgStopMv");
  ASSERT_TRUE(settle());
  EXPECT_EQ(t->playTag(), "STOP");
  EXPECT_EQ(key("Mode"), "OFF");
  for (auto f : {"FOut.dat", "FLeft.dat", "FRight.dat"}) EXPECT_TRUE(exists(f)) << f;
  EXPECT_TRUE(test::pumpUntil([] { return running("Tempowarp") == 0; }, 3000));
}

// The end-of-run tick: Loop repeats the item; without it the next item
// plays. Each run plays to its own end: the previous Tempowarp's closing
// Mode "OFF" never lands on the next run's "ON".
TEST_F(TransportTest, AtTheEndOfARunLoopRepeatsAndThenTheNextItemPlays) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  MonitorRecording rec(sink, app().path("rec.raw"));
  const std::vector<std::string> files{wav("low.wav", 1.0, 441), wav("high.wav", 1.0, 882)};
  openFiles(files);
  click("ImgLoopW");
  ASSERT_TRUE(t->state().LoopOn);
  play();
  ASSERT_TRUE(settle());
  ASSERT_EQ(runsStarted, 1);
  const struct {
    int item;
    bool loopAfter;
  } next[] = {{1, false}, {2, false}};
  for (const auto& n : next) {
    const int run = runsStarted + 1;
    ASSERT_TRUE(test::pumpUntil([&] { return runsStarted == run && !t->busy(); }, 15000))
        << "no run " << run << "; at " << t->sequence()->currentStep();
    EXPECT_EQ(t->playTag(), "PLAY");
    EXPECT_EQ(t->state().StartPlayFile, n.item);
    EXPECT_EQ(win->playList().firstNotIdle(), n.item);
    EXPECT_EQ(t->state().SourceFilePath, files[n.item - 1]);
    if (t->state().LoopOn != n.loopAfter) click("ImgLoopMv");
  }
  // The last run ends by its own Tempowarp; then the sink has heard each
  // run whole: item 1 twice, item 2 once.
  ASSERT_TRUE(test::pumpUntil([&] { return key("Mode") != "ON"; }, 10000));
  const std::size_t end = rec.frames() + 44100 / 4;
  ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() >= end; }, 5000));
  const auto windows = loudWindows(rec.samples());
  EXPECT_NEAR(secondsAt(windows, 441), 2.0, 0.15);
  EXPECT_NEAR(secondsAt(windows, 882), 1.0, 0.15);
}

TEST_F(TransportTest, PreviousAndNextGoRoundTheList) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  const std::vector<std::string> files{wav("one.wav", 3, 441), wav("two.wav", 3, 551), wav("three.wav", 3, 661)};
  openFiles(files);
  ASSERT_EQ(win->playList().count(), 3);
  // Stopped, they only move the green item.
  const struct {
    const char* button;
    int green;
  } moves[] = {{"ImgFW", 2}, {"ImgBackTrk", 1}, {"ImgBackTrk", 3}};
  for (const auto& m : moves) {
    click(m.button);
    ASSERT_TRUE(settle());
    EXPECT_EQ(win->playList().firstNotIdle(), m.green) << m.button;
    EXPECT_EQ(t->playTag(), "STOP");
    EXPECT_EQ(running("Tempowarp"), 0);
    EXPECT_NE(key("Mode"), "ON");
  }
  play();
  ASSERT_TRUE(settle());
  EXPECT_EQ(t->state().SourceFilePath, files[2]);
  ASSERT_EQ(runsStarted, 1);
  click("ImgFW");
  ASSERT_TRUE(settle());
  EXPECT_EQ(runsStarted, 2);
  EXPECT_EQ(t->playTag(), "PLAY");
  EXPECT_EQ(t->state().SourceFilePath, files[0]) << "Next from the last item plays the first";
  EXPECT_EQ(win->playList().firstNotIdle(), 1);
  EXPECT_EQ(key("Mode"), "ON");
  EXPECT_EQ(running("Tempowarp"), 1);
}

// A refused file at Play: the box, nothing plays, the item stays listed,
// no channel files are left. Each was a good file when it was listed.
TEST_F(TransportTest, ARefusedFileDoesNotPlay) {
  ORBI_REQUIRE_PULSE();
  const std::string text = wav("became_text.wav", 0.1, 441);
  // A FLAC cut in half: the decoder stops before its stated end.
  const std::string cut = app().path("cut.flac");
  ASSERT_TRUE(test::audio::writeTone(cut, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 4.0, 441, -10));
  const struct {
    std::string path;
    std::function<void()> afterOpen;
  } cases[] = {{text, [&] { test::writeFile(text, {'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd'}); }},
               {cut, [&] { std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    openFiles({c.path});
    ASSERT_EQ(win->playList().count(), 1);
    c.afterOpen();
    test::CapturingReporter boxes;
    play();
    settle();
    std::string seen;
    for (const auto& r : boxes.reports) seen += r.title + ": " + r.text + "\n";
    EXPECT_NE(seen.find("Wrong File Format"), std::string::npos) << seen;
    EXPECT_EQ(t->playTag(), "STOP");
    EXPECT_FALSE(t->state().FilePlaybackActive);
    EXPECT_NE(key("Mode"), "ON");
    EXPECT_EQ(running("Tempowarp"), 0);
    EXPECT_EQ(win->playList().count(), 1);
    EXPECT_EQ(win->playList().path(1), c.path);
    EXPECT_TRUE(shown("ImgPlayMv") || shown("ImgPlayW"));
    EXPECT_FALSE(exists("FLeft.dat"));
    EXPECT_FALSE(exists("FRight.dat"));
    click("ImgWavOff");
    ASSERT_TRUE(settle());
  }
}

// A tone played into the fake microphone for as long as it lives.
class MicTone {
 public:
  MicTone(const PrivateMic& mic, double hz) {
    const std::string raw = app().path("mictone.raw");
    test::writeFile(raw, toBytes(stereoSine(44100 * 20, hz, 8000, 44100)));
    play_ = std::make_unique<Child>(
        std::vector<std::string>{"pacat", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "-d", mic.sink(),
                                 raw},
        "/dev/null", "/dev/null");
  }

 private:
  std::unique_ptr<Child> play_;
};

TEST_F(TransportTest, AMicrophoneRunReachesTheSinkAndItsSwitchOffLeavesNothing) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  PrivateMic mic;
  ASSERT_TRUE(sink.ok() && mic.ok());
  MicTone tone(mic, 661);
  MonitorRecording rec(sink, app().path("rec.raw"));
  writeKey("Fs", "22050");
  click("ImgMIC");
  ASSERT_TRUE(t->busy());
  ASSERT_TRUE(settle());
  EXPECT_TRUE(t->state().MicSourceOn);
  EXPECT_EQ(key("Status"), "MIC");
  EXPECT_EQ(key("Mode"), "ON");
  EXPECT_EQ(key("Play"), "ON");
  EXPECT_EQ(key("Fs"), "44100") << "the strip paces a live run at 44100";
  EXPECT_EQ(running("Recorder"), 1);
  EXPECT_EQ(running("Tempowarp"), 1);
  const Knob* speed = win->findChild<Knob*>(QStringLiteral("SlidSoundSpeed"));
  EXPECT_EQ(speed->minimum(), 100);
  EXPECT_EQ(speed->maximum(), 200);

  const std::int64_t recorded = sizeOf("FRecord.dat");
  EXPECT_TRUE(test::pumpUntil([&] { return sizeOf("FRecord.dat") > recorded + 44100; }, 5000))
      << "FRecord.dat does not grow";
  ASSERT_TRUE(test::pumpUntil([&] { return secondsAt(loudWindows(rec.samples()), 661) > 0.5; }, 8000))
      << "the microphone's tone never reached the sink";

  click("ImgMicOff");
  ASSERT_TRUE(settle());
  EXPECT_FALSE(t->state().MicSourceOn);
  EXPECT_TRUE(shown("ImgMIC"));
  for (auto f : {"FOut.dat", "FRecord.dat", "FLeft.dat", "FRight.dat"}) EXPECT_FALSE(exists(f)) << f;
  EXPECT_TRUE(test::pumpUntil([] { return running("Recorder") + running("Tempowarp") == 0; }, 2500));
}

// The line input keeps the play list; the microphone empties it and ends
// the WAV run that plays.
TEST_F(TransportTest, ChoosingALiveSourceKeepsOrEmptiesThePlayList) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  PrivateMic mic;
  ASSERT_TRUE(sink.ok() && mic.ok());
  const struct {
    const char* button;
    const char* off;
    bool playing;
    int listed;
  } cases[] = {{"ImgAUX", "ImgAuxOff", false, 2}, {"ImgMIC", "ImgMicOff", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // LINE starts only with a line input to record.
    std::optional<PrivateMic> line;
    if (std::string_view(c.button) == "ImgAUX") line.emplace(PrivateMic::kLineInput);
    openFiles({wav("s1.wav", 4, 441), wav("s2.wav", 4, 551)});
    test::giveDistinctSettings(win->playList());
    const auto before = test::snapshot(win->playList());
    if (c.playing) {
      play();
      ASSERT_TRUE(settle());
      ASSERT_EQ(t->playTag(), "PLAY");
    }
    click(c.button);
    ASSERT_TRUE(settle());
    EXPECT_EQ(win->playList().count(), c.listed);
    EXPECT_FALSE(t->state().WavSourceOn);
    EXPECT_FALSE(t->state().FilePlaybackActive);
    EXPECT_EQ(t->playTag(), "STOP");
    EXPECT_EQ(key("Status"), "MIC");
    EXPECT_EQ(key("Mode"), "ON");
    // The WAV run's Tempowarp has gone; the live run has its own pair.
    EXPECT_TRUE(test::pumpUntil([] { return running("Tempowarp") == 1 && running("Recorder") == 1; }, 2500));
    click(c.off);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(test::pumpUntil([] { return running("Recorder") + running("Tempowarp") == 0; }, 2500));
    // WAV again: the list comes back with every item's settings.
    click("ImgWav");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(t->state().WavSourceOn);
    EXPECT_EQ(test::snapshot(win->playList()), before);
  }
}

// LINE without a line input (the mixer double has only a microphone to
// record) says so in a box and starts no live run.
TEST_F(TransportTest, LineWithoutALineInputSaysSoAndStartsNothing) {
  using namespace mixer;
  SimDevice card;
  card.destinations.push_back({kDstWaveIn, "Recording", {{kSrcMicrophone, "Rec Microphone", {SimControl{}}}}, {}});
  auto sim = std::make_shared<SimState>(std::vector<SimDevice>{card});
  setMixerSystemFactoryForTesting([sim](CaptureSelected) { return makeSimulatedMixerSystem(sim); });
  test::CapturingReporter boxes;
  click("ImgAUX");
  setMixerSystemFactoryForTesting({});
  EXPECT_FALSE(t->busy());
  ASSERT_EQ(boxes.reports.size(), 1u);
  EXPECT_NE(boxes.reports[0].text.find("No line input"), std::string::npos) << boxes.reports[0].text;
  EXPECT_FALSE(t->state().LineSourceOn);
  EXPECT_TRUE(shown("ImgAUX")) << "the LINE button is back";
  EXPECT_NE(key("Mode"), "ON");
  EXPECT_EQ(running("Recorder") + running("Tempowarp"), 0);
}

// Play with nothing listed opens files, as the Eject picture does.
TEST_F(TransportTest, PlayWithAnEmptyListOpensFiles) {
  int asked = 0;
  t->setFileChooser([&asked] {
    ++asked;
    return std::vector<std::string>{};
  });
  ASSERT_EQ(win->playList().count(), 0);
  play();
  EXPECT_TRUE(test::pumpUntil([&] { return !t->busy(); }, 5000));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(t->playTag(), "STOP");
}

// A live run whose start is still waiting for its output when the window
// closes: its Recorder never sees Play "ON" and must not be left behind.
TEST_F(TransportTest, ClosingWhileALiveStartWaitsLeavesNoWorker) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  PrivateMic mic;
  ASSERT_TRUE(sink.ok() && mic.ok());
  click("ImgMIC");
  ASSERT_TRUE(test::pumpUntil(
      [&] { return t->busy() && t->sequence()->currentStep() == "start the workers and wait for FOut.dat"; }, 10000));
  EXPECT_NE(key("Play"), "ON");
  win->closeProgram();
  EXPECT_TRUE(test::pumpUntil([] { return running("Recorder") + running("Tempowarp") == 0; }, 2500));
}

TEST_F(TransportTest, AWorkerThatCannotStartEndsTheRunWithABox) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  openFiles({wav("lost.wav", 3, 441)});
  std::remove(app().path("Tempowarp").c_str());
  {
    test::CapturingReporter boxes;
    play();
    EXPECT_FALSE(settle());
    std::string seen;
    for (const auto& r : boxes.reports) seen += r.title + ": " + r.text + "\n";
    EXPECT_NE(seen.find("Tempowarp"), std::string::npos) << seen;
  }
  EXPECT_EQ(t->playTag(), "STOP");
  for (auto [k, v] : {std::pair{"Mode", "OFF"}, {"Play", "OFF"}, {"CheackPause", "False"}}) EXPECT_EQ(key(k), v) << k;
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy pointer stayed";
  EXPECT_EQ(running("Tempowarp"), 0);

  // Once the program is back, Play works again.
  ASSERT_EQ(::symlink((test::binDir() + "/Tempowarp").c_str(), app().path("Tempowarp").c_str()), 0);
  play();
  ASSERT_TRUE(settle());
  EXPECT_EQ(t->playTag(), "PLAY");
  EXPECT_EQ(running("Tempowarp"), 1);
}

}  // namespace
}  // namespace orbi
