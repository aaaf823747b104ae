#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/controls/knob.h"
#include "orbisonic/controls/ledmeter.h"
#include "orbisonic/movement/movement.h"
#include "orbisonic/transport/transport.h"
#include "orbisonic/window/frm_head_sound.h"
#include "orbisonic/window/region.h"
#include "orbisonic/window/skin_picture.h"
#include "tests/support/testenv.h"
#include "tests/support/qt_app.h"

namespace orbi {
namespace {

// A 12 x 6 bitmap: '.' is the border colour (top-left), letters are shape.
// Row 3 has a hole of the border colour inside the shape: it is cut out too.
TEST(RegionFromBitmapTest, FollowsThePaintedShapeRowByRow) {
  const char* rows[] = {
      "............",
      "...####.....",
      ".##########.",
      "#####..#####",
      "....#ab#...#",
      "............",
  };
  QImage img(12, 6, QImage::Format_RGB32);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) {
      const char c = rows[y][x];
      img.setPixel(x, y, c == '.' ? 0xFF102030u : c == 'a' ? 0xFFFF0000u : c == 'b' ? 0xFF00FF00u : 0xFF0A0A0Au);
    }
  qint32 trans = 0;
  const QRegion r = RegionFromBitmap(img, trans);
  EXPECT_EQ(trans, 0x102030) << "the top-left colour is taken and written back";
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(r.contains(QPoint(x, y)), rows[y][x] != '.') << x << "," << y;
  // The runs themselves, row by row.
  const QRect expected[] = {{3, 1, 4, 1}, {1, 2, 10, 1}, {0, 3, 5, 1}, {7, 3, 5, 1}, {4, 4, 4, 1}, {11, 4, 1, 1}};
  std::vector<QRect> got(r.begin(), r.end());
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;

