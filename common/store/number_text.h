// The store's number texts: how reals are written and read back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbi {

// Shortest text that reads back to the same value, always with '.'
// ("1", "0.75", "1.5", "-8000").
std::string formatReal(double value);
std::string formatFloat(float value);
// Strict parse of a whole text as a real (leading/trailing blanks allowed,
// nothing else). Locale-independent.
std::optional<double> parseReal(std::string_view text);

}  // namespace orbi
