// What the main window does to other programs' windows, through a real X
// server: a private Xvfb, this program's Qt connection as the main window's,
// and a second connection as the other program (Scopewin, help).
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QTest>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/window/help_launcher.h"
#include "orbisonic/window/scope_strip.h"
#include "tests/support/qt_app.h"
#include "tests/support/testenv.h"

namespace orbi {
namespace {

// Starts Xvfb on a free display and returns its name (":N"), or "" and why.
// The server ends with its last client (-terminate) or with this process.
std::string startXvfb(std::string& why) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    why = "pipe failed";
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(fds[1], 3);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-terminate", "-screen", "0", "640x480x24",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  while (::poll(&p, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (pid < 0 || number.empty()) {
    why = "Xvfb did not start (install-deps.sh installs it)";
    return {};
  }
  return ":" + number;
}

class WindowX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = startXvfb(why_);
    if (display_.empty()) return;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    test::qtApp();
  }

  void SetUp() override {
    ASSERT_FALSE(display_.empty()) << why_;
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    scopewin_ = xcb_connect(display_.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(scopewin_), 0);
    store_ = std::make_unique<SharedSettings>(dir_.settingsPath());
    strip_ = std::make_unique<ScopeStrip>(*store_);
  }
  void TearDown() override {
    strip_.reset();
    if (scopewin_) xcb_disconnect(scopewin_);
  }

  // A window of "Scopewin", mapped.
  xcb_window_t scopeWindow() { return window(nullptr, false, false); }
  // As Scopewin sees it (a round trip, so every earlier request is done).
  bool mapped(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(scopewin_, xcb_get_window_attributes(scopewin_, w), nullptr);
    const bool on = r && r->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(r);
    return on;
  }
  // A top-level window of "another program", mapped, with a title (under
  // _NET_WM_NAME or WM_NAME) or none, optionally inside a frame window as a
  // reparenting window manager would put it; returns the outermost window.
  xcb_window_t window(const char* title, bool net, bool framed) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(scopewin_)).data;
    xcb_window_t parent = screen->root;
    if (framed) {
      parent = xcb_generate_id(scopewin_);
      xcb_create_window(scopewin_, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 300, 200, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    }
    const xcb_window_t w = xcb_generate_id(scopewin_);
    xcb_create_window(scopewin_, XCB_COPY_FROM_PARENT, w, parent, 5, 20, 290, 170, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    if (title) {
      xcb_atom_t name = XCB_ATOM_WM_NAME, type = XCB_ATOM_STRING;
      if (net) {
        name = atom("_NET_WM_NAME");
        type = atom("UTF8_STRING");
      }
      xcb_change_property(scopewin_, XCB_PROP_MODE_REPLACE, w, name, type, 8,
                          static_cast<uint32_t>(std::strlen(title)), title);
    }
    xcb_map_window(scopewin_, w);
    EXPECT_TRUE(mapped(w));
    return framed ? parent : w;
  }
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        scopewin_, xcb_intern_atom(scopewin_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }
  void publish(xcb_window_t w) { store_->writeInt(proto::kAppZorerOrod, proto::kSecMainDown, proto::kHw, w); }

  static std::string display_, why_;
  test::TempAppDir dir_;
  std::unique_ptr<SharedSettings> store_;
  std::unique_ptr<ScopeStrip> strip_;
  xcb_connection_t* scopewin_ = nullptr;
};
std::string WindowX11Test::display_;
std::string WindowX11Test::why_;

TEST_F(WindowX11Test, HiddenWhileMinimisedEvenWhenScopewinMapsItsWindowMeanwhile) {
  const xcb_window_t first = scopeWindow();
  publish(first);
  strip_->setHidden(ScopeStrip::Minimised, true);
  EXPECT_FALSE(mapped(first));

  // Scopewin ends and another starts while the main window is minimised.
  const xcb_window_t second = scopeWindow();
  publish(second);
  EXPECT_TRUE(test::pumpUntil([&] { return !mapped(second); }, 3 * ScopeStrip::kWatchMs));

  strip_->setHidden(ScopeStrip::Minimised, false);
  EXPECT_TRUE(mapped(second));
  EXPECT_FALSE(mapped(first)) << "only the published window is shown again";
}

// A published id that names no window any more: no X error reaches Qt's
// log.
TEST_F(WindowX11Test, AGoneWindowIsNoError) {
  static int warnings = 0;
  warnings = 0;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
        if (type != QtDebugMsg && type != QtInfoMsg) ++warnings;
      });
  const xcb_window_t w = scopeWindow();
  publish(w);
  strip_->setHidden(ScopeStrip::MainHidden, true);
  EXPECT_FALSE(mapped(w));
  // Gone while hidden: the watch asks about it, the end maps it.
  xcb_destroy_window(scopewin_, w);
  xcb_flush(scopewin_);
  QTest::qWait(3 * ScopeStrip::kWatchMs);
  strip_->setHidden(ScopeStrip::MainHidden, false);
  QTest::qWait(50);
  qInstallMessageHandler(previous);
  EXPECT_EQ(warnings, 0);
}

// The help window is found by its title in any program, under either title
// property and inside a window manager's frame; other titles are not it.
TEST_F(WindowX11Test, TheHelpWindowIsFoundByTitleInAnyProgram) {
  HelpLauncher help;
  struct Case {
    const char* what;
    const char* title;
    bool net, framed, found;
  };
  const Case cases[] = {
      {"_NET_WM_NAME", kHelpWindowTitle, true, false, true},
      {"WM_NAME", kHelpWindowTitle, false, false, true},
      {"inside a frame", kHelpWindowTitle, true, true, true},
      {"another title", "Title of this help project 2", true, false, false},
      {"a prefix of it", "Title of this help", false, false, false},
  };
  EXPECT_FALSE(help.helpWindowOpen()) << "no window yet";
  for (const Case& c : cases) {
    const xcb_window_t w = window(c.title, c.net, c.framed);
    EXPECT_EQ(help.helpWindowOpen(), c.found) << c.what;
    xcb_destroy_window(scopewin_, w);
    EXPECT_FALSE(mapped(w));
    EXPECT_FALSE(help.helpWindowOpen()) << c.what << ", closed";
  }
}

}  // namespace
}  // namespace orbi
