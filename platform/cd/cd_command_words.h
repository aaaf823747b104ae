// The words of the CD command language: splitting a command string, plain
// numbers, and positions and lengths in the time formats (see
// cd_commands.h). Pure functions of the table of contents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cd/cd_device.h"
#include "platform/cd/cd_drive.h"

namespace orbi::cd {

enum class CdTimeFormat { tmsf, milliseconds };

// Lower-cased words separated by blanks; "wait", "notify" and "shareable"
// after the alias are dropped.
std::vector<std::string> splitCommand(std::string_view command);

// Up to 12 decimal digits, nothing else.
bool parseUnsigned(const std::string& text, long long* value);

// The rest need a table of contents with at least one track.
// A from/to value as a sector: in tmsf a track number or "t[:m[:s[:f]]]",
// in milliseconds a disc time. kCdErrBadInteger or kCdErrOutOfRange.
CdError parsePosition(CdTimeFormat format, const CdToc& toc, const std::string& text, std::int32_t* sector);
// "tt:mm:ss:ff" or the milliseconds from the first track's start.
std::string formatPosition(CdTimeFormat format, const CdToc& toc, std::int32_t sector);
// "mm:ss:ff" or milliseconds.
std::string formatLength(CdTimeFormat format, std::int32_t sectors);
// The track holding `sector` (the first one before it starts).
const CdTrack* trackAt(const CdToc& toc, std::int32_t sector);
// One past the last sector of the run of audio tracks holding `sector`.
std::int32_t audioRunEnd(const CdToc& toc, std::int32_t sector);

}  // namespace orbi::cd
