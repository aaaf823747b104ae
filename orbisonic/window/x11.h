// The X11 connection of this program's Qt application, for the few requests
// Qt has no call for (reaching another program's window). Null when the
// program does not run on X11.
#pragma once

#ifdef ORBI_HAVE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>

namespace orbi {

inline xcb_connection_t* x11Connection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

}  // namespace orbi
#endif
