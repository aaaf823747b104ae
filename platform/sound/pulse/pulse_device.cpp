#include "platform/sound/pulse/pulse_device.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/sound/pulse/pulse_internal.h"
#include "platform/sound/ring_copy.h"

namespace orbi::sound {
namespace pulse_impl {
namespace {

// The queue's timer runs on CLOCK_MONOTONIC, as pa_rtclock_now() does.
std::int64_t monotonicNs() { return static_cast<std::int64_t>(pa_rtclock_now()) * 1000; }

}  // namespace

DsResult PulseDevice::open(const char* appName) {
  client_.setLostHandler([](void* self) { static_cast<PulseDevice*>(self)->markLost(DSERR_BUFFERLOST); }, this);
  switch (client_.connect(appName, orbi::pulse::deadlineAfterMs(kServerWaitMs))) {
    case orbi::pulse::ConnectError::kNone:
      return DS_OK;
    case orbi::pulse::ConnectError::kNoMemory:
      return kErrOutOfMemory;
    case orbi::pulse::ConnectError::kNoThread:
      return failWith(DSERR_GENERIC);
    case orbi::pulse::ConnectError::kRefused:
    case orbi::pulse::ConnectError::kNoAnswer:
      break;
  }
  detail_ = client_.detail();
  return DSERR_NODRIVER;
}

// The loop thread ends first: no callback may reach the queue as it goes.
PulseDevice::~PulseDevice() { client_.close(); }

class PulsePlaybackBuffer final : public PlaybackBuffer, PulseStreamBase {
 public:
  PulsePlaybackBuffer(PulseDevice& dev, std::uint32_t bytes) : PulseStreamBase(dev, bytes) {}
  ~PulsePlaybackBuffer() override {
    std::erase(dev_.playback_, this);
    LoopLock lock(*dev_.ml_);
    destroyStream();
  }

