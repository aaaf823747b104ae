/*
 * Carries a 44100 Hz stereo 16-bit CD signal to a sound server through a null sink. open()
 * connects a pulse::Client, finds or loads the sink, and plays a stream into it; close() undoes
 * exactly what open() made. The disc reader calls write(), which copies into a lock-free ring
 * indexed by two ever-growing frame counters. The server's write callback on the loop thread runs
 * fill() and take(), which read the ring and pad with silence. After the ring runs dry, take()
 * holds back until enough audio is queued again. flush() empties the ring under the loop lock.
 */
#include "platform/cd/pulse/cd_line_pulse.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orbi::cd {
namespace {

// One frame is two channels of 16-bit samples.
constexpr std::size_t kBytesPerFrame = 4;

constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, kCdLineRate, 2};

// Both servers take the description this way: the module argument in single
// quotes, the property value in double quotes inside it.
std::string nullSinkArguments() {
  return std::string("sink_name=") + kCdSinkName + " sink_properties='device.description=\"" + kCdSinkDescription +
         "\"' rate=44100 channels=2 norewinds=1";
}

}  // namespace

// The trailing () zero-fills the ring: 22050 frames of two samples each. It is allocated here so
// write() never allocates.
PulseCdLine::PulseCdLine() : ring_(new std::int16_t[kCdLineRingFrames * 2]()) {}

PulseCdLine::~PulseCdLine() { close(); }

std::string PulseCdLine::serverError() const { return ctx_ ? pa_strerror(pa_context_errno(ctx_)) : "no context"; }

// Closes whatever open() had made so far, so a failed open() leaves no client, stream or loaded
// module behind.
bool PulseCdLine::fail(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  close();
  return false;
}

// Signalling the threaded mainloop wakes a thread waiting on it for the stream's state to change.
void PulseCdLine::onStreamState(pa_stream*, void* self) { static_cast<PulseCdLine*>(self)->client_->loop().signal(); }

void PulseCdLine::onSinkInfo(pa_context*, const pa_sink_info* i, int eol, void* self) {
  // libpulse calls this once per matching sink and once more with eol set. Only a real entry marks
  // the sink as seen.
  if (!eol && i) static_cast<PulseCdLine*>(self)->sinkSeen_ = true;
}

void PulseCdLine::onModuleLoaded(pa_context*, std::uint32_t index, void* self) {
  // libpulse passes PA_INVALID_INDEX when the load failed, which ensureSink checks.
  static_cast<PulseCdLine*>(self)->module_ = index;
}

bool PulseCdLine::open(std::string* why) {
  // Already open: the call does nothing and succeeds.
  if (client_) return true;
  // One deadline covers connecting, finding or loading the sink, and starting the stream, so
  // open() as a whole waits at most kCdLineServerWaitMs.
  const pa_usec_t deadline = pulse::deadlineAfterMs(kCdLineServerWaitMs);
  writeFrames_.store(0);
  readFrames_.store(0);
  dropped_.store(0);
  ringDry_.store(0);
  underflows_.store(0);
  priming_ = true;
  primeWaitFrames_ = 0;
  // Cleared so that close() unloads a module only if this open() loads one.
  module_ = PA_INVALID_INDEX;

  client_ = std::make_unique<pulse::Client>();
  if (client_->connect("Orbisonic", deadline) != pulse::ConnectError::kNone) return fail(why, client_->why());
  ctx_ = client_->context();
  std::string reason;
  {
    pulse::LoopLock lock(client_->loop());
    if (ensureSink(deadline, &reason) && connectStream(deadline, &reason)) {
      // write() starts queuing only once the stream is connected and ready.
      accepting_.store(true);
      return true;
    }
  }
  // The loop lock's scope has ended here, so close(), called from fail(), takes the lock on its
  // own.
  return fail(why, reason);
}