  // A given colour is used as it is: here the shape colour becomes the hole.
  qint32 given = 0x0A0A0A;
  const QRegion inverse = RegionFromBitmap(img, given);
  EXPECT_EQ(given, 0x0A0A0A);
  EXPECT_TRUE(inverse.contains(QPoint(0, 0)));
  EXPECT_FALSE(inverse.contains(QPoint(3, 1)));
  EXPECT_TRUE(inverse.contains(QPoint(5, 4)));
}

// Rows with the same runs as the row above widen that band instead of
// adding rectangles: a skin of repeated rows stays a short region.
TEST(RegionFromBitmapTest, RepeatedRowsFormOneBand) {
  const char* rows[] = {
      "........",
      ".######.",
      ".######.",
      ".##..##.",
      ".##..##.",
      ".##..##.",
      "........",
      ".######.",
  };
  QImage img(8, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) img.setPixel(x, y, rows[y][x] == '.' ? 0xFF000000u : 0xFFFFFFFFu);
  qint32 trans = 0;
  const QRegion r = RegionFromBitmap(img, trans);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(r.contains(QPoint(x, y)), rows[y][x] != '.') << x << "," << y;
  // The empty row 6 ends the band: row 7 is a band of its own.
  const QRect expected[] = {{1, 1, 6, 2}, {1, 3, 2, 3}, {5, 3, 2, 3}, {1, 7, 6, 1}};
  std::vector<QRect> got(r.begin(), r.end());
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

// The header stays on screen at start-up whatever the screen's size and
// scale: logical sizes of a few screens (physical size / scale factor, some
// with a panel taking the top or left), the window's 510 x 707 pixels.
TEST(StartPositionTest, HeaderOnScreenAtAnySizeAndScale) {
  const QSize window(510, 707);
  struct Case {
    QRect available;
    QPoint expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, {705, 186}},         // fits: centred
      {{0, 0, 667, 667}, {78, 0}},              // 1000 x 1000 at 1.5: too tall
      {{0, 27, 800, 573}, {145, 27}},           // a top panel, too tall
      {{0, 0, 683, 384}, {86, 0}},              // 1366 x 768 at 2
      {{48, 0, 400, 300}, {48, 0}},             // narrower and lower than the window
      {{1920, -200, 1280, 1024}, {2305, -42}},  // a second screen above the first
  };
  for (const Case& c : cases) {
    const QPoint p = FrmHeadSound::startPosition(c.available, window);
    EXPECT_EQ(p, c.expected) << c.available.x() << "," << c.available.y() << " " << c.available.width() << "x"
                             << c.available.height();
    EXPECT_GE(p.x(), c.available.left());
    EXPECT_GE(p.y(), c.available.top());
  }
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    store = std::make_unique<SharedSettings>(dir.settingsPath());
    win = std::make_unique<FrmHeadSound>(*store);
    win->load();
    win->show();
  }
  template <class T = SkinPicture>
  T* find(const char* name) {
    auto* w = win->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  bool shown(const char* name) { return find<QWidget>(name)->isVisible(); }
  void release(const char* name) { QTest::mouseRelease(find<QWidget>(name), Qt::LeftButton, {}, QPoint(2, 2)); }

  test::TempAppDir dir;
  std::unique_ptr<SharedSettings> store;
  std::unique_ptr<FrmHeadSound> win;
};

TEST_F(WindowTest, LoadPlacesTheBallAndWritesTheIdleState) {
  EXPECT_EQ(win->objectName(), "frmHeadSound");
  EXPECT_EQ(win->heightTwips(), 10605);
  EXPECT_EQ(win->width() * 15, 7650);
  EXPECT_EQ(win->movement().BallCenterX(), 237);
  EXPECT_EQ(win->movement().BallCenterY(), 485);
  auto* ball = find<QWidget>("FramBall");
  EXPECT_EQ(ball->pos(), QPoint(237, 485));
  EXPECT_EQ(ball->size(), QSize(30, 33));
  EXPECT_TRUE(win->ballShown());
  const std::pair<std::string_view, const char*> keys[] = {
      {proto::kCheackPause, "False"}, {proto::kPlay, "OFF"}, {proto::kMode, "OFF"}, {proto::kQP, "1"}, {proto::kQT, "1"}};
  for (auto [k, v] : keys) EXPECT_EQ(store->read(proto::kAppKelvane, proto::kSecPhonoplex, k, "unset"), v) << k;
  EXPECT_EQ(find<QComboBox>("CmbDim")->currentText(), "2 Dim");
  EXPECT_EQ(find<QComboBox>("CmbTrack")->count(), 8);
  EXPECT_EQ(win->transport().state().PlayTag, "STOP");
  EXPECT_EQ(find<QWidget>("LEDtimer")->toolTip(), "0%");
  EXPECT_EQ(find<LEDMeter>("LEDtimer")->upperBound(), 100);
  for (const char* n : {"ImgCDplayerBack", "ImgCDplayerFF", "ImgCDplayerFW", "ImgCDplayerRR", "ImgBackTrk", "ImgFW",
                        "ImgRew", "ImgFF"})
    EXPECT_TRUE(shown(n)) << n;
  // The shape is cut from the skin: corners are outside, the middle inside.
  EXPECT_FALSE(win->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(win->mask().contains(QPoint(255, 350)));
  EXPECT_FALSE(find<QWidget>("FramBall")->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(find<QWidget>("FramBall")->mask().contains(QPoint(15, 14)));
}

// Names of the widgets that took a paint event, and the update requests
// the watched widgets received after the last paint event: a repaint sends
// one before it paints, a posted one that comes after the paints is one more
// turn of the event loop with nothing left to do.
class PaintLog : public QObject {
 public:
  std::set<std::string> names;
  int requestsSincePaint = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      names.insert(o->objectName().toStdString());
      requestsSincePaint = 0;
    }
    if (e->type() == QEvent::UpdateRequest) ++requestsSincePaint;
    return false;
  }
};

// A frame repaints what changed and nothing under it: a ball move the room
// around the ball's old and new place (the room draws the ball over it), a
// pan level the meter's segments that went on or off, a level that lights
// the same segments nothing at all. The window paints such a frame straight
// into its surface: no widget takes a paint event, and no update request
// follows the frame (it left nothing to paint later).
TEST_F(WindowTest, AFrameRepaintsOnlyWhatChanged) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
  PaintLog log;
  win->installEventFilter(&log);
  for (QWidget* w : win->findChildren<QWidget*>()) w->installEventFilter(&log);
  auto* ball = find<QWidget>("FramBall");
  auto* pan = find<LEDMeter>("LEDMeter2");
  const QRect room = find<QWidget>("Image2")->geometry();
  const QPoint start = ball->pos();
  const QRect before(start, ball->size()), after(start + QPoint(9, 5), ball->size());
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<bool()> done;  // the change has been taken
    QRegion frame;               // what the frame painted; empty: no frame
  };
  const Case cases[] = {
      {"ball move", [&] { win->moveBall(after.x(), after.y()); }, [&] { return ball->pos() == after.topLeft(); },
       QRegion(before.united(after) & room)},
      {"pan level", [&] { win->setMeterLevel(Meter::Left, 90); }, [&] { return pan->level(1) == 90; },
       QRegion(pan->geometry())},
      {"same segments", [&] { win->setMeterLevel(Meter::Left, 90.5); }, [&] { return pan->level(1) == 90.5; }, {}},
  };
  for (const Case& c : cases) {
    win->repaint();  // nothing left over from before
    QCoreApplication::sendPostedEvents();
    log.names.clear();
    log.requestsSincePaint = 0;
    const long frames = win->framesPainted();
    c.change();
    ASSERT_TRUE(test::pumpUntil(c.done, 2000)) << c.what;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(log.names, std::set<std::string>{}) << c.what;
    EXPECT_EQ(win->framesPainted(), frames + (c.frame.isEmpty() ? 0 : 1)) << c.what;
    if (c.frame.boundingRect() == pan->geometry()) {  // the meter's changed segments only
      EXPECT_TRUE(c.frame.contains(win->lastFrameRegion().boundingRect())) << c.what;
      EXPECT_LT(win->lastFrameRegion().boundingRect().width(), pan->width()) << c.what;
    } else if (!c.frame.isEmpty()) {
      EXPECT_EQ(win->lastFrameRegion(), c.frame) << c.what;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(log.requestsSincePaint, 0) << c.what;
  }
  EXPECT_EQ(ball->pos(), start + QPoint(9, 5));
}

