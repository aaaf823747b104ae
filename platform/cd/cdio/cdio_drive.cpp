/*
 * Implements CdDrive over libcdio, both for a device node and for a .cue image, which is first
 * staged and then opened with the BIN/CUE driver. Every public call takes one mutex, so the reader
 * thread and the GUI thread never use the libcdio handle at once. State is worked out afresh on
 * each call. For an image it comes from the class's own tray flag and whether the file still
 * exists. For a device it comes from the node, the tray status and the media-changed flag, and the
 * handle is reopened when the disc changed. Audio is read one sector at a time, either with plain
 * retries or through cdparanoia, whose context is dropped whenever the handle is replaced or the
 * tray opens.
 */
#include "platform/cd/cdio/cdio_drive.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/cd/cdio/cue_sheet.h"

namespace orbi::cd {

namespace {

// Re-reads of a failing sector before it is given as silence: a scratch
// costs a moment of silence, never a stalled reader.
constexpr int kRetries = 3;

// Set by paranoia's callback while one sector is read on this thread.
thread_local bool tParanoiaLostSector = false;

// Paranoia reports a skipped or unreadable sector only through this callback, so the flag is
// thread-local and reset before each read.
void paranoiaCallback(long /*position*/, paranoia_cb_mode_t mode) {
  if (mode == PARANOIA_CB_SKIP || mode == PARANOIA_CB_READERR) tParanoiaLostSector = true;
}

// The comparison ignores case, so "DISC.CUE" counts as an image; a name shorter than four
// characters never does.
bool endsWithCue(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".cue";
}

class CdioDrive final : public CdDrive {
 public:
  CdioDrive(std::string source, bool image, bool paranoia, CdIo_t* cdio, std::unique_ptr<StagedCue> staged)
      : staged_(std::move(staged)), source_(std::move(source)), image_(image), paranoia_(paranoia), cdio_(cdio) {}
  // The paranoia context uses cdio_ without owning it, so it is dropped before the handle is
  // destroyed.
  ~CdioDrive() override {
    dropParanoia();
    if (cdio_) cdio_destroy(cdio_);
  }

  CdDriveState state() override {
    std::lock_guard lock(mutex_);
    return stateLocked();
  }

  // Each length is the gap to the next track's start, and the last track's is the gap to the
  // lead-out: starts 0 and 18000 with a lead-out of 30000 give 18000 and 12000. Any invalid
  // address fails the whole read and leaves *toc untouched.
  bool readToc(CdToc* toc) override {
    std::lock_guard lock(mutex_);
    if (stateLocked() != CdDriveState::ready) return false;
    const track_t first = cdio_get_first_track_num(cdio_);
    const track_t count = cdio_get_num_tracks(cdio_);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return false;
    CdToc out;
    for (track_t t = first; t < first + count; ++t) {
      CdTrack track;
      track.number = t;
      track.startSector = cdio_get_track_lsn(cdio_, t);
      track.audio = cdio_get_track_format(cdio_, t) == TRACK_FORMAT_AUDIO;
      if (track.startSector == CDIO_INVALID_LSN) return false;
      out.tracks.push_back(track);
    }
    out.leadOutSector = cdio_get_track_lsn(cdio_, CDIO_CDROM_LEADOUT_TRACK);
    if (out.leadOutSector == CDIO_INVALID_LSN) return false;
    for (std::size_t i = 0; i < out.tracks.size(); ++i) {
      const std::int32_t next = i + 1 < out.tracks.size() ? out.tracks[i + 1].startSector : out.leadOutSector;
      out.tracks[i].lengthSectors = next - out.tracks[i].startSector;
    }
    *toc = std::move(out);
    return true;
  }