// Lock held: the sink kCdSinkName exists, loaded by this line if it was not.
bool PulseCdLine::ensureSink(pa_usec_t deadline, std::string* reason) {
  auto askForSink = [&] {
    return client_->waitOperation(pa_context_get_sink_info_by_name(ctx_, kCdSinkName, onSinkInfo, this), deadline);
  };
  sinkSeen_ = false;
  if (!askForSink()) {
    *reason = "the sound server did not list its sinks";
    return false;
  }
  // A sink of that name that was already there is used as is. module_ stays invalid, so close()
  // never unloads a sink this line did not load.
  if (sinkSeen_) return true;
  pa_operation* load = pa_context_load_module(ctx_, "module-null-sink", nullSinkArguments().c_str(), onModuleLoaded, this);
  if (!client_->waitOperation(load, deadline) || module_ == PA_INVALID_INDEX) {
    *reason = std::string("the sound server did not load the sink ") + kCdSinkName + ": " + serverError();
    return false;
  }
  // A server may answer the load before the sink is listed.
  while (!sinkSeen_) {
    // Re-queries until the sink is listed. Each query is itself bounded by the same deadline.
    if (pa_rtclock_now() >= deadline || !askForSink()) {
      *reason = std::string("the sink ") + kCdSinkName + " did not appear";
      return false;
    }
  }
  return true;
}

// Lock held: the line's stream plays into the sink.
bool PulseCdLine::connectStream(pa_usec_t deadline, std::string* reason) {
  const std::string cannotConnect = "cannot connect to the sink " + std::string(kCdSinkName) + ": ";
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  stream_ = pa_stream_new(ctx_, "CD", &kSpec, &map);
  if (!stream_) {
    *reason = "cannot make a stream: " + serverError();
    return false;
  }
  pa_stream_set_state_callback(stream_, onStreamState, this);
  pa_stream_set_write_callback(stream_, onWrite, this);
  pa_stream_set_underflow_callback(stream_, onUnderflow, this);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // With the (uint32_t)-1 fields left to the server, tlength and minreq follow from the 176400
  // bytes per second of this spec. 150 ms gives 26460 bytes, and 25 ms gives 4410 bytes.
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kCdLineTargetMs * 1000ull, &kSpec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kCdLineRequestMs * 1000ull, &kSpec));
  attr.fragsize = static_cast<std::uint32_t>(-1);
  // Adjusting the latency also makes an otherwise idle null sink render
  // in small steps instead of seconds-long blocks.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_playback(stream_, kCdSinkName, &attr, flags, nullptr, nullptr) < 0) {
    *reason = cannotConnect + serverError();
    return false;
  }
  switch (client_->waitStreamReady(stream_, deadline)) {
    case pulse::StreamWait::kReady:
      break;
    case pulse::StreamWait::kNoAnswer:
      *reason = "the sound server did not start the stream";
      return false;
    case pulse::StreamWait::kFailed:
      *reason = cannotConnect + serverError();
      return false;
  }
  // Desktop servers restore a remembered volume on new streams; the line
  // passes the disc's samples unchanged. Set after ready, where it wins.
  pa_cvolume full;
  pa_cvolume_set(&full, 2, PA_VOLUME_NORM);
  // The operation is not waited for; its reference is dropped right away.
  if (pa_operation* op = pa_context_set_sink_input_volume(ctx_, pa_stream_get_index(stream_), &full, nullptr, nullptr))
    pa_operation_unref(op);
  return true;
}

void PulseCdLine::close() {
  // Cleared first so write() stops touching the ring before the stream and client go away.
  accepting_.store(false);
  if (!client_) return;
  if (ctx_) {
    pulse::LoopLock lock(client_->loop());
    pulse::releaseStream(&stream_);
    // Unloads only a module this open() loaded, and only while the connection can still take the
    // request.
    if (module_ != PA_INVALID_INDEX && client_->ready())
      client_->waitOperation(pa_context_unload_module(ctx_, module_, nullptr, nullptr),
                             pulse::deadlineAfterMs(kCdLineServerWaitMs));
    module_ = PA_INVALID_INDEX;
  }
  client_.reset();
  ctx_ = nullptr;
}

void PulseCdLine::write(const std::int16_t* stereo, std::size_t frames) {
  if (!accepting_.load(std::memory_order_acquire) || frames == 0) return;
  const std::uint64_t w = writeFrames_.load(std::memory_order_relaxed);
  const std::uint64_t r = readFrames_.load(std::memory_order_acquire);
  // Capacity minus queued frames. Example: w=30000, r=10000 queues 20000, leaving 2050 of 22050. A
  // write of 4410 frames then stores 2050 and counts 2360 as dropped.
  const std::size_t room = kCdLineRingFrames - static_cast<std::size_t>(w - r);
  const std::size_t n = std::min(frames, room);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t at = static_cast<std::size_t>((w + done) % kCdLineRingFrames);
    // Each part stops at the ring's end, so a wrapping write takes two copies.
    const std::size_t part = std::min(n - done, kCdLineRingFrames - at);
    std::memcpy(ring_.get() + 2 * at, stereo + 2 * done, part * kBytesPerFrame);
    done += part;
  }
  // The release store publishes the copied samples before take() can see the new count.
  writeFrames_.store(w + n, std::memory_order_release);
  if (n < frames) dropped_.fetch_add(frames - n, std::memory_order_relaxed);
}

