// The sound device layer: a device with looping streaming buffers for
// playback and capture, notification positions, cursors, volume and pan.
// One interface, two backends: PulseAudio (pulse_device.h) and a virtual
// clock for tests (virtual_device.h).
//
// Units: every offset and size is in bytes of the buffer; a buffer is a ring
// of `sizeBytes()` bytes that plays (or captures) round and round.
//
// Threads: every call is made on the owner's thread. The backend raises
// notifications on its own thread but only queues them; the owner delivers
// them with Device::dispatch(), so a sink never runs concurrently with the
// owner's calls. notifyFd() becomes readable when something is queued, and
// a backend may also make it readable when it wants dispatch() to look for
// passed positions itself: a Qt owner watches it with a QSocketNotifier, a
// plain program with poll(), and calls dispatch() whenever it is readable.
//
// Results are DirectSound-style codes (dserror.h): 0 is success.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/sound/dserror.h"

namespace orbi::sound {

struct Format {
  std::int16_t channels = 2;
  std::int32_t samplesPerSec = 44100;
  std::int16_t bitsPerSample = 16;
  std::int16_t blockAlign() const { return static_cast<std::int16_t>(channels * bitsPerSample / 8); }
  std::int32_t avgBytesPerSec() const { return blockAlign() * samplesPerSec; }
};

// Offset value of a notification raised when the buffer stops.
inline constexpr std::uint32_t kOffsetStop = 0xFFFFFFFFu;

// The event `eventId` is raised when the play (capture) position passes the
// byte `offsetBytes`, i.e. when that byte has been played (captured).
struct NotifyPosition {
  std::uint32_t offsetBytes = 0;
  std::int32_t eventId = 0;
};

// Receives what dispatch() delivers, on the owner's thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void onSoundEvent(std::int32_t eventId) = 0;
  // The server went away: every buffer is dead, calls fail with `code`.
  // Delivered once, after any events queued before the loss.
  virtual void onDeviceLost(DsResult code) = 0;
};

class PlaybackBuffer {
 public:
  virtual ~PlaybackBuffer() = default;
  virtual std::uint32_t sizeBytes() const = 0;
  // Only while stopped. Replaces any earlier table. Offsets < sizeBytes()
  // or kOffsetStop.
  virtual DsResult setNotificationPositions(std::span<const NotifyPosition> positions) = 0;
  // Copies `bytes` (<= sizeBytes()) starting at `offsetBytes`, wrapping past
  // the end to the start. Bytes the device has already fetched are heard
  // only on the next round.
  virtual DsResult write(std::uint32_t offsetBytes, const void* data, std::uint32_t bytes) = 0;
  // play: the byte being heard now; write: the first byte the device has
  // not yet fetched (writing in [play, write) comes too late for this round).
  virtual DsResult getCurrentPosition(std::uint32_t* playBytes, std::uint32_t* writeBytes) = 0;
  // While stopped; the PulseAudio backend allows it only before the first
  // play (DSERR_INVALIDCALL after), which is all the engine needs.
  virtual DsResult setCurrentPosition(std::uint32_t offsetBytes) = 0;
  virtual DsResult playLooping() = 0;
  // Keeps position and content; play resumes from here.
  virtual DsResult stop() = 0;
  // Hundredths of a decibel, -10000..0; applied at once.
  virtual DsResult setVolume(std::int32_t volume) = 0;
  // -10000 (left) .. 10000 (right): the opposite channel is attenuated by
  // |pan| hundredths of a decibel; applied at once.
  virtual DsResult setPan(std::int32_t pan) = 0;
  // Times the device ran dry since creation (diagnostics).
  virtual std::uint64_t underflowCount() const { return 0; }
};

class CaptureBuffer {
 public:
  virtual ~CaptureBuffer() = default;
  virtual std::uint32_t sizeBytes() const = 0;
  virtual DsResult setNotificationPositions(std::span<const NotifyPosition> positions) = 0;
  virtual DsResult startLooping() = 0;
  virtual DsResult stop() = 0;
  // read: the first byte not yet captured; bytes before it (up to one
  // round) are safe to copy out.
  virtual DsResult getReadPosition(std::uint32_t* readBytes) = 0;
  // Copies `bytes` starting at `offsetBytes`, wrapping past the end.
  virtual DsResult copyOut(std::uint32_t offsetBytes, void* dest, std::uint32_t bytes) = 0;
};

// Buffers must be destroyed before the device that made them.
class Device {
 public:
  virtual ~Device() = default;
  // Event ids are nonzero and unique per device.
  virtual std::int32_t createEvent() = 0;
  virtual void destroyEvent(std::int32_t eventId) = 0;
  // Not owned; nullptr drops further deliveries.
  virtual void setEventSink(EventSink* sink) = 0;
  // -1 when the backend has no descriptor (the owner calls dispatch()
  // itself, e.g. after advancing a virtual clock).
  virtual int notifyFd() const = 0;
  // Delivers queued notifications one by one to the sink. Never blocks.
  // A sink may destroy buffers but not the device from inside a delivery.
  virtual void dispatch() = 0;
  virtual bool lost() const = 0;

  virtual DsResult createPlaybackBuffer(const Format& format, std::uint32_t bytes,
                                        std::unique_ptr<PlaybackBuffer>* out) = 0;
  // Captures the source named `sourceName`, or the default source when it
  // is empty. DSERR_NODRIVER when the named source does not exist.
  virtual DsResult createCaptureBuffer(const Format& format, std::uint32_t bytes, std::string_view sourceName,
                                       std::unique_ptr<CaptureBuffer>* out) = 0;
  // The description of the last failure, for codes without a table text.
  virtual std::string lastErrorDetail() const = 0;
};

// Gains of the pan law in decibels, for backends and tests.
struct ChannelGainsDb {
  double left;
  double right;
};
ChannelGainsDb channelGainsDb(std::int32_t volume, std::int32_t pan);

}  // namespace orbi::sound

#include <functional>

namespace orbi::sound {

// Opens the default output/input device: the PulseAudio backend, unless a
// test installed another factory. DSERR_NODRIVER at once when no server.
DsResult openDefaultDevice(std::unique_ptr<Device>* out);
using DeviceFactory = std::function<DsResult(std::unique_ptr<Device>* out)>;
// An empty factory restores the PulseAudio backend.
void setDeviceFactoryForTesting(DeviceFactory factory);

}  // namespace orbi::sound