  DsResult create(const Format& f) {
    if (!sampleSpecFor(f, &spec_)) return DSERR_BADFORMAT;
    LoopLock lock(*dev_.ml_);
    if (dev_.lost()) return dev_.lost_.load();
    stream_ = pa_stream_new(dev_.ctx(), "Orbisonic playback", &spec_, nullptr);
    if (!stream_) return dev_.failWith(DSERR_GENERIC);
    pa_stream_set_state_callback(stream_, onStreamState, static_cast<PulseStreamBase*>(this));
    pa_stream_set_write_callback(stream_, onWrite, this);
    pa_stream_set_underflow_callback(stream_, onUnderflow, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kServerAheadMs * 1000ull, &spec_));
    // The server's default start threshold is tlength; a buffer that must
    // start (and restart after a stall) on what it was handed gets less.
    attr.prebuf = static_cast<std::uint32_t>(pa_usec_to_bytes(kMinAheadMs * 1000ull, &spec_));
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kServerRequestMs * 1000ull, &spec_));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
      return dev_.failWith(DSERR_GENERIC);
    if (DsResult r = waitReady()) return r;
    dev_.playback_.push_back(this);
    // A desktop server gives a new stream the volume the application's last
    // stream ended with (stream restore); a new buffer starts at 0 dB,
    // centred. A volume passed at connect would be overridden by WirePlumber.
    return applyVolumeLocked(volume_, pan_);
  }

  std::uint32_t sizeBytes() const override { return static_cast<std::uint32_t>(ring_.size()); }

  DsResult setNotificationPositions(std::span<const NotifyPosition> positions) override {
    LoopLock lock(*dev_.ml_);
    if (dev_.lost()) return dev_.lost_.load();
    if (playing_) return DSERR_INVALIDCALL;
    return table_.set(positions, sizeBytes());
  }

  DsResult write(std::uint32_t offsetBytes, const void* data, std::uint32_t bytes) override {
    if (dev_.lost()) return dev_.lost_.load();
    if (offsetBytes >= sizeBytes() || bytes > sizeBytes()) return DSERR_INVALIDPARAM;
    // After a cursor correction the owner may rewrite bytes the audio thread
    // is about to hand the server. The lock is held only for the copy (at
    // most the ring, tens of microseconds) and the hand-over.
    LoopLock lock(*dev_.ml_);
    ringWrite(ring_, offsetBytes, data, bytes);
    if (!playing_) return DS_OK;
    // Send from this thread: waking the loop for it would cost a context
    // switch per refill.
    PulseLoop::SendHere sendHere(*dev_.ml_);
    // Where this write ends on the stream: the ring offset's first stream
    // position at or after the play position.
    const std::uint64_t size = ring_.size();
    const std::uint64_t played = playedStreamBytes();
    const std::uint64_t at = played + (offsetBytes + size - (start_ + played) % size) % size;
    // A write that lands far ahead (an owner that fell a lap behind) says
    // nothing about the bytes before it.
    if (at <= played + msBytes(kMaxHandAheadMs)) final_ = std::max(final_, at + bytes);
    topUp(played);
    // A look planned for a low stock is not needed any more.
    planCheck(played);
    return DS_OK;
  }

  DsResult getCurrentPosition(std::uint32_t* playBytes, std::uint32_t* writeBytes) override {
    LoopLock lock(*dev_.ml_);
    if (dev_.lost()) return dev_.lost_.load();
    const std::uint64_t played = playedStreamBytes();
    if (playBytes) *playBytes = static_cast<std::uint32_t>((start_ + played) % ring_.size());
    if (writeBytes) *writeBytes = static_cast<std::uint32_t>((start_ + fetched_) % ring_.size());
    return DS_OK;
  }

  DsResult setCurrentPosition(std::uint32_t offsetBytes) override {
    LoopLock lock(*dev_.ml_);
    if (dev_.lost()) return dev_.lost_.load();
    if (offsetBytes >= sizeBytes()) return DSERR_INVALIDPARAM;
    // Moving a stream that the server has already been fed would need a
    // flush and a new time base; the engine only sets it before playing.
    if (everPlayed_) return DSERR_INVALIDCALL;
    start_ = offsetBytes;
    return DS_OK;
  }

  DsResult playLooping() override {
    LoopLock lock(*dev_.ml_);
    if (dev_.lost()) return dev_.lost_.load();
    if (playing_) return DS_OK;
    playing_ = true;
    if (!everPlayed_) {
      everPlayed_ = true;
      notified_ = start_;
      topUp(0);
    }
    cork(false);
    scheduleCheck(1000);
    // The first look once the clock runs; each look plans the next.
    due_ = monotonicNs() + 20'000'000;
    dev_.queue_.wakeAt(due_);
    return DS_OK;
  }

  DsResult stop() override {
    LoopLock lock(*dev_.ml_);
    if (dev_.lost()) return dev_.lost_.load();
    if (!playing_) return DS_OK;
    playing_ = false;
    cork(true);
    table_.stopEvents([&](std::int32_t id) { dev_.queue_.pushEvent(id); });
    return DS_OK;
  }

  DsResult setVolume(std::int32_t volume) override {
    if (volume < -10000 || volume > 0) return DSERR_INVALIDPARAM;
    return applyVolume(volume, pan_);
  }

  DsResult setPan(std::int32_t pan) override {
    if (pan < -10000 || pan > 10000) return DSERR_INVALIDPARAM;
    return applyVolume(volume_, pan);
  }

  std::uint64_t underflowCount() const override { return underflows_.load(); }

  // Owner thread: when the owner should look next (CLOCK_MONOTONIC ns), -1
  // when the buffer is not playing.
  std::int64_t nextDue() const { return playing_ && !dev_.lost() ? due_ : -1; }

  // Owner thread, from dispatch(): queues the positions passed, to be
  // delivered at once.
  void lookOnOwner() {
    LoopLock lock(*dev_.ml_);
    if (!playing_ || dev_.lost()) return;
    PulseLoop::SendHere sendHere(*dev_.ml_);
    const std::uint64_t played = playedStreamBytes();
    const std::uint64_t handed = fetched_;
    topUp(played);
    raisePassed(played, [&](std::int32_t id) { dev_.queue_.pushEventQuietly(id); });
    // The loop's look depends only on what the server holds.
    if (fetched_ != handed) planCheck(played);
    due_ = nextDueNs(played);
  }

 private:
  DsResult applyVolume(std::int32_t volume, std::int32_t pan) {
    LoopLock lock(*dev_.ml_);
    return applyVolumeLocked(volume, pan);
  }

  DsResult applyVolumeLocked(std::int32_t volume, std::int32_t pan) {
    if (dev_.lost()) return dev_.lost_.load();
    const auto g = channelGainsDb(volume, pan);
    pa_cvolume cv{};
    cv.channels = spec_.channels;
    if (spec_.channels == 2) {
      cv.values[0] = gainToVolume(g.left);
      cv.values[1] = gainToVolume(g.right);
    } else {
      cv.values[0] = gainToVolume(volume / 100.0);
    }
    // Fire and forget: the server applies it when it mixes, so it acts at once.
    pa_operation* op = pa_context_set_sink_input_volume(dev_.ctx(), pa_stream_get_index(stream_), &cv, nullptr, nullptr);
    if (!op) return dev_.failWith(DSERR_GENERIC);
    pa_operation_unref(op);
    volume_ = volume;
    pan_ = pan;
    return DS_OK;
  }

  // Stream bytes heard so far (lock held).
  std::uint64_t playedStreamBytes() {
    pa_usec_t t = 0;
    if (pa_stream_get_time(stream_, &t) < 0) return 0;
    return std::min<std::uint64_t>(fetched_, pa_usec_to_bytes(t, &spec_));
  }

  // Audio thread: hand the server `n` bytes from the ring, wrapping.
  void fill(std::size_t n) {
    const std::uint64_t size = ring_.size();
    while (n > 0) {
      void* data = nullptr;
      std::size_t chunk = n;
      if (pa_stream_begin_write(stream_, &data, &chunk) < 0 || !data || chunk == 0) return;
      auto* dst = static_cast<unsigned char*>(data);
      std::size_t done = 0;
      while (done < chunk) {
        const std::uint64_t pos = (start_ + fetched_ + done) % size;
        const std::size_t part = std::min<std::size_t>(chunk - done, size - pos);
        std::memcpy(dst + done, ring_.data() + pos, part);
        done += part;
      }
      if (pa_stream_write(stream_, data, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      fetched_ += chunk;
      n -= chunk;
    }
  }

  // The server's requests say how much it consumed, not that it runs short
  // (PipeWire asks at every cycle); the play position decides.
  static void onWrite(pa_stream*, std::size_t, void* self) {
    auto* b = static_cast<PulsePlaybackBuffer*>(self);
    // Before the first play the ring is still being set up.
    if (b->everPlayed_) b->topUp(b->playedStreamBytes());
  }

  std::uint64_t msBytes(int ms) const { return pa_usec_to_bytes(static_cast<pa_usec_t>(ms) * 1000, &spec_); }

  // Hands the server what the owner has written, and when the owner falls
  // behind, the ring as it stands, so the play position keeps moving as a
  // looping buffer's would (lock held).
  void topUp(std::uint64_t played) {
    std::uint64_t upTo = std::min(final_, played + msBytes(kMaxHandAheadMs));
    if (fetched_ < played + msBytes(kMinAheadMs)) upTo = std::max(upTo, played + msBytes(kStallAheadMs));
    if (upTo > fetched_) fill(upTo - fetched_);
  }

  static void onUnderflow(pa_stream*, void* self) { static_cast<PulsePlaybackBuffer*>(self)->underflows_++; }

  // Audio thread: raise the notifications passed and plan the next look.
  static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulsePlaybackBuffer*>(self)->check();
  }

  void check() {
    if (!playing_ || dev_.lost()) return;
    const std::uint64_t played = playedStreamBytes();
    topUp(played);
    raisePassed(played, [&](std::int32_t id) { dev_.queue_.pushEvent(id); });
    planCheck(played);
  }

  template <class Push>
  void raisePassed(std::uint64_t played, Push push) {
    const std::uint64_t now = start_ + played;
    table_.crossings(notified_, now, push);
    notified_ = std::max(notified_, now);
  }

  // When the owner should look for the next position: a little after it is
  // due, at least 0.5 ms and at most 100 ms ahead, so a corrected clock
  // estimate is caught soon (lock held). Between the server's timing updates
  // the estimated clock may run a percent or so slow; a look just in time
  // would then come early and need a second wake-up.
  std::int64_t nextDueNs(std::uint64_t played) const {
    const std::uint64_t now = start_ + played;
    const std::uint64_t next = table_.nextCrossing(now);
    if (next <= now) return -1;
    const pa_usec_t exact = pa_bytes_to_usec(next - now, &spec_);
    const pa_usec_t wait = std::clamp<pa_usec_t>(exact + exact / 50 + 1000, 500, 100000);
    return monotonicNs() + static_cast<std::int64_t>(wait) * 1000;
  }

  // The loop's own look: when the server's stock falls to kMinAheadMs, so
  // an owner that stopped refilling is still heard; at least 0.5 ms ahead
  // (lock held). An owner that keeps refilling moves it on each time.
  void planCheck(std::uint64_t played) {
    const std::uint64_t low = played + msBytes(kMinAheadMs);
    const pa_usec_t wait = fetched_ > low ? pa_bytes_to_usec(fetched_ - low, &spec_) : 5000;
    scheduleCheck(std::clamp<pa_usec_t>(wait, 500, 1000000));
  }

  void scheduleCheck(pa_usec_t afterUs) {
    const pa_usec_t at = pa_rtclock_now() + afterUs;
    if (timer_)
      pa_context_rttime_restart(dev_.ctx(), timer_, at);
    else
      timer_ = pa_context_rttime_new(dev_.ctx(), at, onTimer, this);
  }

  std::uint64_t start_ = 0;    // ring offset of stream byte 0
  std::uint64_t fetched_ = 0;  // stream bytes handed to the server
  std::uint64_t final_ = 0;    // stream bytes the owner has written in order
  std::uint64_t notified_ = 0; // absolute ring position notified up to
  std::int64_t due_ = -1;      // owner thread: when dispatch() should look next
  bool playing_ = false;
  bool everPlayed_ = false;
  std::int32_t volume_ = 0;
  std::int32_t pan_ = 0;
  std::atomic<std::uint64_t> underflows_{0};
};

