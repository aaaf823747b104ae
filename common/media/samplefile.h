// The sample-file library: opening sample files, positioning with an origin
// word, reading runs of little-endian values, turning codes into text, and
// the uniform error report ("Error using <routine>" + 36 hyphens + message)
// through the installed Reporter. Positions are 1-based byte numbers: the
// first byte is 1, the position after the last byte is length + 1.
//
// Names mimic the C library's file routines, so they live in orbi::sf and
// never clash with ::fread / ::fseek.
//
// Threads: any thread may call (the file table is behind a mutex), but the
// calls do file I/O and may report, so none belongs on an audio thread.
// The length of a file is taken afresh at every call, so a reader follows a
// file another process is appending to. A number that is not open makes a
// call fail silently (-1, count -1, 0 samples).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbi::sf {

// A file number: >= 1 when open, -1 on failure. Numbers are per process.
using FileNo = std::int16_t;

// Appends ".wav" when the path has no '.'. Reports
// " Cannot open specifid WAV file for input, because file not exist." under
// "Error using open_wav." when there is no such file.
FileNo open_wav(std::string_view path);
// The same with ".dat" and the dat wording under "Error using open_dat.".
FileNo open_dat(std::string_view path);
// Opens without the extension rule or a report (internal users, tests).
FileNo open_raw(const std::string& path);
// Frees the number; an unknown number is ignored.
void fclose(FileNo f);
// Files open in this process (leak checks in tests and the fuzz harness).
std::size_t openFileCount();

std::int64_t flength(FileNo f);    // bytes, or -1
std::int64_t ftell(FileNo f);      // 1-based position, or -1

// origin: "SEEK_SET" | "SEEK_CUR" | "SEEK_END", any letter case.
// Returns 0, or -1 (target outside 1..length+1: silent; bad origin: report).
int fseek(FileNo f, std::int64_t offset, std::string_view origin);

struct ReadResult {
  std::int32_t count = 0;            // values read; 0 too few bytes; -1 past the end
  std::vector<std::int32_t> values;  // the values read (count of them)
  char kind = 'i';                   // 'b' uchar, 'i' short, 'L' long
  // The single value as the routine returns it: values[0] when count is 1,
  // -999 (999 for "uchar") when count is 0, 0 when count is -1.
  std::int32_t value() const;
};

// precision: "uchar", "short" or "long" (exact words). Reads at most n whole
// values. Standing past the last byte reports "Empty matrix: out of file
// size" under fread and gives count -1. Another precision word reports
// "Unsupported precision" under fread and gives count -1.
ReadResult fread(FileNo f, std::int64_t n, std::string_view precision);
// Bulk read of 16-bit samples into out (no report); returns samples read.
std::size_t readSamples(FileNo f, std::int16_t* out, std::size_t n);

// Codes to text, trimmed of leading and trailing blanks (spaces). kind 'b'
// takes bytes as they are; for a single code, or kind 'L'/'r', a code
// outside 0..255 reports "Out of range" under deblank (deblank1) and returns
// "". Other codes become the character of their low byte.
std::string deblank(const std::vector<std::int32_t>& codes, char kind);
std::string deblank1(const std::vector<std::int32_t>& codes, char kind);

}  // namespace orbi::sf