// Frames repaint parts of the window only (the room around the ball, the
// meter segments that went on or off); after each, the window's surface
// holds what a full paint of the window draws.
TEST_F(WindowTest, PartialFramesShowWhatAFullPaintShows) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
  auto* ball = find<QWidget>("FramBall");
  const QPoint start = ball->pos();
  struct Step {
    QPoint by;  // the ball's move from its start
    double left, right, volume;
  };
  const Step steps[] = {
      {{9, 5}, 90, 10, 50},   {{12, 8}, 55, 45, 52}, {{3, -4}, 0, 100, 100}, {{-20, 7}, 100, 0, 0},
      {{-21, 7}, 97, 3, 4},   {{-60, 30}, 50, 50, 50}, {{40, -30}, 12.5, 87.5, 77}, {{40, -30}, 13, 88, 76},
      // Across the room's top and left edges and back: the parts outside
      // the room lie over the skin.
      {{0, -170}, 20, 80, 60}, {{-200, -160}, 80, 20, 40}, {{-200, 0}, 50, 50, 50}, {{9, 5}, 90, 10, 50},
  };
  const QRegion shape = win->mask().isEmpty() ? QRegion(win->rect()) : win->mask();
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    win->setMeterLevel(Meter::Left, s.left);
    win->setMeterLevel(Meter::Right, s.right);
    win->setMeterLevel(Meter::Volume, s.volume);
    win->moveBall(start.x() + s.by.x(), start.y() + s.by.y());
    ASSERT_TRUE(test::pumpUntil([&] { return find<LEDMeter>("LEDMeter2")->level(1) == s.left; }, 2000)) << i;
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(ball->pos(), start + s.by) << i;
    const QImage shown = win->screen()->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage full = win->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), full.size()) << i;
    int differing = 0;
    for (const QRect& r : shape)
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) differing += shown.pixel(x, y) != full.pixel(x, y);
    EXPECT_EQ(differing, 0) << "step " << i;
  }
}

