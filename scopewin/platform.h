// Chooses the X11 platform on a Wayland session: the strip must place
// itself over the main window, which Wayland does not let a client do, so
// it runs through XWayland like the main window.
#pragma once

#include <cstdlib>
#include <cstring>

namespace orbi::scope {

// Call before QApplication is created. Leaves an explicit QT_QPA_PLATFORM alone.
inline void preferX11OnWayland() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if ((wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0)) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
}

}  // namespace orbi::scope
