// The main window as a user drives it: clicks routed by the window to the
// picture under the pointer (with Qt's implicit mouse grab), the pointer
// leaving, minimise, a held drag, the help window found by its title, and
// the window manager's close.
#include <QCloseEvent>
#include <QLabel>
#include <QTest>
#include <QWindow>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/window/drag.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/help_launcher.h"
#include "orbisonic/window/layout.h"
#include "orbisonic/window/scope_strip.h"
#include "tests/support/qt_app.h"
#include "tests/support/testenv.h"

namespace orbi {
namespace {

class WindowInputTest : public ::testing::Test {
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    win->panelAction(FrmHeadSound::PanelAction::OpenRoom);
  }
  QWidget* find(const char* name) {
    auto* w = win->findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  bool shown(const char* name) { return find(name)->isVisible(); }
  // The centre of a picture in window coordinates.
  QPoint at(const char* name) {
    QWidget* w = find(name);
    return w->mapTo(win.get(), w->rect().center());
  }
  // A real click: the pointer arrives, then press and release at that point,
  // each delivered by the window to whichever widget Qt routes it to.
  void click(QPoint p) {
    QWindow* w = win->windowHandle();
    QTest::mouseMove(w, p);
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
  }
  void hover(const char* name) { QTest::mouseMove(win->windowHandle(), at(name)); }
  bool onTop() const { return win->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint); }

