// The command interpreter of the CD device: the media-control command
// strings of cd_device.h over a CdDrive and a CdLine.
//
// Commands (words separated by blanks, any case; "wait", "notify" and
// "shareable" are accepted and change nothing):
//   open cdaudio alias A        close A | close all
//   set A time format tmsf | milliseconds | ms | hms | msf
//   set A door open | closed
//   status A media present | number of tracks | position | length
//          | length track N | mode | current track | time format | ready
//   info A identity | product
//   play A [from X] [to Y]      seek A to X | start | end
//   pause A | resume A | stop A
//
// Time format: in tmsf a position reads "tt:mm:ss:ff" (track, then minutes,
// seconds and frames within the track) and a length "mm:ss:ff"; a from/to
// value is a track number or "t[:m[:s[:f]]]". In milliseconds a position is
// the time from the start of the disc's first track and a length is the
// track's, both as a plain number; from/to are disc times. "hms" and "msf"
// are taken and answered as tmsf (the window reads lengths as "mm:ss").
//
// Replies are cut to the caller's buffer length. GUI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/cd/cd_command_words.h"
#include "platform/cd/cd_device.h"
#include "platform/cd/cd_drive.h"
#include "platform/cd/cd_line.h"

namespace orbi::cd {

// Error codes, numbered as the media-control interface numbers them.
inline constexpr CdError kCdOk = 0;
inline constexpr CdError kCdErrUnrecognizedKeyword = 259;
inline constexpr CdError kCdErrUnrecognizedCommand = 261;
inline constexpr CdError kCdErrHardware = 262;
inline constexpr CdError kCdErrInvalidDeviceName = 263;
inline constexpr CdError kCdErrCannotLoadDriver = 266;
// kCdErrCannotLoadDriver's text when the opener gave no reason.
inline constexpr const char* kNoDriveText = "No CD drive or disc image was found.";
inline constexpr CdError kCdErrMissingParameter = 273;
inline constexpr CdError kCdErrDeviceNotReady = 276;
inline constexpr CdError kCdErrOutOfRange = 282;
inline constexpr CdError kCdErrDuplicateAlias = 289;
inline constexpr CdError kCdErrBadTimeFormat = 293;
inline constexpr CdError kCdErrBadInteger = 270;

// Opens the drive when "open cdaudio" is sent; null when there is none,
// with the reason (a missing BIN, a sheet that is not one) when it has one.
using CdDriveOpener = std::function<std::unique_ptr<CdDrive>(std::string* why)>;
using CdPlainDriveOpener = std::function<std::unique_ptr<CdDrive>()>;

class CdCommands final : public CdDevice {
 public:
  // `line` is opened at the first successful "open" and kept open until
  // this object ends (the capture may be routed to its monitor before the
  // device is opened again).
  CdCommands(CdDriveOpener openDrive, std::unique_ptr<CdLine> line);
  CdCommands(CdPlainDriveOpener openDrive, std::unique_ptr<CdLine> line);
  ~CdCommands() override;
  CdCommands(const CdCommands&) = delete;
  CdCommands& operator=(const CdCommands&) = delete;

  CdError send(std::string_view command, char* reply, std::size_t length) override;
  std::string errorText(CdError code) const override;

 private:
  using Format = CdTimeFormat;
  enum class Mode { stopped, playing, paused };
  struct Playback;

  CdError dispatch(std::vector<std::string>& words, std::string* reply);
  CdError open(const std::vector<std::string>& words);
  void closeDevice();
  CdError status(const std::vector<std::string>& words, std::string* reply);
  CdError set(const std::vector<std::string>& words);
  CdError play(const std::vector<std::string>& words);
  CdError seek(const std::vector<std::string>& words);

  // The drive's state as far as the window may know it without waiting for
  // a disc read; reads the table of contents when a disc has come.
  CdDriveState refresh();
  CdError requireDisc();
  std::int32_t position() const;

  // The reader thread (cd_reader.cpp).
  void startReader(std::int32_t from, std::int32_t to);
  // Stops the reader (waits at most about a second for its read to end)
  // and keeps its position. Flushes the line when `flush`.
  void stopReader(bool flush);
  // Joins a reader that ended by itself and takes over its outcome.
  void reapReader();
  static void readLoop(const std::shared_ptr<Playback>& pb);

  CdDriveOpener openDrive_;
  std::string driveWhy_;  // why the last open found no drive
  std::shared_ptr<CdLine> line_;
  bool lineOpen_ = false;
  std::string lineWhy_;

  std::string alias_;  // empty while closed
  std::shared_ptr<CdDrive> drive_;
  Format format_ = Format::tmsf;
  Mode mode_ = Mode::stopped;
  bool tocValid_ = false;
  CdToc toc_;
  std::int32_t position_ = 0;  // while no reader runs
  std::int32_t playEnd_ = 0;
  CdDriveState lastState_ = CdDriveState::noDisc;

  std::shared_ptr<Playback> playback_;
  std::thread reader_;
};

}  // namespace orbi::cd
