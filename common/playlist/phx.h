// The play-list file (*.phx): a flat run of 327-byte records, no header.
// Each record holds the nine slots as little-endian binary64 and a 255-byte
// text "SourceText/Time", blank-filled or cut.
//
// The text field's code page is Windows-1252, so files written on Windows
// read back; a text Windows-1252 cannot hold is written as UTF-8, and a
// field that is valid UTF-8 with non-ASCII bytes is read as UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/playlist/part_settings.h"

namespace orbi::phx {

inline constexpr std::size_t kRecordSize = 327;
inline constexpr std::size_t kTextSize = 255;

// UTF-8 text to the field's bytes and back (see above).
std::string encodeText(std::string_view utf8);
std::string decodeText(std::string_view bytes);

// One record: the row's slots (empty gives 0) and SourceText + "/" + time.
std::string record(const PartRow& row, std::string_view timeText);

// One record read back: the nine values as stored and the text (UTF-8) with
// the blanks at both ends removed.
struct Record {
  std::array<double, PartRow::Count> slotValues{};
  std::string text;
};
// Every whole record of a file's bytes; a partial record at the end is
// ignored.
std::vector<Record> parse(std::string_view bytes);
// A record's nine values as a row of item settings with the given text.
PartRow row(const Record& record, std::string sourceText);

// A record's text split at its last "/" into source text and time. Empty
// when the text has no "/" or what follows it is not a time (digits and
// colons): the text was cut inside its source, whose own "/" (a folder
// separator) must not be taken for the one before the time.
struct SplitText {
  std::string source;
  std::string time;
};
std::optional<SplitText> splitText(std::string_view text);

// The whole file, or nullopt with the reason when it cannot be read.
std::optional<std::string> readFile(const std::string& path, std::string* error = nullptr);
// Writes a temporary file beside `path` and renames it into place, so a
// failed write leaves the previous file as it was; a file it replaces keeps
// its mode. When the folder takes no new file but the file may be written,
// the bytes go into the file in place (a failure puts the old bytes back
// as far as it can).
bool writeFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace orbi::phx
