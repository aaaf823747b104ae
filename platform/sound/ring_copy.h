// Copies into and out of a looping byte ring at an offset, wrapping at its
// end. The caller checks offset < ring size and bytes <= ring size.
// Real-time safe: no allocation, no lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orbi::sound {

inline void ringWrite(std::vector<unsigned char>& ring, std::uint32_t offset, const void* data, std::uint32_t bytes) {
  const auto* src = static_cast<const unsigned char*>(data);
  const std::uint32_t first = std::min(bytes, static_cast<std::uint32_t>(ring.size()) - offset);
  std::memcpy(ring.data() + offset, src, first);
  std::memcpy(ring.data(), src + first, bytes - first);
}

inline void ringRead(const std::vector<unsigned char>& ring, std::uint32_t offset, void* dest, std::uint32_t bytes) {
  auto* dst = static_cast<unsigned char*>(dest);
  const std::uint32_t first = std::min(bytes, static_cast<std::uint32_t>(ring.size()) - offset);
  std::memcpy(dst, ring.data() + offset, first);
  std::memcpy(dst + first, ring.data(), bytes - first);
}

}  // namespace orbi::sound
