// The sources and the transport driven through the real window's pictures,
// with the real Tempowarp and Recorder and the private sound server: what
// each run writes to the store, which workers it starts, what the sink
// hears, and how it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/sound_knobs.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_util.h"
#include "tests/support/wait.h"

namespace orbi {
namespace {

using namespace orbi::soundtest;

std::string key(std::string_view k) {
  return SharedSettings::instance().read(proto::kAppKelvane, proto::kSecPhonoplex, k, "");
}

bool exists(std::string_view f) { return test::fileExists(app().path(std::string(f))); }

// Live processes of a program started from the application folder.
int running(const std::string& program) {
  const std::string target = std::filesystem::canonical(test::binDir() + "/" + program).string();
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    char exe[4096];
    const ssize_t len = ::readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof exe - 1);
    if (len <= 0) continue;
    // A zombie has no exe link: only live processes count.
    if (std::string(exe, static_cast<std::size_t>(len)) == target) ++n;
  }
  return n;
}

// Counts paints of the window while each named step of a sequence runs.
class PaintWatch final : public QObject {
 public:
  PaintWatch(QWidget& w, Transport& t) : w_(w), t_(t) { QApplication::instance()->installEventFilter(this); }
  ~PaintWatch() override { QApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && o->isWidgetType() && (o == &w_ || w_.isAncestorOf(static_cast<QWidget*>(o))) &&
        t_.sequence() && t_.sequence()->running())
      ++paintsIn[t_.sequence()->currentStep()];
    return false;
  }
  std::map<std::string, int> paintsIn;

 private:
  QWidget& w_;
  Transport& t_;
};

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)test::qtApp();
    (void)app();
    for (auto f : {"FOut.dat", "FLeft.dat", "FRight.dat", "FRecord.dat", "rec.raw"}) std::remove(app().path(f).c_str());
    // The real workers, started from the application folder.
    for (auto p : {"Tempowarp", "Recorder"}) {
      std::remove(app().path(p).c_str());
      ASSERT_EQ(::symlink((test::binDir() + "/" + p).c_str(), app().path(p).c_str()), 0);
    }
    win = std::make_unique<FrmHeadSound>(SharedSettings::instance());
    win->load();
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    win->panelAction(FrmHeadSound::PanelAction::OpenRoom);
    t = &win->transport();
  }
  void TearDown() override {
    if (win) win->closeProgram();
    win.reset();
  }
  QPoint at(const char* name) {
    auto* w = win->findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w->mapTo(win.get(), w->rect().center());
  }
  // Pointer over a picture, then press and release there, as a user does.
  void click(const char* name) {
    const QPoint p = at(name);
    QWindow* w = win->windowHandle();
    QTest::mouseMove(w, p);
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
  }
  void hover(const char* name) { QTest::mouseMove(win->windowHandle(), at(name)); }
  bool shown(const char* name) { return win->findChild<QWidget*>(QString::fromLatin1(name))->isVisible(); }
  // Waits for the sequence a click started to end; true when it succeeded.
  bool settle(int ms = 15000) {
    EXPECT_TRUE(test::pumpUntil([&] { return !t->busy(); }, ms)) << "still at " << t->sequence()->currentStep();
    return !t->busy();
  }
  void openFiles(std::vector<std::string> files) {
    t->setFileChooser([files] { return files; });
    click("ImgOPEN");
    settle();
  }
  void play() {
    hover("ImgPlayW");
    click("ImgPlayMv");
  }
  std::string wav(const std::string& name, double seconds, double hz) {
    const std::string p = app().path(name);
    writeWav(p, stereoSine(static_cast<std::size_t>(seconds * 44100), hz, 8000, 44100), 44100);
    return p;
  }
  std::unique_ptr<FrmHeadSound> win;
  Transport* t = nullptr;
};

// Zero crossings per second of the left channel.
double pitchOf(const std::vector<std::int16_t>& s) {
  int crossings = 0;
  for (std::size_t i = 2; i < s.size(); i += 2)
    if ((s[i - 2] < 0) != (s[i] < 0)) ++crossings;
  return crossings / 2.0 / (s.size() / 2.0 / 44100);
}

TEST_F(TransportTest, AWavRunPlaysTheFileAndStopsAtItsEnd) {
  ORBI_REQUIRE_PULSE();
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  openFiles({wav("tone_a.wav", 1.5, 441)});
  ASSERT_EQ(win->playList().count(), 1);
  EXPECT_TRUE(t->WavSourceOn);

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
  EXPECT_EQ(running("Recorder"), 0);
  EXPECT_EQ(running("Tempowarp"), 1);
  EXPECT_FALSE(shown("ImgPlayW"));
  EXPECT_FALSE(shown("ImgPlayMv"));
  for (const char* step : {"workers see Mode OFF", "a running Tempowarp sees OFF"})
    EXPECT_GT(paints.paintsIn[step], 0) << "no paint during " << step;

  // The end of the file: Tempowarp ends the run, the tick stops it.
  ASSERT_TRUE(test::pumpUntil([&] { return !t->busy() && t->playTag() == "STOP" && !t->FilePlaybackActive; }, 15000));
  EXPECT_TRUE(shown("ImgPlayW"));
  EXPECT_TRUE(shown("ImgStopW"));
  EXPECT_TRUE(exists("FLeft.dat")) << "a WAV source keeps its channel files";
  EXPECT_TRUE(test::pumpUntil([] { return running("Tempowarp") == 0; }, 3000));
}

}  // namespace
}  // namespace orbi