  test::TempAppDir dir;
  std::unique_ptr<SharedSettings> store;
  std::unique_ptr<FrmHeadSound> win;
};

TEST_F(WindowInputTest, EveryWidgetStandsWhereItsRowSaysInsideItsBand) {
  for (const layout::Item& item : layout::mainWindow()) {
    SCOPED_TRACE(item.name);
    QWidget* w = find(item.name);
    ASSERT_NE(w, nullptr);
    const QRect r = layout::toPixels(item.twips);
    if (r.isEmpty()) continue;  // a hidden widget of its own default size
    EXPECT_EQ(w->size(), r.size());
    // The ball starts where the room's centre is, not at its row's place.
    if (w != find("FramBall")) {
      EXPECT_EQ(w->pos(), r.topLeft());
    }
    if (item.panel == layout::Panel::Window || item.panel == layout::Panel::Offscreen) continue;
    const layout::Band band = layout::bandOf(item.panel);
    const int top = w->mapTo(win.get(), QPoint(0, 0)).y() * proto::kTwipsPerPixel;
    EXPECT_GE(top, band.top);
    EXPECT_LE(top + w->height() * proto::kTwipsPerPixel, band.bottom);
  }
}

// One click on each picture pair does its action.
TEST_F(WindowInputTest, OneClickOnEachPairActs) {
  struct Case {
    const char* picture;
    std::function<void()> prepare;
    std::function<bool()> acted;
  };
  bool ended = false;
  auto rad = [&] { return static_cast<Knob*>(find("SlidRad")); };
  const Case cases[] = {
      {"ImgHideMain", {}, [&] { return win->heightTwips() == 1710; }},
      {"ImgHideSet", {}, [&] { return win->heightTwips() == 3030; }},
      {"ImgHideRoom", {}, [&] { return win->heightTwips() == 4380; }},
      {"ImgCntrler", {}, [&] { return win->heightTwips() == 1710; }},
      {"Image1_1", {}, [&] { return win->heightTwips() == 3030 && shown("ImgSclose"); }},
      {"ImgReset", [&] { rad()->setPosition(900); }, [&] { return rad()->position() == 500 && shown("ImgReset"); }},
      {"ImgMinimaizeSP", {}, [&] { return (win->windowState() & Qt::WindowMinimized) != 0; }},
      {"ImgCloseALL",
       [&] { QObject::connect(win.get(), &FrmHeadSound::closed, [&] { ended = true; }); },
       [&] { return ended && !win->isVisible(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    fresh();
    if (c.prepare) c.prepare();
    click(at(c.picture));
    EXPECT_TRUE(c.acted());
  }
  // The open picture lies where the hide picture was: a second click there
  // opens the panel again.
  fresh();
  click(at("Image1_0"));
  ASSERT_EQ(win->heightTwips(), 1710);
  click(at("Image1_0"));
  EXPECT_EQ(win->heightTwips(), 3030);
  EXPECT_FALSE(shown("ImgMclose"));
}

TEST_F(WindowInputTest, HoverIsUndoneWhenThePointerLeavesOrTheWindowIsMinimised) {
  const std::function<void()> ways[] = {
      [&] {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(win.get(), &leave);
      },
      [&] { win->showMinimized(); },
  };
  for (const auto& away : ways) {
    fresh();
    hover("ImgCloseALL");
    ASSERT_FALSE(shown("ImgCloseALL"));
    hover("ImgHelp");
    ASSERT_TRUE(shown("ImgHelpMV"));
    hover("ImgHideSet");
    ASSERT_FALSE(shown("ImgHideSet"));
    away();
    win->showNormal();
    for (const char* n : {"ImgCloseALL", "ImgHideSet", "ImgHelp"}) EXPECT_TRUE(shown(n)) << n;
    EXPECT_FALSE(shown("ImgHelpMV"));
  }
}

// A system move paused with the button held goes on; the keys are written
// once, where the window was let go.
TEST_F(WindowInputTest, HeldDragPublishesAtTheRelease) {
  bool held = true;
  qint64 now = 0;
  win->drag().setHooks({[](QWidget&) { return true; }, [&] { return held; }, [&] { return now; }});
  const auto left = [&] { return store->readReal(proto::kAppZorerOrod, proto::kSecMainLeftDown, proto::kLeft, -1); };
  const int stripX = find("Picture1")->x();

  QTest::mousePress(find("ImgHeader"), Qt::LeftButton, {}, QPoint(50, 10));
  ASSERT_TRUE(win->drag().active());
  QCoreApplication::processEvents();
  const double before = left();  // activation writes the keys too
  win->move(150, 120);
  now = 5000;  // a long pause, button still down
  win->drag().settle();
  EXPECT_TRUE(win->drag().active());
  EXPECT_EQ(left(), before) << "nothing written while the button is held";

  win->move(200, 160);
  ASSERT_TRUE(test::pumpUntil([&] { return win->pos() == QPoint(200, 160); }, 2000));
  now = 5100;
  held = false;
  win->drag().settle();
  win->drag().settle();
  now = 5500;
  win->drag().settle();
  EXPECT_FALSE(win->drag().active());
  EXPECT_EQ(left(), (200 + stripX) * 15);
}

// Puts the strip's X seams back before the test's own state goes, so a
// watch beat after an early return touches nothing gone.
struct SeamsReset {
  ScopeStrip& strip;
  ~SeamsReset() {
    strip.setRequest({});
    strip.setMapped({});
  }
};

// The waveform view's window follows the main window: hidden while the
// window is minimised, its Main panel hidden or a drag runs, shown when none
// of these holds; one request per change, with the id Scopewin published.
TEST_F(WindowInputTest, TheScopeStripFollowsMinimiseMainPanelAndDrag) {
  store->writeInt(proto::kAppZorerOrod, proto::kSecMainDown, proto::kHw, 0x2a00007);
  std::vector<std::pair<qint64, bool>> requests;
  std::map<qint64, bool> mapped{{0x2a00007, true}};
  win->scopeStrip().setRequest([&](qint64 id, bool visible) {
    requests.emplace_back(id, visible);
    mapped[id] = visible;
  });
  win->scopeStrip().setMapped([&](qint64 id) { return mapped[id]; });
  const SeamsReset reset{win->scopeStrip()};
  bool held = true;
  qint64 now = 0;
  win->drag().setHooks({[](QWidget&) { return true; }, [&] { return held; }, [&] { return now; }});
  using A = FrmHeadSound::PanelAction;
  struct Step {
    const char* what;
    std::function<void()> act;
    int visible;  // -1: no request expected, else the state asked for
  };
  const Step steps[] = {
      {"hide Setting (Main stays)", [&] { win->panelAction(A::HideSetting); }, -1},
      {"hide Main", [&] { win->panelAction(A::HideMain); }, 0},
      {"panel only (Main already hidden)", [&] { win->panelAction(A::PanelOnly); }, -1},
      {"open Main", [&] { win->panelAction(A::OpenMain); }, 1},
      {"open Room", [&] { win->panelAction(A::OpenRoom); }, -1},
      {"minimise", [&] { win->showMinimized(); }, 0},
      {"restore", [&] { win->showNormal(); }, 1},
      {"panel only", [&] { win->panelAction(A::PanelOnly); }, 0},
      {"minimise while Main hidden", [&] { win->showMinimized(); }, -1},
      {"restore with Main still hidden", [&] { win->showNormal(); }, -1},
      {"open Setting (opens Main)", [&] { win->panelAction(A::OpenSetting); }, 1},
      {"drag starts", [&] { QTest::mousePress(find("ImgHeader"), Qt::LeftButton, {}, QPoint(50, 10)); }, 0},
      {"drag ends",
       [&] {
         held = false;
         now = 1000;
         win->drag().settle();
       },
       1},
  };
  for (const Step& s : steps) {
    requests.clear();
    s.act();
    QCoreApplication::processEvents();
    if (s.visible < 0) {
      EXPECT_TRUE(requests.empty()) << s.what;
    } else {
      ASSERT_EQ(requests.size(), 1u) << s.what;
      EXPECT_EQ(requests[0].first, 0x2a00007) << s.what;
      EXPECT_EQ(requests[0].second, s.visible == 1) << s.what;
    }
  }
  EXPECT_FALSE(win->drag().active());
}

// A Scopewin that shows itself while the main window is minimised is
// unmapped within a watch beat or two, and mapped again at restore; a
// window that was never shown (its Scopewin still waits for data) is left
// unmapped at restore.
TEST_F(WindowInputTest, TheScopeStripStaysHiddenWhenScopewinShowsWhileMinimised) {
  std::vector<std::pair<qint64, bool>> requests;
  std::map<qint64, bool> mapped;
  ScopeStrip& strip = win->scopeStrip();
  strip.setRequest([&](qint64 id, bool visible) {
    requests.emplace_back(id, visible);
    mapped[id] = visible;
  });
  strip.setMapped([&](qint64 id) { return mapped[id]; });
  const SeamsReset reset{strip};
  auto publish = [&](qint64 id) { store->writeInt(proto::kAppZorerOrod, proto::kSecMainDown, proto::kHw, id); };
  const int beats = 3 * ScopeStrip::kWatchMs;

  publish(0);
  win->showMinimized();
  QCoreApplication::processEvents();
  EXPECT_TRUE(requests.empty()) << "no Scopewin yet";
  // Scopewin publishes its id first and maps its window later.
  publish(0x3c00001);
  QTest::qWait(beats);
  EXPECT_TRUE(requests.empty()) << "not mapped yet: nothing to unmap";
  mapped[0x3c00001] = true;
  ASSERT_TRUE(test::pumpUntil([&] { return !mapped[0x3c00001]; }, beats)) << "unmapped while minimised";
  win->showNormal();
  ASSERT_TRUE(test::pumpUntil([&] { return mapped[0x3c00001]; }, beats)) << "mapped again at restore";

  // Minimised while the published window is not shown, restored before it is.
  requests.clear();
  publish(0x3c00002);
  win->showMinimized();
  QTest::qWait(beats);
  win->showNormal();
  QCoreApplication::processEvents();
  EXPECT_TRUE(requests.empty());
  EXPECT_FALSE(mapped[0x3c00002]);
}

// The help window is known by its title, whoever opened it.
TEST_F(WindowInputTest, AnOpenHelpWindowIsRaisedNotStartedAgainAndKeepsTheWindowBelow) {
  test::CapturingReporter reports;
  QWidget help;
  help.setWindowTitle(QString::fromLatin1(kHelpWindowTitle));
  help.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));

  ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
  // Straight to the pictures: a click through the window would activate it,
  // and activation always tops the main window.
  QTest::mouseMove(find("ImgHelp"), QPoint(5, 5));
  QTest::mouseClick(find("ImgHelpMV"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(reports.reports.empty()) << "no second help program";
  EXPECT_FALSE(onTop());
  QTest::mousePress(find("ImgMAIN"), Qt::LeftButton, {}, QPoint(255, 350));
  EXPECT_FALSE(onTop()) << "the help window stays above the main window";

  help.close();
  QTest::mousePress(find("ImgMAIN"), Qt::LeftButton, {}, QPoint(255, 350));
  EXPECT_TRUE(onTop());
}

TEST_F(WindowInputTest, TheWindowManagersCloseRunsTheCloseRoutine) {
  for (auto f : {proto::kFileLeft, proto::kFileRight}) test::writeFile(dir.path(std::string(f)), {1, 2});
  int ended = 0;
  QObject::connect(win.get(), &FrmHeadSound::closed, [&] { ++ended; });
  QCloseEvent close;
  QApplication::sendEvent(win.get(), &close);
  EXPECT_TRUE(close.isAccepted());
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(test::fileExists(dir.path("FLeft.dat")));
  EXPECT_FALSE(test::fileExists(dir.path("FRight.dat")));
  EXPECT_EQ(static_cast<QLabel*>(find("lblLogo"))->text(), "          *  Bye  *");
  win->close();
  EXPECT_EQ(ended, 1) << "the routine runs once";
}

}  // namespace
}  // namespace orbi