// The ball is drawn on the window's surface where its widget stands, above
// the room and the skin, inside its shape only: its opaque pixels are the
// artwork's, every pixel outside the shape is what lies under the ball.
// Hidden, the place shows what lies under it; shown again, the ball.
TEST_F(WindowTest, TheBallIsDrawnInItsShapeWhereItStands) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
  auto* ball = find<SkinPicture>("FramBall");
  const QImage art = renderSvg(ball->svg(), ball->size()).convertToFormat(QImage::Format_ARGB32);
  const QRegion shape = ball->mask();
  ASSERT_FALSE(shape.isEmpty());
  const QPoint start = ball->pos();
  auto surface = [&] {
    return win->screen()->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  };
  // The room's middle, across its top edge, across its top-left corner.
  for (const QPoint by : {QPoint(0, 0), QPoint(0, -170), QPoint(-200, -160)}) {
    SCOPED_TRACE(std::to_string(by.x()) + "," + std::to_string(by.y()));
    win->moveBall(start.x() + by.x(), start.y() + by.y());
    ASSERT_TRUE(test::pumpUntil([&] { return ball->pos() == start + by; }, 2000));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(win->ballShown());
    const QRect place(ball->pos(), ball->size());
    const QImage shown = surface().copy(place);
    win->setBallVisible(false);
    EXPECT_FALSE(win->ballShown());
    QImage under;
    ASSERT_TRUE(test::pumpUntil([&] { return (under = surface().copy(place)) != shown; }, 2000));
    int opaque = 0, wrongInside = 0, wrongOutside = 0, coveredInside = 0;
    for (int y = 0; y < place.height(); ++y)
      for (int x = 0; x < place.width(); ++x) {
        if (!shape.contains(QPoint(x, y))) {
          wrongOutside += shown.pixel(x, y) != under.pixel(x, y);
        } else if (qAlpha(art.pixel(x, y)) == 255) {
          ++opaque;
          wrongInside += shown.pixel(x, y) != (art.pixel(x, y) | 0xff000000u);
          coveredInside += shown.pixel(x, y) != under.pixel(x, y);
        }
      }
    EXPECT_GT(opaque, place.width() * place.height() / 2);
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongOutside, 0);
    EXPECT_GT(coveredInside, opaque / 2) << "the ball differs from what lies under it";
    win->setBallVisible(true);
    EXPECT_TRUE(test::pumpUntil([&] { return surface().copy(place) == shown; }, 2000));
  }
  // A place still waiting for its frame when the ball is made visible is
  // where it shows at once, and nothing of it stays at the old place.
  win->moveBall(start.x() + 40, start.y() + 30);
  win->setBallVisible(true);
  EXPECT_EQ(ball->pos(), start + QPoint(40, 30));
  const QRegion window = win->mask().isEmpty() ? QRegion(win->rect()) : win->mask();
  auto matchesFullPaint = [&] {
    const QImage shownNow = surface();
    const QImage full = win->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const QRect& r : window)
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
          if (shownNow.pixel(x, y) != full.pixel(x, y)) return false;
    return true;
  };
  EXPECT_TRUE(test::pumpUntil(matchesFullPaint, 1500));
}

// Panel actions in sequence: height in twips and which open pictures show.
TEST_F(WindowTest, TheWindowAndTheProgramHaveTheIcon) {
  for (const QIcon& icon : {win->windowIcon(), QApplication::windowIcon()}) {
    ASSERT_FALSE(icon.isNull());
    const QImage img = icon.pixmap(32, 32).toImage();
    EXPECT_EQ(img.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(img.pixel(16, 16)), 255) << "drawn from the artwork, not empty";
  }
}

