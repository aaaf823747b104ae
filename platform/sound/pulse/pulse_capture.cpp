// The capture stream of the PulseAudio backend.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

#include "platform/sound/pulse/pulse_internal.h"
#include "platform/sound/ring_copy.h"

namespace orbi::sound::pulse_impl {
namespace {

class PulseCaptureBuffer final : public CaptureBuffer, PulseStreamBase {
 public:
  PulseCaptureBuffer(PulseDevice& dev, std::uint32_t bytes) : PulseStreamBase(dev, bytes) {}
  ~PulseCaptureBuffer() override {
    LoopLock lock(*dev_.ml_);
    destroyStream();
  }

  DsResult create(const Format& f, const std::string& source) {
    if (!sampleSpecFor(f, &spec_)) return DSERR_BADFORMAT;
    LoopLock lock(*dev_.ml_);
    if (dev_.lost()) return dev_.lost_.load();
    exactFragments_ = serverIsPipeWire();
    stream_ = pa_stream_new(dev_.ctx(), "Orbisonic capture", &spec_, nullptr);
    if (!stream_) return dev_.failWith(DSERR_GENERIC);
    pa_stream_set_state_callback(stream_, onStreamState, static_cast<PulseStreamBase*>(this));
    pa_stream_set_read_callback(stream_, onRead, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // Small fragments: data arrives steadily, so notifications follow the
    // captured position closely.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kCaptureFragmentMs * 1000ull, &spec_));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    const char* device = source.empty() ? nullptr : source.c_str();
    if (pa_stream_connect_record(stream_, device, &attr, flags) < 0) return dev_.failWith(DSERR_GENERIC);
    const DsResult r = waitReady();
    if (!device) return r;
    // PulseAudio refuses a source that does not exist; PipeWire may connect
    // the stream elsewhere instead.
    const char* got = r == DS_OK ? pa_stream_get_device_name(stream_) : nullptr;
    if (r == DS_OK && got && source == got) return DS_OK;
    dev_.detail_ = "no source named " + source;
    return DSERR_NODRIVER;
  }

  std::uint32_t sizeBytes() const override { return static_cast<std::uint32_t>(ring_.size()); }

  DsResult setNotificationPositions(std::span<const NotifyPosition> positions) override {
    LoopLock lock(*dev_.ml_);
    if (dev_.lost()) return dev_.lost_.load();
    if (started_) return DSERR_INVALIDCALL;
    return table_.set(positions, sizeBytes());
  }

  DsResult startLooping() override {
    LoopLock lock(*dev_.ml_);
    if (dev_.lost()) return dev_.lost_.load();
    if (!started_) {
      if (!everStarted_) fitFragments();
      everStarted_ = true;
      started_ = true;
      cork(false);
    }
    return DS_OK;
  }

  DsResult stop() override {
    LoopLock lock(*dev_.ml_);
    if (dev_.lost()) return dev_.lost_.load();
    if (started_) {
      started_ = false;
      cork(true);
      table_.stopEvents([&](std::int32_t id) { dev_.queue_.pushEvent(id); });
    }
    return DS_OK;
  }

  DsResult getReadPosition(std::uint32_t* readBytes) override {
    if (dev_.lost()) return dev_.lost_.load();
    *readBytes = static_cast<std::uint32_t>(captured_.load(std::memory_order_acquire) % ring_.size());
    return DS_OK;
  }

  DsResult copyOut(std::uint32_t offsetBytes, void* dest, std::uint32_t bytes) override {
    if (dev_.lost()) return dev_.lost_.load();
    if (offsetBytes >= sizeBytes() || bytes > sizeBytes()) return DSERR_INVALIDPARAM;
    ringRead(ring_, offsetBytes, dest, bytes);
    return DS_OK;
  }

 private:
  static void onRead(pa_stream* s, std::size_t, void* self) {
    auto* b = static_cast<PulseCaptureBuffer*>(self);
    const void* data = nullptr;
    std::size_t n = 0;
    while (pa_stream_readable_size(s) > 0) {
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) return;
      if (b->started_) b->append(data, n);
      pa_stream_drop(s);
    }
  }

  void append(const void* data, std::size_t n) {
    const std::uint64_t size = ring_.size();
    const std::uint64_t from = captured_.load(std::memory_order_relaxed);
    const auto* src = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < n) {
      const std::uint64_t pos = (from + done) % size;
      const std::size_t part = std::min<std::size_t>(n - done, size - pos);
      // A hole in the stream is captured as silence.
      if (src)
        std::memcpy(ring_.data() + pos, src + done, part);
      else
        std::memset(ring_.data() + pos, 0, part);
      done += part;
    }
    captured_.store(from + n, std::memory_order_release);
    table_.crossings(from, from + n, [&](std::int32_t id) { dev_.queue_.pushEvent(id); });
  }

  // Lock held. PipeWire's pulse server cuts a recording into fragments of
  // exactly the asked length from its first byte; PulseAudio passes on what
  // its source posts, at the source's own boundaries.
  bool serverIsPipeWire() {
    bool pipewire = false;
    const auto onInfo = [](pa_context*, const pa_server_info* i, void* p) {
      *static_cast<bool*>(p) = i && i->server_name && std::strstr(i->server_name, "PipeWire");
    };
    dev_.client_.waitOperation(pa_context_get_server_info(dev_.ctx(), onInfo, &pipewire),
                               orbi::pulse::deadlineAfterMs(kServerWaitMs));
    return pipewire;
  }

  // Lock held. Every server message wakes this process, so fragments are
  // as long as they can be without holding a notification back. Where the
  // server cuts exact fragments, that is the longest run of whole frames
  // that divides every position's crossing and the ring; elsewhere half the
  // closest spacing of the positions. At least kCaptureFragmentMs.
  void fitFragments() {
    const std::uint64_t size = ring_.size();
    const std::uint64_t frame = pa_frame_size(&spec_);
    std::uint64_t gap = size;
    std::uint64_t common = size;
    std::uint64_t x = table_.nextCrossing(0);
    if (x == 0) return;
    for (std::size_t i = 0; i <= NotifyTable::kMaxPositions; ++i) {
      common = std::gcd(common, x % size);
      const std::uint64_t y = table_.nextCrossing(x);
      gap = std::min(gap, y - x);
      x = y;
    }
    const std::uint64_t minBytes = pa_usec_to_bytes(kCaptureFragmentMs * 1000ull, &spec_);
    const bool whole = exactFragments_ && common % frame == 0 && common >= minBytes;
    const std::uint64_t bytes = whole ? common : std::max(minBytes, gap / 2 / frame * frame);
    if (bytes == minBytes) return;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(bytes);
    if (pa_operation* op = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr)) pa_operation_unref(op);
  }

  std::atomic<std::uint64_t> captured_{0};
  bool started_ = false;
  bool everStarted_ = false;
  bool exactFragments_ = false;
};

}  // namespace

DsResult PulseDevice::createCaptureBuffer(const Format& format, std::uint32_t bytes, std::string_view sourceName,
                                          std::unique_ptr<CaptureBuffer>* out) {
  if (lost()) return lost_.load();
  if (bytes == 0 || format.blockAlign() <= 0) return DSERR_INVALIDPARAM;
  auto b = std::make_unique<PulseCaptureBuffer>(*this, bytes);
  if (DsResult r = b->create(format, std::string(sourceName))) return r;
  *out = std::move(b);
  return DS_OK;
}

}  // namespace orbi::sound::pulse_impl
