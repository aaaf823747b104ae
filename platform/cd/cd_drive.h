// The drive under the CD device: a table of contents, a tray, and audio
// sectors read digitally. One backend per folder: cdio/ (real drives and
// .cue images through libcdio) and simulated/ (faults images cannot show).
//
// Sector numbers are logical (LSN): 0 is the first sector of the disc's
// first track, 75 sectors a second, 2352 bytes (588 stereo frames of 16-bit
// little-endian samples at 44100 Hz) each.
//
// Thread: every call may come from any thread; a backend serialises its own
// calls. readAudio() is the only call that waits for the disc's data; the
// others wait at most for the drive's own answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orbi::cd {

inline constexpr int kSectorsPerSecond = 75;
inline constexpr std::size_t kSectorBytes = 2352;
inline constexpr std::size_t kFramesPerSector = 588;
// The 2-second lead-in before LSN 0, part of MSF addresses and the CDDB id.
inline constexpr std::int32_t kLeadInSectors = 150;

struct CdTrack {
  int number = 0;                // 1-based, as on the disc
  std::int32_t startSector = 0;  // LSN
  std::int32_t lengthSectors = 0;
  bool audio = true;
};

struct CdToc {
  std::vector<CdTrack> tracks;      // in disc order
  std::int32_t leadOutSector = 0;   // LSN one past the last track
};

// The CDDB (freedb) disc id of a table of contents: 8 lower-case hex digits.
std::string cddbDiscId(const CdToc& toc);

enum class CdDriveState {
  ready,     // a disc is in and the tray is closed
  trayOpen,  // the tray is open (no disc to read)
  noDisc,    // the tray is closed and empty, or the disc cannot be read
  gone,      // the drive itself disappeared (unplugged); final
};

enum class CdReadResult { ok, noDisc, gone };

class CdDrive {
 public:
  virtual ~CdDrive() = default;
  virtual CdDriveState state() = 0;
  // The disc's table of contents; false when there is no readable disc.
  virtual bool readToc(CdToc* toc) = 0;
  // Opens or closes the tray; false when the drive refuses.
  virtual bool openTray() = 0;
  virtual bool closeTray() = 0;
  // Reads `count` sectors from `sector` into out[0 .. count * kSectorBytes).
  // A damaged sector is retried and then given as silence (still ok); only
  // a missing disc or drive fails the read.
  virtual CdReadResult readAudio(std::int32_t sector, int count, std::uint8_t* out) = 0;
};

}  // namespace orbi::cd
