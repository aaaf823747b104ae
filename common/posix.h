// Small POSIX helpers every program shares: a millisecond sleep, a file
// existence test, 16-bit little-endian sample packing, and the Wayland
// platform choice.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace orbi {

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Exchange files hold 16-bit little-endian samples whatever the host order.
inline void putLe16(unsigned char* out, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  out[0] = static_cast<unsigned char>(u & 0xFF);
  out[1] = static_cast<unsigned char>(u >> 8);
}

inline std::int16_t getLe16(const unsigned char* in) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(in[0] | (in[1] << 8)));
}

// Call before the Qt application object exists. Our windows place
// themselves (the strip over the main window), which Wayland does not let a
// client do, so on a Wayland session they run through XWayland. An explicit
// QT_QPA_PLATFORM is left alone.
inline void preferX11OnWayland() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if ((wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0)) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
}

}  // namespace orbi