void PulseCdLine::flush() {
  if (!client_) return;
  pulse::LoopLock lock(client_->loop());
  // Holding the lock makes this the ring's only reader for the moment.
  readFrames_.store(writeFrames_.load(std::memory_order_acquire), std::memory_order_release);
  priming_ = true;
  primeWaitFrames_ = 0;
  // Clears what the server already holds, but only on a stream that is ready.
  if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
  }
}

void PulseCdLine::onWrite(pa_stream*, std::size_t bytes, void* self) { static_cast<PulseCdLine*>(self)->fill(bytes); }

void PulseCdLine::onUnderflow(pa_stream*, void* self) {
  static_cast<PulseCdLine*>(self)->underflows_.fetch_add(1, std::memory_order_relaxed);
}

// Mainloop thread: hand the server `bytes`, from the ring or silence. One
// begin_write hands out at most about 64 KiB, and a request left short
// stalls the stream, so loop until it is met.
void PulseCdLine::fill(std::size_t bytes) {
  while (bytes >= kBytesPerFrame) {
    void* data = nullptr;
    std::size_t chunk = bytes;
    // begin_write may shrink chunk below bytes; the loop then asks again for the rest.
    if (pa_stream_begin_write(stream_, &data, &chunk) < 0 || !data) return;
    // Only whole frames are written. A request under one frame is cancelled rather than written
    // half.
    chunk -= chunk % kBytesPerFrame;
    if (chunk == 0) {
      pa_stream_cancel_write(stream_);
      return;
    }
    take(static_cast<std::int16_t*>(data), chunk / kBytesPerFrame);
    if (pa_stream_write(stream_, data, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    // min guards against underflow if the server handed out more than was asked. A remainder under
    // one frame ends the loop.
    bytes -= std::min(bytes, chunk);
  }
}

void PulseCdLine::take(std::int16_t* dst, std::size_t frames) {
  const std::uint64_t r = readFrames_.load(std::memory_order_relaxed);
  const std::uint64_t w = writeFrames_.load(std::memory_order_acquire);
  const std::size_t queued = static_cast<std::size_t>(w - r);
  if (priming_) {
    // Priming ends when 100 ms of audio is queued, or when some audio is queued and 100 ms of
    // silence has already been padded while waiting for more. With nothing queued, the wait
    // counter does not grow.
    if (queued >= kCdLinePrimeFrames || (queued > 0 && primeWaitFrames_ >= kCdLinePrimeFrames)) {
      priming_ = false;
    } else {
      if (queued > 0) primeWaitFrames_ += frames;
      std::memset(dst, 0, frames * kBytesPerFrame);
      return;
    }
  }
  // Reads as many frames as are queued, up to the request, wrapping at the ring's end like
  // write().
  const std::size_t n = std::min(frames, queued);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t at = static_cast<std::size_t>((r + done) % kCdLineRingFrames);
    const std::size_t part = std::min(n - done, kCdLineRingFrames - at);
    std::memcpy(dst + 2 * done, ring_.get() + 2 * at, part * kBytesPerFrame);
    done += part;
  }
  // The release store lets write() reuse these slots only after the copy has finished.
  readFrames_.store(r + n, std::memory_order_release);
  if (n < frames) {
    // A run dry is counted only when part of the request was met. The rest is silence, and the
    // line primes again.
    if (n > 0) ringDry_.fetch_add(1, std::memory_order_relaxed);
    std::memset(dst + 2 * n, 0, (frames - n) * kBytesPerFrame);
    priming_ = true;
    primeWaitFrames_ = 0;
  }
}

// Returns an unopened line; nothing plays until open() succeeds.
std::unique_ptr<CdLine> openPulseCdLine() { return std::make_unique<PulseCdLine>(); }

}  // namespace orbi::cd
