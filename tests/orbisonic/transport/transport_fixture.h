// The transport tests' window: the real window with the real workers in
// the application folder, its pictures clicked as a user does, and what the
// tests read of the store, the workers and the sink.
#pragma once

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
#include <fstream>
#include <map>
#include <set>
#include <functional>
#include <utility>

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

using namespace orbi::soundtest;

inline std::string key(std::string_view k) {
  return SharedSettings::instance().read(proto::kAppKelvane, proto::kSecPhonoplex, k, "");
}

inline bool exists(std::string_view f) { return test::fileExists(app().path(std::string(f))); }

// Whether a process runs with this test's exchange folder (its environment
// at start): ours, not those of a sound test running beside this one.
inline bool ofThisTest(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/environ", std::ios::binary);
  const std::string mine = std::string(proto::kEnvExchangeDir) + "=" + app().exchangeDir();
  for (std::string var; std::getline(in, var, '\0');)
    if (var == mine) return true;
  return false;
}

// Live processes of a program started from the application folder by this
// test (or a child of it).
inline int running(const std::string& program) {
  const std::string target = std::filesystem::canonical(test::binDir() + "/" + program).string();
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    char exe[4096];
    const ssize_t len = ::readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof exe - 1);
    if (len <= 0) continue;
    // A zombie has no exe link: only live processes count.
    if (std::string(exe, static_cast<std::size_t>(len)) == target && ofThisTest(pid)) ++n;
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
    QObject::connect(t, &Transport::sequenceEnded, [this](bool ok, const QString&) {
      lastOk = ok;
      for (const auto& b : t->sequence()->trace()) runsStarted += b.name == "PlayDatFile";
    });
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
  // A move within the picture, so a pointer already there moves too.
  void hover(const char* name) {
    const QPoint p = at(name);
    QTest::mouseMove(win->windowHandle(), p + QPoint(1, 1));
    QTest::mouseMove(win->windowHandle(), p);
  }
  bool shown(const char* name) { return win->findChild<QWidget*>(QString::fromLatin1(name))->isVisible(); }
  // Waits for the sequence a click started to end; true when it ended well.
  bool settle(int ms = 15000) {
    EXPECT_TRUE(test::pumpUntil([&] { return !t->busy(); }, ms)) << "still at " << t->sequence()->currentStep();
    return !t->busy() && lastOk;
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
  bool lastOk = false;  // how the last sequence ended
  int runsStarted = 0;  // runs that reached their playback
};

// Seconds of loud sound in a recording from `fromFrame` on, whatever its pitch.
inline double loudSeconds(const MonitorRecording& rec, std::size_t fromFrame = 0) {
  return static_cast<double>(loudWindows(rec.samples(), fromFrame).size()) * 2205 / 44100;
}

inline std::int64_t sizeOf(std::string_view f) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(app().path(std::string(f)), ec);
  return ec ? -1 : static_cast<std::int64_t>(n);
}

}  // namespace orbi
