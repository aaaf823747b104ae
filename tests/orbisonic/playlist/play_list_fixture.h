// The play-list tests' fixture: the real main window and store, with
// helpers to drop files, press keys and read the list's rows.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>
#include <cstring>
#include <filesystem>

#include "common/playlist/phx.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/engine/run_sequence.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_util.h"
#include "tests/support/wait.h"

namespace orbi {

using namespace orbi::soundtest;
namespace fs = std::filesystem;

using Values = std::array<int, PartRow::Count>;
// The values a newly added item holds in each slot, in PartRow slot order; saveWith(700, 300)
// after choosing dimension 1 changes only slots 0, 3 and 5, as the save test shows.
inline const Values kStart = {0, 2, 0, 500, 100, 500, 500, 500, 100};

class PlayListTest : public ::testing::Test {
 protected:
  // Each test gets a fresh window and store; the pointers below are read from the window only
  // after it is loaded and exposed.
  void SetUp() override {
    (void)test::qtApp();
    (void)app();
    win = std::make_unique<FrmHeadSound>(SharedSettings::instance());
    win->load();
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    win->panelAction(FrmHeadSound::PanelAction::OpenRoom);
    t = &win->transport();
    list = &win->playList();
    tree = win->findChild<QTreeWidget*>(QStringLiteral("Listparts"));
  }
  void TearDown() override {
    // SetUp can stop at its ASSERT after win exists, so the window is still closed here.
    if (win) win->closeProgram();
    win.reset();
  }
  // A fatal failure here returns only from settle, not from the calling test, which goes on
  // running.
  void settle() { ASSERT_TRUE(test::pumpUntil([&] { return !t->busy(); }, 15000)); }
  // Turning the WAV source down and up also empties the list; the tests rely on this for a fresh
  // start.
  void wavSource() {
    t->wavDown();
    t->wavUp();
    settle();
    ASSERT_TRUE(t->state().WavSourceOn);
  }
  // A 16-bit stereo file; `patch` changes its header afterwards.
  std::string wav(const std::string& name, double seconds = 0.2, std::uint32_t rate = 44100) {
    const std::string p = app().path(name);
    // The frame count is seconds × rate, truncated: 0.2 × 44100 gives 8820 frames.
    writeWav(p, stereoSine(static_cast<std::size_t>(seconds * rate), 440, 8000, rate), rate);
    return p;
  }
  std::string patched(const std::string& name, std::size_t at, std::uint32_t value, std::size_t bytes) {
    const std::string p = wav(name);
    auto b = test::readFile(p);
    // Copies the first `bytes` bytes of value as it sits in memory; at + bytes must lie inside the
    // file.
    std::memcpy(&b[at], &value, bytes);
    test::writeFile(p, b);
    return p;
  }
  // Files dropped from a file manager onto the list.
  bool drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QWidget* target = tree->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter means no drop event is sent at all.
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    settle();
    // True only means the drop was accepted; refused files inside it still show their own message
    // box.
    return dropped.isAccepted();
  }
  bool drop(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    return drop(urls);
  }
  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    // Keys go to the list's tree, where its shortcuts are handled.
    QTest::keyClick(tree, static_cast<Qt::Key>(k), m);
    settle();
  }
  void select(std::initializer_list<int> items) {
    tree->clearSelection();
    // Item numbers are 1-based and must lie within the list's count.
    for (int i : items) tree->topLevelItem(i - 1)->setSelected(true);
  }
  std::vector<int> selected() {
    std::vector<int> out;
    for (int i = 1; i <= list->count(); ++i)
      if (tree->topLevelItem(i - 1)->isSelected()) out.push_back(i);
    return out;
  }
  Values row(int i) {
    Values v{};
    // Each slot value is converted to int.
    for (int s = 0; s < PartRow::Count; ++s) v[s] = static_cast<int>(list->row(i).value(PartRow::Slot(s)));
    return v;
  }
  Knob* knob(const char* name) { return win->findChild<Knob*>(QString::fromLatin1(name)); }
  // Ball speed and radius as the user turns them, then a press and release
  // of the save picture.
  void saveWith(int speed, int radius) {
    knob("SlidSpeed")->setPosition(speed);
    knob("SlidRad")->setPosition(radius);
    QWidget* save = win->findChild<QWidget*>(QStringLiteral("ImgSAVE"));
    // The events go to the window handle, so the picture's centre is mapped into window
    // coordinates.
    const QPoint p = save->mapTo(win.get(), save->rect().center());
    QTest::mousePress(win->windowHandle(), Qt::LeftButton, {}, p);
    // While the button is held, the pressed picture shows; after release, the save picture is
    // back.
    EXPECT_TRUE(win->findChild<QWidget*>(QStringLiteral("ImgSaveMV"))->isVisible());
    QTest::mouseRelease(win->windowHandle(), Qt::LeftButton, {}, p);
    EXPECT_TRUE(save->isVisible());
  }
  void useFile(const std::string& path) {
    // The chooser ignores its flag, so Export and Import both use this path without a dialog.
    t->setPlayListChooser([path](bool) { return path; });
  }

  // The test owns the window; t, list and tree point into it and are valid until TearDown resets
  // it.
  std::unique_ptr<FrmHeadSound> win;
  Transport* t = nullptr;
  PlayList* list = nullptr;
  QTreeWidget* tree = nullptr;
};

}  // namespace orbi
