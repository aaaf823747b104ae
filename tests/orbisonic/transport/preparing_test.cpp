// Sources other than the canonical WAV through the real window, the real
// workers and the private sound server: a FLAC is listed with its length,
// prepared on the worker while the window paints, and heard at its pitch;
// a long file plays while it is still prepared, and a Stop then leaves no
// channel files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>
#include <filesystem>
#include <functional>

#include "common/report.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "tests/common/media/audio_fixture.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_util.h"
#include "tests/support/wait.h"

namespace orbi {
namespace {

using namespace orbi::soundtest;

bool exists(const char* f) { return test::fileExists(app().path(f)); }

// Paints of the window while `during` holds, and the longest time between
// two paints then.
class PaintGaps final : public QObject {
 public:
  PaintGaps(QWidget& w, std::function<bool()> during) : w_(w), during_(std::move(during)) {
    QApplication::instance()->installEventFilter(this);
  }
  ~PaintGaps() override { QApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && o == &w_ && during_()) {
      const std::int64_t now = nowMs();
      if (last_ > 0) longestGapMs = std::max(longestGapMs, now - last_);
      last_ = now;
      ++paints;
    }
    return false;
  }
  int paints = 0;
  std::int64_t longestGapMs = 0;

 private:
  QWidget& w_;
  std::function<bool()> during_;
  std::int64_t last_ = 0;
};

class PreparingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)test::qtApp();
    for (auto f : {"FOut.dat", "FLeft.dat", "FRight.dat", "FRecord.dat", "rec.raw"}) std::remove(app().path(f).c_str());
    for (auto p : {"Tempowarp", "Recorder"}) {
      std::remove(app().path(p).c_str());
      ASSERT_EQ(::symlink((test::binDir() + "/" + p).c_str(), app().path(p).c_str()), 0);
    }
    win = std::make_unique<FrmHeadSound>(SharedSettings::instance());
    win->load();
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    t = &win->transport();
    repaint.setInterval(20);
    QObject::connect(&repaint, &QTimer::timeout, [this] { win->update(); });
    repaint.start();
  }
  void TearDown() override {
    if (win) win->closeProgram();
    win.reset();
  }
  void click(const char* name) {
    auto* w = win->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(w, nullptr) << name;
    const QPoint p = w->mapTo(win.get(), w->rect().center());
    QTest::mouseMove(win->windowHandle(), p);
    QTest::mousePress(win->windowHandle(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(win->windowHandle(), Qt::LeftButton, {}, p);
  }
  bool settle(int ms = 20000) { return test::pumpUntil([&] { return !t->busy(); }, ms); }
  void openFiles(std::vector<std::string> files) {
    t->setFileChooser([files] { return files; });
    click("ImgOPEN");
    ASSERT_TRUE(settle());
  }
  void play() {
    click("ImgPlayW");
    click("ImgPlayMv");
  }
  std::string key(std::string_view k) {
    return SharedSettings::instance().read(proto::kAppKelvane, proto::kSecPhonoplex, k, "");
  }
  std::unique_ptr<FrmHeadSound> win;
  Transport* t = nullptr;
  QTimer repaint;
};

TEST_F(PreparingTest, AFlacIsListedPreparedAndHeardAtItsPitch) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  MonitorRecording rec(sink, app().path("rec.raw"));
  const std::string flac = app().path("tone.flac");
  ASSERT_TRUE(test::audio::writeTone(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, 2.0, 440, -10));
  openFiles({flac});
  ASSERT_EQ(win->playList().count(), 1);
  EXPECT_EQ(win->playList().name(1), "tone");
  EXPECT_EQ(win->playList().timeText(1), "00:00:02");
  ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() > 0; }, 5000)) << "parecord records nothing";

  test::CapturingReporter boxes;
  play();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(boxes.reports.empty()) << boxes.reports.front().title << ": " << boxes.reports.front().text;
  EXPECT_EQ(t->playTag(), "PLAY");
  EXPECT_EQ(key("Fs") + "/" + key("Ch") + "/" + key("Bt"), "44100/2/16");
  EXPECT_EQ(key("Status"), "WAV");
  ASSERT_TRUE(test::pumpUntil([&] { return t->playTag() == "STOP" && !t->busy(); }, 15000));

  // The left channel of the loud part: 440 Hz within 2 Hz.
  const auto windows = loudWindows(rec.samples());
  ASSERT_GT(windows.size(), 10u) << "the sink heard too little";
  const std::vector<std::int16_t> all = rec.samples(windows.front().frame);
  std::vector<std::int16_t> left;
  for (std::size_t i = 0; i + 1 < all.size() && left.size() < 44100; i += 2) left.push_back(all[i]);
  EXPECT_NEAR(test::audio::measure(left, 44100).hz, 440, 2);
}

TEST_F(PreparingTest, StopWhileALongFileIsStillPreparedLeavesNoChannelFiles) {
  ORBI_REQUIRE_PULSE();
  // Forty minutes at 8 kHz: small to write, long to bring to 44100 Hz.
  const std::string wav = app().path("long.wav");
  ASSERT_TRUE(test::audio::writeTone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 2400, 440, -10));
  openFiles({wav});
  ASSERT_EQ(win->playList().count(), 1);
  EXPECT_EQ(win->playList().timeText(1), "00:40:00");

  // The run plays from the first second of the channel file while the rest
  // is written behind it; the window paints all the while.
  const std::int64_t whole = std::int64_t{2400} * 44100 * 2;
  auto growing = [&] {
    std::error_code ec;
    const auto n = std::filesystem::file_size(app().path("FLeft.dat"), ec);
    return !ec && static_cast<std::int64_t>(n) < whole;
  };
  PaintGaps paints(*win, growing);
  play();
  ASSERT_TRUE(test::pumpUntil([&] { return !t->busy() && t->playTag() == "PLAY"; }, 10000));
  ASSERT_TRUE(growing()) << "the run waited for the whole file";
  ASSERT_TRUE(test::pumpUntil([&] { return paints.paints >= 5; }, 5000)) << "the window did not paint";
  EXPECT_LT(paints.longestGapMs, 250) << "the window waited for the preparation";
  EXPECT_EQ(key("Mode"), "ON");
  // Ctrl+. (the Stop picture's key) while the file is still written.
  QTest::keyClick(win.get(), Qt::Key_Period, Qt::ControlModifier);
  ASSERT_TRUE(settle(5000));
  EXPECT_EQ(t->playTag(), "STOP");
  EXPECT_FALSE(t->state().FilePlaybackActive);
  ASSERT_TRUE(test::pumpUntil([&] { return !exists("FLeft.dat"); }, 3000)) << "the half-written file stayed";
  EXPECT_FALSE(exists("FRight.dat"));
  EXPECT_NE(key("Mode"), "ON");
}

}  // namespace
}  // namespace orbi