TEST_F(WindowTest, PanelSequences) {
  using A = FrmHeadSound::PanelAction;
  struct Step {
    const char* release;  // the picture the user releases
    int height;
    bool m, s, r;  // ImgMclose, ImgSclose, ImgRclose shown
  };
  const std::vector<std::vector<Step>> sequences = {
      {{"Image1_1", 3030, false, true, true}, {"ImgMclose", 3030, false, true, true}},
      {{"Image1_0", 1710, true, true, true}, {"ImgRclose", 11070, false, false, false}},
      {{"ImgHideRoomMV", 4380, false, false, true}, {"ImgCntrlerMV", 1710, true, true, true},
       {"ImgSclose", 4380, false, false, true}, {"ImgHideSetMV", 3030, false, true, true},
       {"ImgHideMainMV", 1710, true, true, true}, {"ImgMclose", 3030, false, true, true}},
  };
  for (size_t q = 0; q < sequences.size(); ++q) {
    win->panelAction(A::OpenRoom);
    for (const auto& step : sequences[q]) {
      SCOPED_TRACE(std::to_string(q) + ": " + step.release);
      release(step.release);
      EXPECT_EQ(win->heightTwips(), step.height);
      EXPECT_EQ(shown("ImgMclose"), step.m);
      EXPECT_EQ(shown("ImgSclose"), step.s);
      EXPECT_EQ(shown("ImgRclose"), step.r);
    }
  }
  EXPECT_EQ(win->width() * 15, 7650) << "width never changes";
}

