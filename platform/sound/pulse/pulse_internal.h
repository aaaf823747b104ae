// Internals the PulseAudio backend's files share: the device (on
// platform/pulse's client) and what a playback and a capture stream have in
// common. Not for use outside platform/sound/pulse.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/device.h"
#include "platform/sound/event_queue.h"
#include "platform/sound/notify_table.h"
#include "platform/sound/pulse/pulse_device.h"
#include "platform/pulse/pulse_client.h"
#include "platform/pulse/pulse_loop.h"

namespace orbi::sound::pulse_impl {

using orbi::pulse::LoopLock;
using orbi::pulse::PulseLoop;

class PulseDevice;
class PulsePlaybackBuffer;

// Accepts mono or stereo at 16-bit signed little-endian or 8-bit unsigned; pa_sample_spec_valid
// also rejects a rate libpulse will not take, such as zero. On false, *ss may be partly written.
inline bool sampleSpecFor(const Format& f, pa_sample_spec* ss) {
  if (f.channels < 1 || f.channels > 2) return false;
  if (f.bitsPerSample == 16)
    ss->format = PA_SAMPLE_S16LE;
  else if (f.bitsPerSample == 8)
    ss->format = PA_SAMPLE_U8;
  else
    return false;
  ss->channels = static_cast<std::uint8_t>(f.channels);
  ss->rate = static_cast<std::uint32_t>(f.samplesPerSec);
  return pa_sample_spec_valid(ss) != 0;
}

// Takes decibels; libpulse's software conversion maps 0 dB to PA_VOLUME_NORM.
inline pa_volume_t gainToVolume(double db) {
  // DirectSound's floor of -100 dB is silence.
  if (db <= -100.0) return PA_VOLUME_MUTED;
  return pa_sw_volume_from_dB(db);
}

// The buffer classes reach the loop, context, event queue and lost state through its public
// members.
class PulseDevice final : public Device {
 public:
  ~PulseDevice() override;
  DsResult open(const char* appName);

  // Event ids are increasing integers from 1 with nothing allocated, so destroyEvent has nothing
  // to free.
  std::int32_t createEvent() override { return nextEvent_++; }
  void destroyEvent(std::int32_t) override {}
  void setEventSink(EventSink* sink) override { sink_ = sink; }
  int notifyFd() const override { return queue_.fd(); }
  void dispatch() override;
  bool lost() const override { return lost_.load() != DS_OK; }
  DsResult createPlaybackBuffer(const Format& format, std::uint32_t bytes,
                                std::unique_ptr<PlaybackBuffer>* out) override;
  DsResult createCaptureBuffer(const Format& format, std::uint32_t bytes, std::string_view sourceName,
                               std::unique_ptr<CaptureBuffer>* out) override;
  std::string lastErrorDetail() const override { return detail_; }

  // Shared with the buffers.
  orbi::pulse::Client client_;
  // Relies on client_ being declared above, so it is constructed before this initializer runs.
  PulseLoop* const ml_ = &client_.loop();
  pa_context* ctx() const { return client_.context(); }
  EventQueue queue_;
  // Owner thread: the playback buffers whose notifications dispatch() looks
  // for itself (a buffer adds and removes itself).
  std::vector<PulsePlaybackBuffer*> playback_;
  // Atomic because stream state callbacks on the loop thread may set it while the owner thread
  // reads it.
  std::atomic<DsResult> lost_{DS_OK};
  std::string detail_;

  // The compare-exchange succeeds only while lost_ is still DS_OK, so a second failure neither
  // overwrites the first code nor queues a second lost event.
  void markLost(DsResult code) {
    DsResult expected = DS_OK;
    if (lost_.compare_exchange_strong(expected, code)) queue_.pushLost(code);
  }
  // Keeps the server's current error text for lastErrorDetail() and passes the code through, so
  // callers can return its result directly.
  DsResult failWith(DsResult code) {
    detail_ = client_.serverError();
    return code;
  }

 private:
  EventSink* sink_ = nullptr;
  std::int32_t nextEvent_ = 1;
};

// Common parts of a playback or record stream: creation, readiness, timer.
class PulseStreamBase {
 protected:
  PulseStreamBase(PulseDevice& dev, std::uint32_t bytes) : dev_(dev), ring_(bytes, 0) {}

  // Runs on the loop thread. A failure counts as a lost device only after the stream was ready; a
  // failure during creation is left to waitReady. The signal wakes a thread waiting on the loop.
  static void onStreamState(pa_stream* s, void* self) {
    auto* b = static_cast<PulseStreamBase*>(self);
    const auto st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED && b->ready_) b->dev_.markLost(DSERR_BUFFERLOST);
    if (st == PA_STREAM_READY) b->ready_ = true;
    b->dev_.ml_->signal();
  }

  // Waits at most kServerWaitMs; both failure kinds return DSERR_GENERIC, and a failed stream
  // takes the server's error text.
  DsResult waitReady() {
    switch (dev_.client_.waitStreamReady(stream_, orbi::pulse::deadlineAfterMs(kServerWaitMs))) {
      case orbi::pulse::StreamWait::kReady:
        return DS_OK;
      case orbi::pulse::StreamWait::kNoAnswer:
        dev_.detail_ = "the sound server did not answer";
        return DSERR_GENERIC;
      case orbi::pulse::StreamWait::kFailed:
        break;
    }
    return dev_.failWith(DSERR_GENERIC);
  }

  // Lock held.
  void destroyStream() {
    // timer_ is nulled so a second call skips it.
    if (timer_) {
      dev_.ml_->api()->time_free(timer_);
      timer_ = nullptr;
    }
    orbi::pulse::releaseStream(&stream_);
  }

  // The operation is released without waiting for it, so play and stop never block on the server;
  // a null operation is ignored.
  void cork(bool on) {
    if (pa_operation* op = pa_stream_cork(stream_, on ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
  }

  PulseDevice& dev_;
  pa_stream* stream_ = nullptr;
  pa_sample_spec spec_{};
  std::vector<unsigned char> ring_;
  NotifyTable table_;
  pa_time_event* timer_ = nullptr;
  // Set on READY and read by onStreamState to tell a failure after start from one during creation.
  bool ready_ = false;
};

}  // namespace orbi::sound::pulse_impl
