// The real window on a small screen at a high scale factor: the test runs
// on an offscreen screen of 1000 x 1000 pixels with QT_SCALE_FACTOR=1.5
// (see CMakeLists.txt), 667 logical pixels high, lower than the window.
#include <QScreen>

#include <gtest/gtest.h>

#include "common/store/settings.h"
#include "orbisonic/window/frm_head_sound.h"
#include "tests/support/qt_app.h"
#include "tests/support/testenv.h"

namespace orbi {
namespace {

TEST(SmallScreenTest, TheWindowStartsWithItsHeaderOnTheScreen) {
  test::qtApp();
  test::TempAppDir dir;
  SharedSettings store(dir.settingsPath());
  FrmHeadSound win(store);
  win.load();
  win.show();
  const QRect available = win.screen()->availableGeometry();
  ASSERT_LT(available.height(), win.height()) << "the screen set up for this test is missing";
  EXPECT_EQ(win.pos().y(), available.top());
  EXPECT_GE(win.pos().x(), available.left());
  EXPECT_LE(win.geometry().right(), available.right());
}

}  // namespace
}  // namespace orbi
