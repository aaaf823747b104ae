// The window by keyboard and by assistive technology: a Tab walk visits
// every shown control once in reading order, Space, Enter and the press
// action do what a click does, the ring follows the keyboard, Escape closes
// a box. Built into window_input_test.
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "common/store/settings.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/transport/item_controls.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/keyboard.h"
#include "orbisonic/window/skin_picture.h"
#include "orbisonic/window/startup.h"
#include "tests/support/qt_app.h"
#include "tests/support/testenv.h"

// Readable names in failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace orbi {
namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    store = std::make_unique<SharedSettings>(dir.settingsPath());
    fresh();
  }
  void fresh() {
    win = std::make_unique<FrmHeadSound>(*store);
    win->load();
    win->show();
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    win->panelAction(FrmHeadSound::PanelAction::OpenRoom);
  }
  QWidget* find(const char* name) {
    auto* w = win->findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString focused() const {
    QWidget* f = QApplication::focusWidget();
    return f ? f->objectName() : QString();
  }
  void focus(const char* name) { find(name)->setFocus(Qt::TabFocusReason); }

  test::TempAppDir dir;
  std::unique_ptr<SharedSettings> store;
  std::unique_ptr<FrmHeadSound> win;
};

// Space plays from the start: the window opens with the focus on the list,
// not on a picture (which would take Space for itself).
TEST_F(KeyboardTest, TheWindowOpensWithTheFocusOnTheList) { EXPECT_EQ(focused(), QStringLiteral("Listparts")); }

// The controls a Tab walk from the first one visits, in order.
QStringList tabWalk(QWidget* first, qsizetype steps) {
  first->setFocus(Qt::TabFocusReason);
  QStringList walk{QApplication::focusWidget()->objectName()};
  for (qsizetype i = 1; i < steps; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    walk << QApplication::focusWidget()->objectName();
  }
  return walk;
}

// The controls of the tab order the user can see: shown, enabled, not
// under a twin and inside the window's height.
QStringList seenInOrder(QWidget* win) {
  QStringList seen;
  for (const QString& name : tabOrder()) {
    QWidget* w = win->findChild<QWidget*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    if (!w || !w->isVisible() || !w->isEnabled()) continue;
    QWidget* at = win->childAt(w->mapTo(win, w->rect().center()));
    if (at == w || (at && w->isAncestorOf(at))) seen << name;
  }
  return seen;
}

TEST_F(KeyboardTest, TabAndShiftTabVisitEveryShownControlOnceInReadingOrder) {
  const QStringList expected = seenInOrder(win.get());
  ASSERT_GE(expected.size(), 39);  // the boxes are locked until Play
  // Every shown picture with a tool tip, knob, box and the list is in it.
  for (QWidget* w : win->findChildren<QWidget*>()) {
    const bool control = (qobject_cast<SkinPicture*>(w) && !w->toolTip().isEmpty()) || qobject_cast<Knob*>(w) ||
                         w->focusPolicy() & Qt::TabFocus;
    if (control && w->isVisible() && w->isEnabled() && !w->objectName().isEmpty() && w->window() == win.get()) {
      EXPECT_TRUE(tabOrder().contains(w->objectName())) << w->objectName().toStdString();
    }
  }
  EXPECT_EQ(tabWalk(find(expected.first().toLatin1().constData()), expected.size()), expected);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(focused(), expected.first()) << "the walk goes round";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(focused(), expected.last());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(focused(), expected.at(expected.size() - 2));

  // With the Setting panel (and the room below it) cut off, the walk stays
  // in what the window shows: from the top strip round to the transport.
  win->panelAction(FrmHeadSound::PanelAction::HideSetting);
  const QStringList top = seenInOrder(win.get());
  ASSERT_EQ(top.last(), QStringLiteral("ImgHideMain"));
  EXPECT_EQ(tabWalk(find("Image1_0"), top.size() + 1), QStringList(top) << QStringLiteral("Image1_0"));
}

