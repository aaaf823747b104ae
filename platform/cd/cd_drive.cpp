/*
 * Builds the CDDB id from the table of contents using three parts: the digit sums of each track
 * start in seconds (lead-in included), the playing seconds, and the track count.
 */
#include "platform/cd/cd_drive.h"

#include <cstdio>

namespace orbi::cd {

std::string cddbDiscId(const CdToc& toc) {
  auto seconds = [](std::int32_t lsn) { return (lsn + kLeadInSectors) / kSectorsPerSecond; };
  unsigned sum = 0;
  for (const CdTrack& t : toc.tracks)
    for (unsigned s = static_cast<unsigned>(seconds(t.startSector)); s > 0; s /= 10) sum += s % 10;
  const std::int32_t first = toc.tracks.empty() ? 0 : toc.tracks.front().startSector;
  const unsigned total = static_cast<unsigned>(seconds(toc.leadOutSector) - seconds(first));
  // The top byte is the digit sum mod 255, followed by the seconds, with the track count in the
  // low byte.
  const unsigned id = ((sum % 0xff) << 24) | (total << 8) | static_cast<unsigned>(toc.tracks.size());
  char text[9];
  std::snprintf(text, sizeof text, "%08x", id);
  return text;
}

}  // namespace orbi::cd
