// The CD line: where the audio read from the disc is played. On a desktop
// sound server this is a null sink of our own, "Orbisonic CD"
// (orbisonic_cd), loaded while the CD device is open; its monitor is the
// compact-disc line of the mixer layer, which the capture of a CD run
// records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orbi::cd {

inline constexpr const char* kCdSinkName = "orbisonic_cd";
inline constexpr const char* kCdSinkDescription = "Orbisonic CD";

class CdLine {
 public:
  virtual ~CdLine() = default;
  // Makes the sink exist and connects a playback stream to it (44100 Hz,
  // 16-bit stereo). False, with the reason, when the server refuses; waits
  // at most about a second.
  virtual bool open(std::string* why = nullptr) = 0;
  // Disconnects and unloads the sink this line loaded.
  virtual void close() = 0;
  // Queues interleaved stereo frames for playing. Never blocks: the reader
  // keeps its own pace, and what does not fit in the line's buffer (about
  // half a second) is dropped. Any thread.
  virtual void write(const std::int16_t* stereo, std::size_t frames) = 0;
  // Drops what is queued (seek, pause, stop). Any thread.
  virtual void flush() = 0;
};

// The line on the sound server named by PULSE_SERVER (PulseAudio or
// PipeWire's pulse server).
std::unique_ptr<CdLine> openPulseCdLine();

}  // namespace orbi::cd