// Space and Enter on a focused picture and the press action each do what
// a click on it does.
TEST_F(KeyboardTest, SpaceEnterAndThePressActionActAsAClick) {
  enum class Way { Space, Enter, Action };
  struct Case {
    const char* picture;
    std::function<bool()> acted;
  };
  bool ended = false;
  auto rad = [&] { return static_cast<Knob*>(find("SlidRad")); };
  const Case cases[] = {
      {"ImgHideMain", [&] { return win->heightTwips() == 1710; }},
      {"ImgHideRoom", [&] { return win->heightTwips() == 4380; }},
      {"ImgCntrler", [&] { return win->heightTwips() == 1710; }},
      {"Image1_1", [&] { return win->heightTwips() == 3030 && find("ImgSclose")->isVisible(); }},
      {"ImgReset", [&] { return rad()->position() == 500 && find("ImgReset")->isVisible(); }},
      {"ImgCloseALL", [&] { return ended && !win->isVisible(); }},
  };
  for (Way way : {Way::Space, Way::Enter, Way::Action}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.picture) + " way " + std::to_string(int(way)));
      fresh();
      ended = false;
      QObject::connect(win.get(), &FrmHeadSound::closed, [&] { ended = true; });
      rad()->setPosition(900);
      QWidget* w = find(c.picture);
      if (way == Way::Action) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->role(), QAccessible::Button);
        ASSERT_FALSE(a->text(QAccessible::Name).isEmpty());
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      } else {
        w->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), w);
        QTest::keyClick(w, way == Way::Space ? Qt::Key_Space : Qt::Key_Return);
      }
      EXPECT_TRUE(c.acted());
    }
  }
  // The keyboard stays on the place: the open picture that took the hide
  // picture's place has the focus, and Enter there opens the panel again.
  fresh();
  focus("Image1_2");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(win->heightTwips(), 4380);
  EXPECT_EQ(focused(), QStringLiteral("ImgRclose"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(win->heightTwips(), 11070);
}

TEST_F(KeyboardTest, TheRingFollowsTheKeyboardAndLeavesKnobsToTheirOwn) {
  auto* ring = win->findChild<FocusRing*>();
  ASSERT_NE(ring, nullptr);
  EXPECT_FALSE(ring->isVisible()) << "nothing to show before a key moved the focus";
  win->itemControls().setBoxesEnabled(true);  // locked until Play
  for (const char* name : {"ImgPlayW", "Listparts", "CmbDim", "ImgWav"}) {
    SCOPED_TRACE(name);
    QWidget* w = find(name);
    w->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ring->isVisible());
    EXPECT_TRUE(ring->geometry().contains(QRect(w->mapTo(win.get(), QPoint(0, 0)), w->size())))
        << ring->geometry().x() << "," << ring->geometry().y() << " " << ring->width() << "x" << ring->height();
  }
  find("SlidPitch")->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(ring->isVisible());
  find("ImgPlayW")->setFocus(Qt::MouseFocusReason);
  EXPECT_FALSE(ring->isVisible()) << "a click shows no ring";
}

TEST_F(KeyboardTest, KnobsAreSlidersThatTurnAsTheUserTurnsThem) {
  auto* knob = static_cast<Knob*>(find("SlidRad"));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(knob);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Slider);
  QAccessibleValueInterface* v = a->valueInterface();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->minimumValue().toInt(), knob->minimum());
  EXPECT_EQ(v->maximumValue().toInt(), knob->maximum());
  int turned = -1;
  QObject::connect(knob, &Knob::positionChanged, [&](int p) { turned = p; });
  v->setCurrentValue(knob->minimum() + 7);
  EXPECT_EQ(turned, knob->minimum() + 7);
  EXPECT_EQ(v->currentValue().toInt(), knob->position());
  const QString readout = static_cast<QLabel*>(find("LRad"))->text();
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("RAD BALL ") + readout);
  // A cut-off panel hides its knobs and pictures from a screen reader too.
  EXPECT_FALSE(a->state().invisible);
  win->panelAction(FrmHeadSound::PanelAction::HideSetting);
  EXPECT_TRUE(a->state().invisible);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(find("ImgReset"))->state().invisible);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(find("ImgReset"))->actionInterface()->actionNames().isEmpty());
}

TEST_F(KeyboardTest, EscapeClosesABox) {
  bool sawBox = false;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    sawBox = qobject_cast<QMessageBox*>(box) != nullptr;
    if (box) QTest::keyClick(box, Qt::Key_Escape);
  });
  showInformation("Orbisonic", "A box");
  EXPECT_TRUE(sawBox);
}

}  // namespace
}  // namespace orbi