  bool openTray() override {
    std::lock_guard lock(mutex_);
    dropParanoia();
    if (image_) {
      // libcdio's eject of an image frees memory that cdio_destroy frees
      // again: the image's tray is ours alone.
      trayOpen_ = true;
      return true;
    }
    if (gone_) return false;
    // The eject is tried first on the open handle and then, if there is no handle or that fails,
    // by device name.
    if (cdio_ && cdio_eject_media(&cdio_) == DRIVER_OP_SUCCESS) return true;
    return cdio_eject_media_drive(source_.c_str()) == DRIVER_OP_SUCCESS;
  }

  bool closeTray() override {
    std::lock_guard lock(mutex_);
    if (image_) {
      trayOpen_ = false;
      return true;
    }
    if (gone_) return false;
    driver_id_t driver = DRIVER_DEVICE;
    // The handle is reopened whether or not the tray closed, so a disc put in is seen through a
    // fresh handle.
    const bool ok = cdio_close_tray(source_.c_str(), &driver) == DRIVER_OP_SUCCESS;
    reopen();
    return ok;
  }

  // A sector that fails every retry becomes 2352 zero bytes while the disc is still ready, so a
  // scratch gives silence. A removed disc or a vanished drive ends the read as noDisc or gone.
  CdReadResult readAudio(std::int32_t sector, int count, std::uint8_t* out) override {
    std::lock_guard lock(mutex_);
    // An open image file reads on after it was taken away; the disc is out.
    if (image_ && stateLocked() != CdDriveState::ready) return failure();
    for (int i = 0; i < count; ++i) {
      std::uint8_t* dest = out + static_cast<std::size_t>(i) * kSectorBytes;
      if (!cdio_ || (image_ && trayOpen_)) return failure();
      if (readOne(sector + i, dest)) continue;
      // A whole disc or drive that went away is not a damaged sector.
      if (stateLocked() != CdDriveState::ready) return failure();
      std::memset(dest, 0, kSectorBytes);
    }
    return CdReadResult::ok;
  }

 private:
  // Called with mutex_ held. A device whose node disappears is marked gone for good and is never
  // opened again.
  CdDriveState stateLocked() {
    if (image_) {
      if (trayOpen_) return CdDriveState::trayOpen;
      // An image file taken away is a disc taken out of the drive.
      return cdio_ && ::access(source_.c_str(), F_OK) == 0 ? CdDriveState::ready : CdDriveState::noDisc;
    }
    if (gone_ || ::access(source_.c_str(), F_OK) != 0) {
      gone_ = true;
      return CdDriveState::gone;
    }
    if (!cdio_) reopen();
    if (!cdio_) return CdDriveState::noDisc;
    // libcdio reports 1 for an open tray.
    if (mmc_get_tray_status(cdio_) == 1) return CdDriveState::trayOpen;
    // A changed disc needs a fresh handle: libcdio keeps the first TOC.
    if (cdio_get_media_changed(cdio_) == 1) reopen();
    if (!cdio_ || cdio_get_num_tracks(cdio_) == CDIO_INVALID_TRACK) return CdDriveState::noDisc;
    return CdDriveState::ready;
  }

  CdReadResult failure() {
    return stateLocked() == CdDriveState::gone ? CdReadResult::gone : CdReadResult::noDisc;
  }

  // Paranoia is tied to the old handle, so it goes first. cdio_ may be null afterwards, which
  // stateLocked and readAudio treat as no disc.
  void reopen() {
    dropParanoia();
    if (cdio_) cdio_destroy(cdio_);
    cdio_ = cdio_open(source_.c_str(), DRIVER_DEVICE);
  }

  // Without paranoia, a sector gets one read plus kRetries more. With paranoia, a seek happens
  // only when the sector is not the one after the last read, so consecutive sectors stream; next_
  // advances even when the read fails.
  bool readOne(std::int32_t sector, std::uint8_t* dest) {
    if (!paranoia_) {
      for (int attempt = 0; attempt <= kRetries; ++attempt)
        if (cdio_read_audio_sectors(cdio_, dest, sector, 1) == DRIVER_OP_SUCCESS) return true;
      return false;
    }
    if (!par_ && !startParanoia()) return false;
    if (sector != next_) cdio_paranoia_seek(par_, sector, SEEK_SET);
    tParanoiaLostSector = false;
    const std::int16_t* data = cdio_paranoia_read_limited(par_, paranoiaCallback, kRetries);
    next_ = sector + 1;
    if (!data || tParanoiaLostSector) return false;
    std::memcpy(dest, data, kSectorBytes);
    return true;
  }