void PulseDevice::dispatch() {
  queue_.beginDispatch();
  for (PulsePlaybackBuffer* b : playback_) b->lookOnOwner();
  queue_.deliver(&sink_);
  // After the deliveries: a sink may have stopped, started or destroyed a
  // buffer.
  std::int64_t due = -1;
  for (PulsePlaybackBuffer* b : playback_) {
    const std::int64_t t = b->nextDue();
    if (t >= 0 && (due < 0 || t < due)) due = t;
  }
  if (due >= 0) queue_.wakeAt(due);
}

DsResult PulseDevice::createPlaybackBuffer(const Format& format, std::uint32_t bytes,
                                           std::unique_ptr<PlaybackBuffer>* out) {
  if (lost()) return lost_.load();
  if (bytes == 0 || format.blockAlign() <= 0 || bytes % static_cast<std::uint32_t>(format.blockAlign()))
    return DSERR_INVALIDPARAM;
  auto b = std::make_unique<PulsePlaybackBuffer>(*this, bytes);
  if (DsResult r = b->create(format)) return r;
  *out = std::move(b);
  return DS_OK;
}

}  // namespace pulse_impl

DsResult openPulseDevice(const char* appName, std::unique_ptr<Device>* out) {
  auto d = std::make_unique<pulse_impl::PulseDevice>();
  if (DsResult r = d->open(appName)) {
    // Keep the reason for whoever asks; the device itself is unusable.
    return r;
  }
  *out = std::move(d);
  return DS_OK;
}

}  // namespace orbi::sound
