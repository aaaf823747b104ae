/*
 * Finds the help program's window by its title and raises it, or starts the help program when no
 * such window exists. With an X11 connection the search covers every top-level window on the
 * display, so a help window shown by any process counts. Without a connection only this program's
 * own visible Qt windows are searched. start() looks for the window first, then checks whether the
 * process it last started still exists, and only then launches a detached copy from the
 * application folder, keeping its pid. helpWindowOpen() runs the same search but does not act on
 * the result.
 */
#include "orbisonic/window/help_launcher.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef ORBI_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "common/report.h"
#include "common/store/protocol.h"
#include "orbisonic/window/x11.h"

namespace orbi {
namespace {

#ifdef ORBI_HAVE_XCB
// only_if_exists is 0, so a missing atom is created. A failed reply gives XCB_ATOM_NONE, and the
// reply is freed with free as libxcb requires.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// A failed query gives an empty list.
std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t parent) {
  std::vector<xcb_window_t> out;
  if (xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr)) {
    const xcb_window_t* w = xcb_query_tree_children(r);
    out.assign(w, w + xcb_query_tree_children_length(r));
    std::free(r);
  }
  return out;
}

// Top-level windows: the window manager's client list, the root's children
// and, under a reparenting window manager, the clients inside its frames.
std::vector<xcb_window_t> topLevels(xcb_connection_t* c, xcb_window_t root) {
  std::vector<xcb_window_t> all;
  const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
  if (clientList != XCB_ATOM_NONE) {
    // The length is counted in 32-bit units, up to 4096 window ids. The byte length divided by 4
    // gives the count: 12 bytes means 3 windows.
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (r) {
      const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
      all.assign(w, w + xcb_get_property_value_length(r) / 4);
      std::free(r);
    }
  }
  // A window may appear both in the client list and in the tree. The first match wins, so repeats
  // only cost extra requests.
  for (xcb_window_t frame : children(c, root)) {
    all.push_back(frame);
    for (xcb_window_t inner : children(c, frame)) all.push_back(inner);
  }
  return all;
}

// The first top-level window whose title is the help window's, or 0.
xcb_window_t findHelpWindow(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
  const std::vector<xcb_window_t> windows = topLevels(c, root);
  const size_t titleLength = std::strlen(kHelpWindowTitle);
  // Every request first, then the replies: one round trip for all windows.
  std::vector<xcb_get_property_cookie_t> net, plain;
  for (xcb_window_t w : windows) {
    // Each window is asked for both title properties, up to 64 units (256 bytes) each.
    net.push_back(xcb_get_property(c, 0, w, netName, utf8, 0, 64));
    plain.push_back(xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64));
  }
  xcb_window_t found = 0;
  for (size_t i = 0; i < windows.size(); ++i) {
    for (auto cookie : {net[i], plain[i]}) {
      // Every reply is fetched and freed, even after a match, so no reply is left pending on the
      // connection.
      xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
      if (!r) continue;
      const int length = xcb_get_property_value_length(r);
      // Property values carry no terminator, so the lengths must match exactly. A title with
      // anything added after it does not match.
      if (!found && length == static_cast<int>(titleLength) &&
          std::memcmp(xcb_get_property_value(r), kHelpWindowTitle, titleLength) == 0)
        found = windows[i];
      std::free(r);
    }
  }
  return found;
}

xcb_screen_t* firstScreen(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }

void raiseX11(xcb_connection_t* c, xcb_window_t root, xcb_window_t w) {
  // Ask the window manager to activate it; without one, stack it on top.
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = atom(c, "_NET_ACTIVE_WINDOW");
  ev.data.data32[0] = 2;  // from a pager-like source: honoured without a timestamp
  // A client message meant for the window manager is sent to the root window with the substructure
  // masks.
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  // The direct restack covers the case with no window manager present.
  xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // Nothing waits for a reply here, so the requests are flushed explicitly.
  xcb_flush(c);
}
#endif

QWindow* ownHelpWindow() {
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->isVisible() && w->title() == QLatin1String(kHelpWindowTitle)) return w;
  return nullptr;
}

}  // namespace

HelpLauncher::HelpLauncher(QObject* parent) : QObject(parent) {}

bool HelpLauncher::helpWindowOpen() const {
#ifdef ORBI_HAVE_XCB
  // With a connection and a screen the X11 search decides. Otherwise the program's own windows do.
  if (xcb_connection_t* c = x11Connection())
    if (xcb_screen_t* s = firstScreen(c)) return findHelpWindow(c, s->root) != 0;
#endif
  return ownHelpWindow() != nullptr;
}

void HelpLauncher::start() {
#ifdef ORBI_HAVE_XCB
  // With an X11 connection the program's own windows are not searched. When no match is found it
  // falls through to the process check.
  if (xcb_connection_t* c = x11Connection()) {
    if (xcb_screen_t* s = firstScreen(c)) {
      if (const xcb_window_t w = findHelpWindow(c, s->root)) {
        raiseX11(c, s->root, w);
        return;
      }
    }
  } else
#endif
  if (QWindow* own = ownHelpWindow()) {
    own->raise();
    own->requestActivate();
    return;
  }

  // Signal 0 only checks that the process exists. The startedPid_ > 0 test keeps kill from being
  // called with pid 0, which would target the process group.
  if (startedPid_ > 0 && ::kill(static_cast<pid_t>(startedPid_), 0) == 0) return;

  const QString path = QString::fromStdString(proto::appPath(proto::kProgHelp));
  const QFileInfo info(path);
  qint64 pid = 0;
  if (!info.isFile() || !info.isExecutable() ||
      !QProcess::startDetached(path, {}, QString::fromStdString(proto::appDir()), &pid) || pid <= 0) {
    // Retrying a start that cannot succeed would hang the window.
    report("The help program \"" + path.toStdString() + "\" could not be started.");
    return;
  }
  // The pid is kept only after a successful start. A failed start leaves the previous value in
  // place.
  startedPid_ = pid;
}

}  // namespace orbi
