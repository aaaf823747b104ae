/*
 * Converts between the words of a CD control command and absolute sectors. splitCommand yields
 * lower-case words. parsePosition reads either milliseconds from the first track's start or
 * track[:m[:s[:f]]] into a sector, and the format functions write sectors back in those two forms.
 * Each function given a table of contents reads tracks.front(), so that table must hold at least
 * one track.
 */
#include "platform/cd/cd_command_words.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "platform/cd/cd_commands.h"

namespace orbi::cd {

namespace {

// 5 gives "05", while 123 stays "123".
std::string twoDigits(long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%02lld", v);
  return text;
}

std::string msf(std::int32_t sectors) {
  const std::int32_t frames = sectors % kSectorsPerSecond;
  const std::int32_t seconds = sectors / kSectorsPerSecond;
  return twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60) + ":" + twoDigits(frames);
}

std::int64_t sectorsToMs(std::int64_t sectors) { return sectors * 1000 / kSectorsPerSecond; }

}  // namespace

// The removal stops at index 2, so the first two words are never dropped: "Play CD WAIT" gives
// "play", "cd".
std::vector<std::string> splitCommand(std::string_view command) {
  std::vector<std::string> words;
  {
    std::string lower(command);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::istringstream in(lower);
    for (std::string w; in >> w;) words.push_back(w);
  }
  // Flags that ask for waiting or sharing change nothing here: every
  // command answers when the drive has.
  for (std::size_t i = words.size(); i-- > 2;)
    if (words[i] == "wait" || words[i] == "notify" || words[i] == "shareable") words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
  return words;
}

// Accepts digits only, at most 12 of them, so v cannot overflow; on failure *value is left
// untouched.
bool parseUnsigned(const std::string& text, long long* value) {
  if (text.empty() || text.size() > 12) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// A leading minus counts as out of range rather than as a bad number. The result may equal the
// lead-out sector but not pass it.
CdError parsePosition(CdTimeFormat format, const CdToc& toc, const std::string& text, std::int32_t* sector) {
  if (format == CdTimeFormat::milliseconds) {
    if (!text.empty() && text[0] == '-') return kCdErrOutOfRange;
    long long ms = 0;
    if (!parseUnsigned(text, &ms)) return kCdErrBadInteger;
    const long long s = toc.tracks.front().startSector + ms * kSectorsPerSecond / 1000;
    if (s > toc.leadOutSector) return kCdErrOutOfRange;
    *sector = static_cast<std::int32_t>(s);
    return kCdOk;
  }
  // t[:m[:s[:f]]], each field a number.
  long long fields[4] = {0, 0, 0, 0};
  // Missing fields stay 0, so "3" is the start of track 3. An empty field or a fifth field is a
  // bad integer, and an offset equal to the track's length is accepted.
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (count == 4 || !parseUnsigned(part, &fields[count])) return kCdErrBadInteger;
    ++count;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields[0] < 1 || fields[0] > static_cast<long long>(toc.tracks.size())) return kCdErrOutOfRange;
  if (fields[2] > 59 || fields[3] >= kSectorsPerSecond) return kCdErrOutOfRange;
  const CdTrack& t = toc.tracks[static_cast<std::size_t>(fields[0] - 1)];
  const long long offset = (fields[1] * 60 + fields[2]) * kSectorsPerSecond + fields[3];
  if (offset > t.lengthSectors) return kCdErrOutOfRange;
  *sector = static_cast<std::int32_t>(t.startSector + offset);
  return kCdOk;
}

// Assumes the tracks are in ascending start order; a sector before them all yields the first
// track.
const CdTrack* trackAt(const CdToc& toc, std::int32_t sector) {
  const CdTrack* found = &toc.tracks.front();
  for (const CdTrack& t : toc.tracks)
    if (t.startSector <= sector) found = &t;
  return found;
}

std::string formatPosition(CdTimeFormat format, const CdToc& toc, std::int32_t sector) {
  if (format == CdTimeFormat::milliseconds)
    return std::to_string(sectorsToMs(sector - toc.tracks.front().startSector));
  const CdTrack* t = trackAt(toc, sector);
  return twoDigits(t->number) + ":" + msf(std::max<std::int32_t>(0, sector - t->startSector));
}

std::string formatLength(CdTimeFormat format, std::int32_t sectors) {
  if (format == CdTimeFormat::milliseconds) return std::to_string(sectorsToMs(sectors));
  return msf(sectors);
}

// The first track still running at the sector starts the run, which stops at the next data track.
// If that first track is itself data, the sector comes back unchanged.
std::int32_t audioRunEnd(const CdToc& toc, std::int32_t sector) {
  std::int32_t end = sector;
  for (const CdTrack& t : toc.tracks) {
    const std::int32_t tEnd = t.startSector + t.lengthSectors;
    if (tEnd <= sector) continue;
    if (!t.audio) break;
    end = tEnd;
  }
  return end;
}

}  // namespace orbi::cd