  bool startParanoia() {
    cdda_ = cdio_cddap_identify_cdio(cdio_, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!cdda_ || cdio_cddap_open(cdda_) != 0) {
      dropParanoia();
      return false;
    }
    par_ = cdio_paranoia_init(cdda_);
    if (!par_) {
      dropParanoia();
      return false;
    }
    // Full checking with skipping allowed, so a bad sector is given up after kRetries and reported
    // through the callback instead of stalling the reader.
    cdio_paranoia_modeset(par_, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    next_ = -1;
    return true;
  }

  void dropParanoia() {
    if (par_) cdio_paranoia_free(par_);
    // Closes the cdda context but keeps cdio_, which this class still owns and destroys itself.
    if (cdda_) cdio_cddap_close_no_free_cdio(cdda_);
    par_ = nullptr;
    cdda_ = nullptr;
    next_ = -1;
  }

  std::mutex mutex_;
  const std::unique_ptr<StagedCue> staged_;  // outlives cdio_, which reads through it
  const std::string source_;
  const bool image_;
  const bool paranoia_;
  CdIo_t* cdio_ = nullptr;
  cdrom_drive_t* cdda_ = nullptr;
  cdrom_paranoia_t* par_ = nullptr;
  std::int32_t next_ = -1;
  bool trayOpen_ = false;
  bool gone_ = false;
};

}  // namespace

// The checks run in order: a default device when no source is named, readability, then staging the
// cue sheet or checking the device type, then libcdio's open. Each failure sets *why when it is
// given and returns null.
std::unique_ptr<CdDrive> openCdioDrive(const std::string& source, CdioRead read, std::string* why) {
  // libcdio's warnings (an empty drive, an unsupported call on an image)
  // are ordinary answers here, not news for the terminal.
  cdio_loglevel_default = CDIO_LOG_ERROR;
  std::string name = source;
  const bool image = endsWithCue(name);
  if (name.empty()) {
    driver_id_t driver = DRIVER_DEVICE;
    char* found = cdio_get_default_device_driver(&driver);
    if (found) {
      name = found;
      cdio_free(found);
    }
    if (name.empty()) {
      if (why) *why = "no CD drive";
      return nullptr;
    }
  }
  if (::access(name.c_str(), R_OK) != 0) {
    if (why) *why = name + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<StagedCue> staged;
  if (image) {
    const CueSheet sheet = readCueSheet(name);
    staged = std::make_unique<StagedCue>();
    // stage() is called only for a sheet without errors, and a sheet error replaces anything
    // already in *why.
    if (!sheet.error.empty() || !staged->stage(name, sheet, why)) {
      if (why && !sheet.error.empty()) *why = sheet.error;
      return nullptr;
    }
  } else {
    // A drive is a device; opening a FIFO or a plain file as one could block.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISBLK(st.st_mode) && !S_ISCHR(st.st_mode)) {
      if (why) *why = name + ": not a CD drive or a disc image (.cue)";
      return nullptr;
    }
  }
  // An image opens through its staged path. A device without a handle is still returned, since
  // stateLocked reopens it on later calls.
  CdIo_t* cdio = cdio_open(image ? staged->path().c_str() : name.c_str(), image ? DRIVER_BINCUE : DRIVER_DEVICE);
  if (image && !cdio) {
    if (why) *why = name + ": not a readable disc image";
    return nullptr;
  }
  // In automatic mode, images are read plainly and real drives through paranoia.
  const bool paranoia = read == CdioRead::paranoia || (read == CdioRead::automatic && !image);
  return std::make_unique<CdioDrive>(name, image, paranoia, cdio, std::move(staged));
}

}  // namespace orbi::cd
