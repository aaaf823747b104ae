// The virtual-clock backend: nothing plays by itself. A test moves the play
// (capture) position with advance() / feed() and then calls dispatch();
// everything the position passed over is kept in heard(), so a test can
// check what a listener would have heard, byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sound/device.h"
#include "platform/sound/event_queue.h"
#include "platform/sound/notify_table.h"

namespace orbi::sound {

class VirtualDevice;

class VirtualPlaybackBuffer final : public PlaybackBuffer {
 public:
  VirtualPlaybackBuffer(VirtualDevice& dev, const Format& f, std::uint32_t bytes);
  ~VirtualPlaybackBuffer() override;

  std::uint32_t sizeBytes() const override { return static_cast<std::uint32_t>(ring_.size()); }
  DsResult setNotificationPositions(std::span<const NotifyPosition> positions) override;
  DsResult write(std::uint32_t offsetBytes, const void* data, std::uint32_t bytes) override;
  DsResult getCurrentPosition(std::uint32_t* playBytes, std::uint32_t* writeBytes) override;
  DsResult setCurrentPosition(std::uint32_t offsetBytes) override;
  DsResult playLooping() override;
  DsResult stop() override;
  DsResult setVolume(std::int32_t volume) override;
  DsResult setPan(std::int32_t pan) override;

  // Test side. Moves the play position by `bytes` if playing (recording the
  // bytes into heard()) and queues the notifications passed.
  void advance(std::uint32_t bytes);
  // How far the write cursor runs ahead of the play cursor.
  void setWriteLead(std::uint32_t bytes) { writeLead_ = bytes; }
  bool playing() const { return playing_; }
  std::int32_t volume() const { return volume_; }
  std::int32_t pan() const { return pan_; }
  std::uint32_t playPosition() const { return static_cast<std::uint32_t>(playAbs_ % ring_.size()); }
  const std::vector<unsigned char>& ring() const { return ring_; }
  const std::vector<unsigned char>& heard() const { return heard_; }
  std::uint64_t writeCount() const { return writes_; }
  const Format& format() const { return format_; }

 private:
  VirtualDevice& dev_;
  Format format_;
  std::vector<unsigned char> ring_;
  std::vector<unsigned char> heard_;
  NotifyTable table_;
  std::uint64_t playAbs_ = 0;
  std::uint32_t writeLead_ = 0;
  std::uint64_t writes_ = 0;
  bool playing_ = false;
  std::int32_t volume_ = 0;
  std::int32_t pan_ = 0;
};

class VirtualCaptureBuffer final : public CaptureBuffer {
 public:
  VirtualCaptureBuffer(VirtualDevice& dev, std::uint32_t bytes);
  ~VirtualCaptureBuffer() override;
  std::uint32_t sizeBytes() const override { return static_cast<std::uint32_t>(ring_.size()); }
  DsResult setNotificationPositions(std::span<const NotifyPosition> positions) override;
  DsResult startLooping() override;
  DsResult stop() override;
  DsResult getReadPosition(std::uint32_t* readBytes) override;
  DsResult copyOut(std::uint32_t offsetBytes, void* dest, std::uint32_t bytes) override;

  // Test side: captures `bytes` (if started) and queues the notifications.
  void feed(const void* data, std::uint32_t bytes);
  bool started() const { return started_; }

 private:
  VirtualDevice& dev_;
  std::vector<unsigned char> ring_;
  NotifyTable table_;
  std::uint64_t capAbs_ = 0;
  bool started_ = false;
};

class VirtualDevice final : public Device {
 public:
  VirtualDevice() = default;
  std::int32_t createEvent() override { return nextEvent_++; }
  void destroyEvent(std::int32_t) override {}
  void setEventSink(EventSink* sink) override { sink_ = sink; }
  int notifyFd() const override { return queue_.fd(); }
  void dispatch() override { queue_.dispatch(&sink_); }
  bool lost() const override { return lost_ != DS_OK; }
  DsResult createPlaybackBuffer(const Format& format, std::uint32_t bytes,
                                std::unique_ptr<PlaybackBuffer>* out) override;
  // Any source name is accepted; the last one is kept for the test.
  DsResult createCaptureBuffer(const Format& format, std::uint32_t bytes, std::string_view sourceName,
                               std::unique_ptr<CaptureBuffer>* out) override;
  std::string lastErrorDetail() const override { return "virtual device failure"; }

  // Test side.
  VirtualPlaybackBuffer* playback() const { return playback_; }
  VirtualCaptureBuffer* capture() const { return capture_; }
  const std::string& captureSource() const { return captureSource_; }
  // Every later call fails with `code`; the owner hears onDeviceLost.
  void loseDevice(DsResult code);
  // The next buffer creation fails with `code`.
  void failNextCreate(DsResult code) { failCreate_ = code; }
  // Every later write() fails with `code` (0 clears).
  void failWrites(DsResult code) { failWrites_ = code; }

 private:
  friend class VirtualPlaybackBuffer;
  friend class VirtualCaptureBuffer;
  EventQueue queue_;
  EventSink* sink_ = nullptr;
  std::int32_t nextEvent_ = 1;
  DsResult lost_ = DS_OK;
  DsResult failCreate_ = DS_OK;
  DsResult failWrites_ = DS_OK;
  VirtualPlaybackBuffer* playback_ = nullptr;
  VirtualCaptureBuffer* capture_ = nullptr;
  std::string captureSource_;
};

}  // namespace orbi::sound
