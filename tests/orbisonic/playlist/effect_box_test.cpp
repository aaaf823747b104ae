// The effect box through the real window: shown with its three entries, its
// choice stored into the selected items by SAVE, restored by choosing an
// item and by importing the play-list file, and handed to the engine each
// time.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include "common/store/settings.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/engine/effect_stage.h"
#include "orbisonic/playlist/play_list.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_util.h"
#include "tests/support/wait.h"

namespace orbi {
namespace {

using namespace orbi::soundtest;

TEST(EffectBox, RoundTripsThroughSaveChoiceAndPlayListFile) {
  (void)test::qtApp();
  (void)app();
  auto win = std::make_unique<FrmHeadSound>(SharedSettings::instance());
  win->load();
  win->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
  Transport& t = win->transport();
  PlayList& list = win->playList();
  auto settle = [&] { ASSERT_TRUE(test::pumpUntil([&] { return !t.busy(); }, 15000)); };
  auto* tree = win->findChild<QTreeWidget*>(QStringLiteral("Listparts"));
  auto* eff = win->findChild<QComboBox*>(QStringLiteral("CmbEff"));
  ASSERT_NE(eff, nullptr);
  EXPECT_TRUE(eff->isVisibleTo(win.get()));
  EXPECT_GE(eff->height(), 12);
  ASSERT_EQ(eff->count(), 3);
  EXPECT_EQ(eff->itemText(0), "3D_effect");
  EXPECT_EQ(eff->itemText(1), "Echo");
  EXPECT_EQ(eff->itemText(2), "Normal");
  EXPECT_EQ(eff->currentIndex(), 2);

  t.wavDown();
  t.wavUp();
  settle();
  std::vector<std::string> files;
  for (const char* name : {"fx-a.wav", "fx-b.wav"}) {
    files.push_back(app().path(name));
    writeWav(files.back(), stereoSine(8820, 440, 8000, 44100), 44100);
  }
  t.openFiles(files);
  settle();
  ASSERT_EQ(list.count(), 2);
  const std::string phx = app().path("effects.phx");
  t.setPlayListChooser([phx](bool) { return phx; });
  auto effectOf = [&](int item) { return static_cast<int>(list.row(item).value(PartRow::EffectIndex)); };
  auto selectOnly = [&](int item) {
    tree->clearSelection();
    tree->topLevelItem(item - 1)->setSelected(true);
  };
  for (int effect : {0, 1}) {
    SCOPED_TRACE(effect);
    eff->setCurrentIndex(effect);
    EXPECT_EQ(chosenEffect(), effect);
    // An item counts as having settings by its knobs alone: turn one.
    win->findChild<Knob*>(QStringLiteral("SlidSpeed"))->setPosition(510 + effect);
    selectOnly(1);
    t.StoreItemSettings();
    EXPECT_EQ(effectOf(1), effect);
    EXPECT_EQ(effectOf(2), 2);
    eff->setCurrentIndex(2);
    for (int item : {2, 1}) {  // away and back: choosing item 1 restores it
      selectOnly(item);
      t.listClicked();
      settle();
    }
    EXPECT_EQ(eff->currentIndex(), effect);
    EXPECT_EQ(chosenEffect(), effect);
    t.Export();
    eff->setCurrentIndex(2);
    t.Import();
    settle();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(effectOf(1), effect);
    EXPECT_EQ(effectOf(2), 2);
    EXPECT_EQ(eff->currentIndex(), effect);
    EXPECT_EQ(chosenEffect(), effect);
  }
  eff->setCurrentIndex(2);
  win->closeProgram();
}

}  // namespace
}  // namespace orbi
