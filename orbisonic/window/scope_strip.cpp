#include "orbisonic/window/scope_strip.h"

#include <QGuiApplication>
#include <cstdlib>

#ifdef ORBI_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/window/x11.h"

namespace orbi {

void mapForeignWindow(qint64 windowId, bool visible) {
  // Another program's window can only be reached on X11; elsewhere the
  // waveform view simply stays as it is.
#ifdef ORBI_HAVE_XCB
  if (windowId <= 0 || windowId > 0xFFFFFFFF) return;
  xcb_connection_t* c = x11Connection();
  if (!c) return;
  const auto id = static_cast<xcb_window_t>(windowId);
  // Checked requests: a handle that names no window is an error for us to
  // drop, not one for Qt's event loop to log.
  const xcb_void_cookie_t cookie = visible ? xcb_map_window_checked(c, id) : xcb_unmap_window_checked(c, id);
  std::free(xcb_request_check(c, cookie));
#else
  (void)windowId;
  (void)visible;
#endif
}

ScopeStrip::ScopeStrip(SharedSettings& store) : store_(store) { setRequest({}); }

void ScopeStrip::setRequest(Request request) {
  request_ = request ? std::move(request) : Request(mapForeignWindow);
}

void ScopeStrip::setHidden(Reason reason, bool hidden) {
  const bool before = reasons_ != 0;
  reasons_ = hidden ? (reasons_ | reason) : (reasons_ & ~unsigned(reason));
  const bool after = reasons_ != 0;
  if (before == after) return;
  request_(store_.readInt(proto::kAppZorerOrod, proto::kSecMainDown, proto::kHw, 0), !after);
}

}  // namespace orbi
