// CD_Player: the main window's audio CD drive, driven through the command
// strings of the CD device (platform/cd/cd_device.h) under the alias "cd".
// It keeps the current track and the position within it, and writes
// "        TRACK [tt] mm.ss" to the window's LED line at every refresh.
// The CD's sound is not played here: the device plays it into the CD line,
// which the live run captures. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "platform/cd/cd_device.h"

namespace orbi {

// What the player shows and asks of the main window.
class CdPlayerView {
 public:
  virtual ~CdPlayerView() = default;
  virtual void setCdLedText(const std::string& text) = 0;
  virtual void clearCdProgress() = 0;
  // The tray was closed: choose the CD source again.
  virtual void ActiveCd() = 0;
  // The one error the player shows (the fast-forward time format).
  virtual void showCdError(const std::string& text) = 0;
};

// A track's length as the drive reports it, whole minutes and seconds.
struct CdTrackLength {
  int minutes = 0;
  int seconds = 0;
  long totalSeconds() const { return minutes * 60L + seconds; }
};

// The disc as the play list lists it.
struct CdDiscListing {
  std::string identity;
  // Track 1 first; nullopt where the drive gave no length.
  std::vector<std::optional<CdTrackLength>> tracks;
};

class CD_Player {
 public:
  // device: the process's CD device when null (opened on first use).
  explicit CD_Player(CdPlayerView& view, std::unique_ptr<cd::CdDevice> device = nullptr);
  ~CD_Player();

  std::int16_t Track = 0;
  bool IsNextTrack = false;
  std::int16_t numTracks = 0;
  std::int16_t Min = 0;
  std::int16_t Sec = 0;
  std::string CurTRKdisplay;
  bool IsCDinside = false;
  // The track seen by the last refresh: 100 after Initialize, Track + 10
  // after a manual change (so that is not taken for the drive moving on).
  std::int16_t LastSeenTrack = 0;

  // False when the device cannot be opened; the caller says so and
  // switches the CD source off (the program goes on).
  bool Initialize();
  void Update();
  void PlayCD();
  void Pause();
  void StopCD();
  void PlayTrack(std::int16_t Tr);
  void BackTrack();
  void ForwardTrack();
  void Rewind();
  void FastForward();
  void Eject();
  void Close_door();
  void Terminate();

  // The disc's identity and tracks, read in a session of its own (at most
  // 99 tracks); nullopt when the drive cannot be opened.
  std::optional<CdDiscListing> listDisc();
  // The identity of the disc in the drive ("" when none can be read).
  std::string discIdentity();
  // A track's length in the drive's current time format; nullopt when the
  // reply is not a time.
  std::optional<CdTrackLength> trackLength(int track);

  // A command to the device with its reply (tests).
  cd::CdError send(std::string_view command, char* reply, std::size_t length);
  cd::CdError lastError() const { return lastError_; }
  // Why the last Initialize found no drive, when the device knows more than
  // that ("…/disc.bin: No such file or directory"); "" otherwise.
  std::string driveProblem();

 private:
  bool command(const std::string& text, bool reportErrors = false);
  // A status query's reply up to its first NUL; empty when it failed.
  std::string query(const std::string& text, std::size_t length);
  void playOrSeek(long long target);
  void skip(long long ms, bool reportErrors);
  cd::CdDevice& device();

  CdPlayerView& view_;
  std::unique_ptr<cd::CdDevice> device_;
  int skipSeconds_ = 5;
  bool playing_ = false;
  bool discRead_ = false;
  std::string lastCommand_;
  cd::CdError lastError_ = 0;
};

// The characters of text before its first NUL, or "" when it has none.
std::string TrimAtNull(std::string_view text);
// The whole number at the start of text (blanks skipped), 0 when none.
long long leadingNumber(std::string_view text);

}  // namespace orbi
