// Small text helpers shared by the core.
#pragma once

#include <cstddef>
#include <string_view>

namespace orbi {

// ASCII letters compared without regard to case; other bytes exactly.
inline bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace orbi
