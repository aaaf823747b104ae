// The CD line on a libpulse sound server (PulseAudio, or PipeWire's pulse
// server; PULSE_SERVER is honoured).
//
// open() makes the null sink kCdSinkName exist (loading module-null-sink
// unless a sink of that name is already there; only a sink this line loaded
// is unloaded again) and connects one playback stream to it, 44100 Hz s16le
// stereo, kCdLineTargetMs ahead of the sink.
//
// Threads: open() and close() on the owner's thread, never while write() or
// flush() runs. write() from one thread at a time (the disc reader), real-time
// safe: a lock-free single-writer ring of kCdLineRingFrames frames, allocated
// at construction; what does not fit is dropped. The stream's write callback
// (the loop thread of platform/pulse's client) takes from the ring and pads
// with silence, so the line never stalls the sink; after running dry it
// waits until kCdLinePrimeFrames are queued (or have waited that long)
// before taking again, so a reader a little late does not chop the sound
// into gaps.
// flush() may wait briefly for the loop's lock, never for the server.
//
// Blocking: open() waits for the server at most kCdLineServerWaitMs in all;
// close() waits at most kCdLineServerWaitMs for the unload.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/cd/cd_line.h"
#include "platform/pulse/pulse_client.h"

namespace orbi::cd {

inline constexpr int kCdLineRate = 44100;
inline constexpr std::size_t kCdLineRingFrames = 22050;  // 0.5 s
inline constexpr std::size_t kCdLinePrimeFrames = 4410;  // 100 ms
inline constexpr int kCdLineTargetMs = 150;              // stream buffer on the server
inline constexpr int kCdLineRequestMs = 25;              // refill granule
inline constexpr int kCdLineServerWaitMs = 1000;

class PulseCdLine final : public CdLine {
 public:
  PulseCdLine();
  ~PulseCdLine() override;
  PulseCdLine(const PulseCdLine&) = delete;
  PulseCdLine& operator=(const PulseCdLine&) = delete;

  bool open(std::string* why = nullptr) override;
  void close() override;
  void write(const std::int16_t* stereo, std::size_t frames) override;
  void flush() override;

  // Frames write() could not queue since open() (any thread).
  std::uint64_t droppedFrames() const { return dropped_.load(std::memory_order_relaxed); }
  // Times the ring ran dry while playing, and times the server ran out of
  // the stream's data, since open() (any thread; for diagnosis).
  std::uint64_t ringRunsDry() const { return ringDry_.load(std::memory_order_relaxed); }
  std::uint64_t serverUnderflows() const { return underflows_.load(std::memory_order_relaxed); }

 private:
  bool fail(std::string* why, std::string reason);
  bool ensureSink(pa_usec_t deadline, std::string* reason);
  bool connectStream(pa_usec_t deadline, std::string* reason);
  std::string serverError() const;
  void fill(std::size_t bytes);
  void take(std::int16_t* dst, std::size_t frames);

  static void onStreamState(pa_stream* s, void* self);
  static void onWrite(pa_stream* s, std::size_t bytes, void* self);
  static void onUnderflow(pa_stream* s, void* self);
  static void onSinkInfo(pa_context* c, const pa_sink_info* i, int eol, void* self);
  static void onModuleLoaded(pa_context* c, std::uint32_t index, void* self);

  std::unique_ptr<pulse::Client> client_;  // from open() to close()
  pa_context* ctx_ = nullptr;              // client_'s context
  pa_stream* stream_ = nullptr;
  std::uint32_t module_ = PA_INVALID_INDEX;  // the sink's module, when this line loaded it
  bool sinkSeen_ = false;                    // set by onSinkInfo

  // The ring: frame counters only grow; writeFrames_ belongs to write(),
  // readFrames_ to whoever holds the loop's lock (the write callback,
  // flush()).
  std::unique_ptr<std::int16_t[]> ring_;
  std::atomic<std::uint64_t> writeFrames_{0};
  std::atomic<std::uint64_t> readFrames_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> ringDry_{0};
  std::atomic<std::uint64_t> underflows_{0};
  std::atomic<bool> accepting_{false};
  // Mainloop thread only.
  bool priming_ = true;
  std::size_t primeWaitFrames_ = 0;
};

}  // namespace orbi::cd
