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

bool foreignWindowMapped(qint64 windowId) {
#ifdef ORBI_HAVE_XCB
  if (windowId <= 0 || windowId > 0xFFFFFFFF) return false;
  xcb_connection_t* c = x11Connection();
  if (!c) return false;
  xcb_generic_error_t* error = nullptr;
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(windowId)), &error);
  std::free(error);
  const bool mapped = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
  std::free(reply);
  return mapped;
#else
  (void)windowId;
  return false;
#endif
}

ScopeStrip::ScopeStrip(SharedSettings& store) : store_(store) {
  setRequest({});
  setMapped({});
  watch_.setInterval(kWatchMs);
  QObject::connect(&watch_, &QTimer::timeout, &watch_, [this] { enforceHidden(); });
}

void ScopeStrip::setRequest(Request request) {
  request_ = request ? std::move(request) : Request(mapForeignWindow);
}

void ScopeStrip::setMapped(Mapped mapped) {
  mapped_ = mapped ? std::move(mapped) : Mapped(foreignWindowMapped);
}

qint64 ScopeStrip::publishedId() const {
  return store_.readInt(keys::Hw, 0);
}

void ScopeStrip::enforceHidden() {
  const qint64 id = publishedId();
  if (id <= 0 || !mapped_(id)) return;
  request_(id, false);
  unmapped_ = id;
}

void ScopeStrip::setHidden(Reason reason, bool hidden) {
  const bool before = reasons_ != 0;
  reasons_ = hidden ? (reasons_ | reason) : (reasons_ & ~unsigned(reason));
  const bool after = reasons_ != 0;
  if (before == after) return;
  if (after) {
    unmapped_ = 0;
    enforceHidden();
    watch_.start();
    return;
  }
  watch_.stop();
  // A window that was never shown (its Scopewin still waits for data, or
  // it ended and another started) stays as its program left it.
  const qint64 id = publishedId();
  if (id > 0 && id == unmapped_) request_(id, true);
  unmapped_ = 0;
}

}  // namespace orbi
