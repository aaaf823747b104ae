/*
 * Turns reals into the shortest text that reads back to the same value and parses such text back,
 * using std::to_chars and std::from_chars, which ignore the locale, so every program writes and
 * reads the same digits.
 */
#include "common/store/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace orbi {

std::string formatReal(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string formatFloat(float value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::optional<double> parseReal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars takes no '+', so one is dropped first: ' +1.5 ' gives 1.5, while '1.5x', 'inf' and
  // out-of-range texts give nullopt.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace orbi
