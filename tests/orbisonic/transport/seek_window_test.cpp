// Seek and A-B loop through the real window: the progress meter's drag and
// Shift-drag, the arrows (a knob with focus keeps them), [ ] \ and a seek
// while paused, with the real workers and what the sink hears.
#include "common/store/seek_keys.h"
#include "orbisonic/transport/play_place.h"
#include "orbisonic/controls/ledmeter.h"
#include "tests/orbisonic/transport/transport_fixture.h"

namespace orbi {
namespace {

// The tone heard first at or after `from` within 5 % of `hz`: its frame + 1, or 0.
std::size_t heardFrom(const MonitorRecording& rec, std::size_t from, double hz) {
  std::size_t first = 0;
  test::pumpUntil([&] {
    for (const auto& w : loudWindows(rec.samples(), from))
      if (std::abs(w.hz - hz) < hz * 0.05) return (first = w.frame + 1) > 0;
    return false;
  }, 5000);
  return first;
}

std::int64_t seekSeq() {
  const auto s = parseSeek(key(proto::kSeekTo));
  return s ? s->seq : 0;
}

TEST_F(TransportTest, TheMeterAndKeysSeekAndSetTheLoop) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  MonitorRecording rec(sink, app().path("rec.raw"));
  // One tone a second, 440 Hz up in steps of 110.
  std::vector<std::int16_t> steps;
  for (int k = 0; k < 6; ++k) {
    const auto tone = stereoSine(44100, 440 + 110 * k, 8000, 44100);
    steps.insert(steps.end(), tone.begin(), tone.end());
  }
  const std::string path = app().path("steps.wav");
  writeWav(path, steps, 44100);
  openFiles({path});
  play();
  ASSERT_TRUE(settle());
  ASSERT_GT(heardFrom(rec, 0, 440), 0u) << "the sink heard nothing";

  // A drag on the meter ends at 3/4 of the item: 4.5 s, 880 Hz.
  auto* meter = win->findChild<QWidget*>(QStringLiteral("SeekMeter"));
  ASSERT_NE(meter, nullptr);
  const auto x = [&](double f) { return QPoint(static_cast<int>(f * meter->width()), meter->height() / 2); };
  std::size_t at = rec.frames();
  QTest::mousePress(meter, Qt::LeftButton, {}, x(0.2));
  QTest::mouseMove(meter, x(0.5));
  QTest::mouseRelease(meter, Qt::LeftButton, {}, x(0.75));
  ASSERT_GT(heardFrom(rec, at, 880), 0u) << "the drag was not heard";
  EXPECT_NEAR(win->findChild<LEDMeter*>(QStringLiteral("LEDtimer"))->level(), 75, 10);
  EXPECT_TRUE(win->findChild<LEDMeter*>(QStringLiteral("LEDtimer"))->toolTip().endsWith(QStringLiteral(" / 00:06")));

  // A knob with focus keeps its arrows; without one, Left goes 5 s back: the start.
  Knob* speed = win->findChild<Knob*>(QStringLiteral("SlidSoundSpeed"));
  speed->setFocus();
  const int was = speed->position();
  const auto seq = seekSeq();
  QTest::keyClick(speed, Qt::Key_Left);
  EXPECT_EQ(speed->position(), was - 1);
  EXPECT_EQ(seekSeq(), seq);
  QTest::keyClick(speed, Qt::Key_Right);
  win->setFocus();
  at = rec.frames();
  QTest::keyClick(win.get(), Qt::Key_Left);
  EXPECT_EQ(seekSeq(), seq + 1);
  ASSERT_GT(heardFrom(rec, at, 440), 0u) << "Left was not heard";

  // [ and ] set the span at the place heard, \ clears it; Shift-drag selects one.
  QTest::keyClick(win.get(), Qt::Key_BracketLeft);
  ASSERT_TRUE(test::pumpUntil([&] { return t->place().heardSeconds() > 0.6; }, 3000));
  const auto beforeB = seekSeq();
  QTest::keyClick(win.get(), Qt::Key_BracketRight);
  auto loop = parseLoop(key(proto::kLoopSpan));
  ASSERT_TRUE(loop.has_value()) << key(proto::kLoopSpan);
  EXPECT_GE(loop->b - loop->a, 44100 / 4);
  EXPECT_EQ(seekSeq(), beforeB + 1) << "B is where Tempowarp has passed: the run goes to A at once";
  QTest::keyClick(win.get(), Qt::Key_Backslash);
  EXPECT_EQ(key(proto::kLoopSpan), "");
  at = rec.frames();
  QTest::mousePress(meter, Qt::LeftButton, Qt::ShiftModifier, x(0.5));
  QTest::mouseMove(meter, x(0.6));
  QTest::mouseRelease(meter, Qt::LeftButton, Qt::ShiftModifier, x(0.75));
  loop = parseLoop(key(proto::kLoopSpan));
  ASSERT_TRUE(loop.has_value());
  EXPECT_NEAR(static_cast<double>(loop->a), 3.0 * 44100, 44100 * 0.1);
  EXPECT_NEAR(static_cast<double>(loop->b), 4.5 * 44100, 44100 * 0.1);
  // A span away from the place heard starts at A: 770 Hz (3..4 s).
  EXPECT_GT(heardFrom(rec, at, 770), 0u) << "the span did not start at A";
  // The span is drawn in its own colour.
  const QImage shot = meter->grab().toImage();
  EXPECT_EQ(shot.pixelColor(x(0.6)).blue() > shot.pixelColor(x(0.6)).red(), true);

  // Paused, Right moves the place and the run stays paused.
  hover("ImgPlayer");
  click("ImgPouseW");
  ASSERT_TRUE(t->state().RunPaused);
  QTest::keyClick(win.get(), Qt::Key_Right);
  ASSERT_TRUE(test::pumpUntil([&] {
    const auto s = parseSplice(key(proto::kSpliceOut));
    return s && s->seq == seekSeq();
  }, 3000)) << "Tempowarp did not take the seek while paused";
  EXPECT_TRUE(t->state().RunPaused);
  EXPECT_EQ(key("CheackPause"), "True");
}

}  // namespace
}  // namespace orbi
