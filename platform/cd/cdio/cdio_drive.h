// The libcdio drive: a real CD drive, or a BIN/CUE disc image that behaves
// as a disc in a tray (open: no disc; closed: the disc again).
#pragma once

#include <memory>
#include <string>

#include "platform/cd/cd_drive.h"

namespace orbi::cd {

enum class CdioRead {
  automatic,  // paranoia on a drive, plain sector reads on an image
  plain,      // cdio_read_audio_sectors, each failed sector retried, then silence
  paranoia,   // libcdio-paranoia: verified, jitter-corrected, limited retries
};

// Opens `source`: a device path, a .cue image, or "" for libcdio's default
// drive. Null, with the reason in `why`, when there is no such drive or
// image.
std::unique_ptr<CdDrive> openCdioDrive(const std::string& source, CdioRead read = CdioRead::automatic,
                                       std::string* why = nullptr);

}  // namespace orbi::cd