TEST_F(WindowTest, RightClickResetsOneKnobAndImgResetAll) {
  auto* rad = find<Knob>("SlidRad");
  rad->setFocus();
  QTest::keyClick(rad, Qt::Key_PageUp);
  ASSERT_EQ(find<QLabel>("LRad")->text(), "600");
  QTest::mousePress(find<QWidget>("LRad"), Qt::LeftButton);
  EXPECT_EQ(rad->position(), 600) << "a left click does nothing";
  QTest::mousePress(find<QWidget>("LRad"), Qt::RightButton);
  EXPECT_EQ(rad->position(), 500);
  EXPECT_EQ(find<QLabel>("LRad")->text(), "500");

  auto* pitch = find<Knob>("SlidPitch");
  pitch->setFocus();
  QTest::keyClick(pitch, Qt::Key_End);
  ASSERT_EQ(find<QLabel>("LPitch")->text(), "500");
  // The picture under the knob takes a right press on the knob too.
  QTest::mousePress(pitch, Qt::RightButton, {}, QPoint(23, 23));
  EXPECT_EQ(pitch->position(), 100);
  EXPECT_EQ(find<QLabel>("LPitch")->text(), "0");

  auto* speed = find<Knob>("SlidSoundSpeed");
  speed->setFocus();
  QTest::keyClick(speed, Qt::Key_Home);
  QTest::keyClick(find<Knob>("SlidVer"), Qt::Key_Home);
  ASSERT_EQ(store->read(proto::kAppKelvane, proto::kSecPhonoplex, proto::kQT, ""), "0.5");
  auto* reset = find("ImgReset");
  QTest::mousePress(reset, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(reset->isVisible()) << "the pressed picture shows";
  QTest::mouseRelease(find("ImgResetDn"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(reset->isVisible());
  EXPECT_EQ(speed->position(), 100);
  EXPECT_EQ(find<Knob>("SlidVer")->position(), 500);
  EXPECT_EQ(store->read(proto::kAppKelvane, proto::kSecPhonoplex, proto::kQT, ""), "1");
  EXPECT_EQ(store->read(proto::kAppKelvane, proto::kSecPhonoplex, proto::kQP, ""), "1");
}

TEST_F(WindowTest, HoverPairsAndResetHover) {
  QTest::mouseMove(find<QWidget>("ImgCloseALL"), QPoint(5, 5));
  EXPECT_FALSE(shown("ImgCloseALL"));
  EXPECT_TRUE(shown("ImgCloseALLmv"));
  QTest::mouseMove(find<QWidget>("ImgHelp"), QPoint(5, 5));
  EXPECT_TRUE(shown("ImgCloseALL")) << "moving over help first resets the hover";
  EXPECT_TRUE(shown("ImgHelpMV"));
  QTest::mouseMove(find<QWidget>("ImgHideSet"), QPoint(3, 3));
  EXPECT_FALSE(shown("ImgHideSet"));
  QTest::mouseMove(find<QWidget>("ImgMAIN"), QPoint(200, 600));
  for (const char* n : {"ImgHideSet", "ImgCloseALL", "ImgMinimaizeSP", "ImgCntrler", "ImgStopW", "ImgEjectW", "ImgPlayW"})
    EXPECT_TRUE(shown(n)) << n;
  for (const char* n : {"ImgHelpMV", "ImgStopMv", "ImgEjectMv", "ImgPlayMv"}) EXPECT_FALSE(shown(n)) << n;
}

TEST_F(WindowTest, EngineViewShowsProgressAndLogo) {
  win->findChild<QWidget*>("FrmKelvane")->hide();
  win->setProgressLevel(42);
  win->setProgressToolTip("42%");
  win->showLogoPanel();
  EXPECT_EQ(find<LEDMeter>("LEDtimer")->level(), 42);
  EXPECT_EQ(find<QWidget>("LEDtimer")->toolTip(), "42%");
  EXPECT_TRUE(shown("FrmKelvane"));
}

TEST_F(WindowTest, GeometryKeysOfTheWaveformStrip) {
  win->move(100, 50);
  win->publishGeometry();
  auto* strip = find<QWidget>("Picture1");
  EXPECT_EQ(store->readReal(proto::kAppZorerOrod, proto::kSecMainLeftDown, proto::kLeft, -1), (100 + strip->x()) * 15);
  EXPECT_EQ(store->readReal(proto::kAppZorerOrod, proto::kSecMainTopDown, proto::kTop, -1), (50 + strip->y()) * 15);
  EXPECT_EQ(store->readReal(proto::kAppZorerOrod, proto::kSecMainTopDown, proto::kWidth, -1),
            (510 + strip->width()) * 15);
}

TEST_F(WindowTest, DragByTheHeaderMovesTheWindowAndRepublishes) {
  // Offscreen there is no system move: the window follows the mouse itself.
  win->move(100, 100);
  auto* header = find<QWidget>("ImgHeader");
  const QPoint grip(50, 10);
  const QPoint start = win->mapToGlobal(grip);
  QCursor::setPos(start);
  QTest::mousePress(header, Qt::LeftButton, {}, grip);
  QCursor::setPos(start + QPoint(40, 25));
  QTest::mouseMove(header, grip + QPoint(40, 25));
  QTest::mouseRelease(header, Qt::LeftButton, {}, grip + QPoint(40, 25));
  EXPECT_EQ(win->pos(), QPoint(140, 125));
  auto* strip = find<QWidget>("Picture1");
  EXPECT_EQ(store->readReal(proto::kAppZorerOrod, proto::kSecMainLeftDown, proto::kLeft, -1), (140 + strip->x()) * 15);
  EXPECT_EQ(store->readReal(proto::kAppZorerOrod, proto::kSecMainTopDown, proto::kTop, -1), (125 + strip->y()) * 15);
  // After the release the mouse no longer drags.
  QCursor::setPos(start + QPoint(90, 90));
  QTest::mouseMove(header, grip + QPoint(90, 90));
  EXPECT_EQ(win->pos(), QPoint(140, 125));
}

TEST_F(WindowTest, CloseDeletesChannelFilesAndSaysBye) {
  for (auto f : {proto::kFileLeft, proto::kFileRight, proto::kFileOut}) test::writeFile(dir.path(std::string(f)), {1, 2});
  bool ended = false;
  QObject::connect(win.get(), &FrmHeadSound::closed, [&] { ended = true; });
  QTest::mousePress(find<QWidget>("ImgCloseALLmv"), Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseRelease(find<QWidget>("ImgCloseALLmv"), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_TRUE(ended);
  EXPECT_FALSE(win->isVisible());
  EXPECT_FALSE(test::fileExists(dir.path("FLeft.dat")));
  EXPECT_FALSE(test::fileExists(dir.path("FRight.dat")));
  EXPECT_TRUE(test::fileExists(dir.path("FOut.dat")));
  EXPECT_EQ(find<QLabel>("lblLogo")->text(), "          *  Bye  *");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, MissingHelpProgramIsReportedOnce) {
  test::CapturingReporter reports;
  QTest::mouseMove(find<QWidget>("ImgHelp"), QPoint(5, 5));
  QTest::mouseClick(find<QWidget>("ImgHelpMV"), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(reports.reports.size(), 1u);
  EXPECT_NE(reports.reports[0].text.find("Phonoplex _Help"), std::string::npos);
}

}  // namespace
}  // namespace orbi
