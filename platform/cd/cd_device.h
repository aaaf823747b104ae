// The audio CD device of the main window. It takes the command strings the
// window sends to its "cd" alias ("open cdaudio alias cd wait shareable",
// "status cd position", "play cd from 3", "set cd time format milliseconds",
// "info cd identity", "set cd door open", "close all ", ...) and answers
// them as text, as a media-control command interpreter does.
//
// Reply shapes (the window reads some of them by character position):
//   position / length in tmsf or hms: "tt:mm:ss:ff" / "mm:ss:ff"
//   position / length in milliseconds: the number (a position and a
//     "play/seek from" counts from the start of the first track)
//   "hms" and "msf" are taken as tmsf and answered in its shapes
//   number of tracks: "12"; media present: "true" / "false"
//   mode: "playing", "paused", "stopped", "open", "not ready"
//   info cd identity: the disc's 8-hex-digit CDDB id
//
// Playing reads the disc digitally on a thread of its own at 75 sectors a
// second into the "Orbisonic CD" sink (see cd_line.h), so position and mode
// follow the read position. GUI thread only; no call waits for the disc
// longer than a drive's own answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orbi::cd {

// 0 is success.
using CdError = std::uint32_t;

class CdDevice {
 public:
  virtual ~CdDevice() = default;
  // Sends one command. A command with a reply writes it into
  // reply[0 .. length), NUL-terminated and cut to length - 1 characters;
  // reply may be null when length is 0.
  virtual CdError send(std::string_view command, char* reply, std::size_t length) = 0;
  // A readable text for an error code, for the one error the window shows.
  virtual std::string errorText(CdError code) const = 0;
};

// The CD device of this process: the drive or disc image (a .cue file) named
// by ORBISONIC_CD_DEVICE, else libcdio's default CD drive, playing into the
// "Orbisonic CD" sink of the sound server named by PULSE_SERVER.
std::unique_ptr<CdDevice> openCdDevice();

// Tests put another device behind openCdDevice(); nullptr restores it.
using CdDeviceFactory = std::function<std::unique_ptr<CdDevice>()>;
void setCdDeviceFactoryForTesting(CdDeviceFactory factory);

}  // namespace orbi::cd
