// Provisional; replaced by the full codec.
#include "common/playlist/phx.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <sstream>
#include <cstdio>

namespace orbi::phx {

std::string encodeText(std::string_view utf8) { return std::string(utf8); }
std::string decodeText(std::string_view bytes) { return std::string(bytes); }

std::string record(const PartRow& row, std::string_view timeText) {
  std::string out(kRecordSize, ' ');
  for (int i = 0; i < PartRow::Count; ++i) {
    double v = row.value(static_cast<PartRow::Slot>(i));
    std::memcpy(&out[8 * i], &v, 8);
  }
  std::string text = encodeText(row.SourceText + "/" + std::string(timeText));
  std::memcpy(&out[72], text.data(), std::min(text.size(), kTextSize));
  return out;
}

std::vector<Record> parse(std::string_view bytes) {
  std::vector<Record> out;
  for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    Record r;
    for (int i = 0; i < PartRow::Count; ++i) std::memcpy(&r.slotValues[i], bytes.data() + at + 8 * i, 8);
    std::string t = decodeText(bytes.substr(at + 72, kTextSize));
    const auto b = t.find_first_not_of(' ');
    const auto e = t.find_last_not_of(' ');
    r.text = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    out.push_back(r);
  }
  return out;
}

std::optional<SplitText> splitText(std::string_view text) {
  const auto p = text.rfind('/');
  if (p == std::string_view::npos) return std::nullopt;
  std::string_view time = text.substr(p + 1);
  if (time.empty() || time.find_first_not_of("0123456789:") != std::string_view::npos) return std::nullopt;
  return SplitText{std::string(text.substr(0, p)), std::string(time)};
}

std::optional<std::string> readFile(const std::string& path, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = "cannot open";
    return std::nullopt;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool writeFile(const std::string& path, std::string_view bytes, std::string* error) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    if (error) *error = "cannot write";
    return false;
  }
  return true;
}

}  // namespace orbi::phx
