// The mixer layer: mixer devices made of destination lines (playback,
// recording), the source lines connected to each destination, and the
// controls of every line (volume fader, mute switch, list controls whose
// items name source lines). One interface, two backends: the sound server
// through libpulse (pulse/pulse_mixer.h) and a simulated device for tests
// (simulated/simulated_mixer.h).
//
// Numbers (component types, control types and classes, line IDs, result
// codes) are the classic mixer API's, so the code above reads like the
// algorithms written for it. Control values travel as 32-bit unsigned
// values: one per item for a control with items, else one (uniform over
// the channels).
//
// Threads: a system and its devices are used from one thread. Every call
// returns within a bounded time (no call waits on a server for more than
// about a second in total, see openMixerSystem).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbi::mixer {

using MmResult = std::uint32_t;
inline constexpr MmResult kMmOk = 0;
inline constexpr MmResult kMmError = 1;
inline constexpr MmResult kMmBadDeviceId = 2;
inline constexpr MmResult kMmInvalidHandle = 5;
inline constexpr MmResult kMmInvalidFlag = 10;
inline constexpr MmResult kMmInvalidParam = 11;
inline constexpr MmResult kMixErrInvalidLine = 1024;
inline constexpr MmResult kMixErrInvalidControl = 1025;

// Component types of destination lines.
inline constexpr std::uint32_t kDstSpeakers = 4;
inline constexpr std::uint32_t kDstHeadphones = 5;
inline constexpr std::uint32_t kDstWaveIn = 7;
inline constexpr std::uint32_t kDstVoiceIn = 8;
// Component types of source lines.
inline constexpr std::uint32_t kSrcLine = 4098;
inline constexpr std::uint32_t kSrcMicrophone = 4099;
inline constexpr std::uint32_t kSrcCompactDisc = 4101;
inline constexpr std::uint32_t kSrcAuxiliary = 4105;

// Control classes (the top four bits of a control type) and types.
inline constexpr std::uint32_t kClassMask = 0xF0000000u;
inline constexpr std::uint32_t kClassSwitch = 0x20000000u;
inline constexpr std::uint32_t kClassFader = 0x50000000u;
inline constexpr std::uint32_t kClassList = 0x70000000u;
inline constexpr std::uint32_t kCtlMute = 0x20010002u;
inline constexpr std::uint32_t kCtlVolume = 0x50030001u;
inline constexpr std::uint32_t kCtlSingleSelect = 0x70010000u;
inline constexpr std::uint32_t kCtlMux = 0x70010001u;
inline constexpr std::uint32_t kCtlMultipleSelect = 0x71010000u;
inline constexpr std::uint32_t kCtlMixer = 0x71010001u;

// How OpenMixer names the device.
inline constexpr std::uint32_t kObjMixer = 0;
inline constexpr std::uint32_t kObjWaveOut = 0x10000000u;
inline constexpr std::uint32_t kObjWaveIn = 0x20000000u;
inline constexpr std::uint32_t kObjHMixer = 0x80000000u;
inline constexpr std::uint32_t kObjHWaveOut = 0x90000000u;
inline constexpr std::uint32_t kObjHWaveIn = 0xA0000000u;

// Line IDs: destination d is 0xFFFF0000 | d, source s of destination d is
// (s << 16) | d. kNoLine is what a device without such a destination gives.
inline constexpr std::uint32_t kNoLine = 0x80040000u;
inline constexpr std::uint32_t destinationLineId(std::uint32_t d) { return 0xFFFF0000u | d; }
inline constexpr std::uint32_t sourceLineId(std::uint32_t d, std::uint32_t s) { return (s << 16) | d; }

struct LineInfo {
  std::uint32_t lineId = 0;
  std::uint32_t destination = 0;  // index of the destination (its own for a destination)
  std::uint32_t source = 0;       // index among the destination's sources (0 for a destination)
  std::uint32_t componentType = 0;
  std::uint32_t connections = 0;  // source lines of a destination (0 for a source)
  std::string shortName;          // up to 16 characters
  std::string name;               // up to 64 characters
};

struct ControlInfo {
  std::uint32_t controlId = 0;
  std::uint32_t type = 0;
  // Number of items of a list control (one value per item), 0 for a
  // control with a single value.
  std::uint32_t items = 0;
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  std::string name;
};

// One item of a list control: the source line it stands for.
struct ListItem {
  std::uint32_t lineId = 0;
  std::string text;
};

struct DeviceCaps {
  std::uint16_t manufacturerId = 0;
  std::uint16_t productId = 0;
  std::uint32_t driverVersion = 0;
  std::string productName;
  std::uint32_t destinations = 0;
};

class MixerDevice {
 public:
  virtual ~MixerDevice() = default;
  virtual DeviceCaps caps() const = 0;
  virtual MmResult destination(std::uint32_t index, LineInfo* out) = 0;
  virtual MmResult source(std::uint32_t destination, std::uint32_t source, LineInfo* out) = 0;
  // Every control of the line, in the device's order.
  virtual MmResult lineControls(std::uint32_t lineId, std::vector<ControlInfo>* out) = 0;
  // The items of a list control.
  virtual MmResult listItems(std::uint32_t controlId, std::vector<ListItem>* out) = 0;
  // Values: one per item for a list control, else one.
  virtual MmResult getValues(std::uint32_t controlId, std::vector<std::uint32_t>* out) = 0;
  virtual MmResult setValues(std::uint32_t controlId, const std::vector<std::uint32_t>& values) = 0;
};

class MixerSystem {
 public:
  virtual ~MixerSystem() = default;
  virtual std::uint32_t deviceCount() const = 0;
  // The mixer index of a wave-out / wave-in device or a handle (kObj*).
  virtual MmResult mixerId(std::uint32_t id, std::uint32_t objType, std::uint32_t* index) const = 0;
  // A device must be destroyed before the system that opened it.
  virtual MmResult open(std::uint32_t index, std::unique_ptr<MixerDevice>* out) = 0;
};

// Called (on the caller's thread) when a selection on the recording
// destination names the source our own capture should record: a source
// name, or "" for the server's default source.
using CaptureSelected = std::function<void(const std::string& sourceName)>;

// The default mixer system: the sound server through libpulse (one device,
// or none when no server answers within about a second), unless a test
// installed another factory.
std::unique_ptr<MixerSystem> openMixerSystem(CaptureSelected onCaptureSelected);
using MixerSystemFactory = std::function<std::unique_ptr<MixerSystem>(CaptureSelected)>;
// An empty factory restores the libpulse backend.
void setMixerSystemFactoryForTesting(MixerSystemFactory factory);

}  // namespace orbi::mixer
