/*
 * Implements the test backend's buffers over plain byte rings with 64-bit absolute positions. The
 * test drives advance() and feed(), which move the position, record or fill bytes, and push each
 * notification the position crossed into the device's event queue; dispatch() later delivers them.
 * Every buffer method first returns the device's lost code once loseDevice() has set it. Each
 * buffer registers itself on the device when built and, when destroyed, clears the pointer only if
 * it is still the registered one, so a newer buffer of the same kind replaces the older as the
 * test's target.
 */
#include "platform/sound/virtual/virtual_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/sound/ring_copy.h"

namespace orbi::sound {

VirtualPlaybackBuffer::VirtualPlaybackBuffer(VirtualDevice& dev, const Format& f, std::uint32_t bytes)
    : dev_(dev), format_(f), ring_(bytes, 0) {
  dev_.playback_ = this;
}

VirtualPlaybackBuffer::~VirtualPlaybackBuffer() {
  if (dev_.playback_ == this) dev_.playback_ = nullptr;
}

DsResult VirtualPlaybackBuffer::setNotificationPositions(std::span<const NotifyPosition> positions) {
  if (dev_.lost_) return dev_.lost_;
  // Positions cannot change while playing; table_.set checks them against the ring size.
  if (playing_) return DSERR_INVALIDCALL;
  return table_.set(positions, sizeBytes());
}

DsResult VirtualPlaybackBuffer::write(std::uint32_t offsetBytes, const void* data, std::uint32_t bytes) {
  if (dev_.lost_) return dev_.lost_;
  if (dev_.failWrites_) return dev_.failWrites_;
  // A write may wrap to the start: 8 bytes at offset 12 of a 16-byte ring land at 12..15 and then
  // 0..3.
  if (offsetBytes >= sizeBytes() || bytes > sizeBytes()) return DSERR_INVALIDPARAM;
  ringWrite(ring_, offsetBytes, data, bytes);
  // Counts only writes that passed every check.
  ++writes_;
  return DS_OK;
}

DsResult VirtualPlaybackBuffer::getCurrentPosition(std::uint32_t* playBytes, std::uint32_t* writeBytes) {
  if (dev_.lost_) return dev_.lost_;
  const auto size = ring_.size();
  if (playBytes) *playBytes = static_cast<std::uint32_t>(playAbs_ % size);
  // The write cursor leads only while playing; stopped, both cursors are equal. Ring 100, playAbs_
  // 95, lead 10: play 95, write 5.
  if (writeBytes) *writeBytes = static_cast<std::uint32_t>((playAbs_ + (playing_ ? writeLead_ : 0)) % size);
  return DS_OK;
}

DsResult VirtualPlaybackBuffer::setCurrentPosition(std::uint32_t offsetBytes) {
  if (dev_.lost_) return dev_.lost_;
  if (offsetBytes >= sizeBytes()) return DSERR_INVALIDPARAM;
  // Replaces the absolute position, dropping the laps already played, and queues no notifications
  // for the jump.
  playAbs_ = offsetBytes;
  return DS_OK;
}

DsResult VirtualPlaybackBuffer::playLooping() {
  if (dev_.lost_) return dev_.lost_;
  playing_ = true;
  return DS_OK;
}

DsResult VirtualPlaybackBuffer::stop() {
  if (dev_.lost_) return dev_.lost_;
  // Only a buffer that was playing queues its stop notifications; stopping a stopped buffer queues
  // none.
  if (playing_) table_.stopEvents([&](std::int32_t id) { dev_.queue_.pushEvent(id); });
  playing_ = false;
  return DS_OK;
}

DsResult VirtualPlaybackBuffer::setVolume(std::int32_t volume) {
  if (dev_.lost_) return dev_.lost_;
  // Values are only stored for the test to read back; nothing is applied to the bytes heard.
  if (volume < -10000 || volume > 0) return DSERR_INVALIDPARAM;
  volume_ = volume;
  return DS_OK;
}

DsResult VirtualPlaybackBuffer::setPan(std::int32_t pan) {
  if (dev_.lost_) return dev_.lost_;
  if (pan < -10000 || pan > 10000) return DSERR_INVALIDPARAM;
  pan_ = pan;
  return DS_OK;
}

void VirtualPlaybackBuffer::advance(std::uint32_t bytes) {
  if (!playing_ || dev_.lost_) return;
  const auto size = ring_.size();
  // Bytes are read modulo the ring size, so one call may span the end or several laps: size 16,
  // playAbs_ 14, bytes 4 records ring[14], ring[15], ring[0], ring[1].
  for (std::uint32_t i = 0; i < bytes; ++i) heard_.push_back(ring_[(playAbs_ + i) % size]);
  const std::uint64_t from = playAbs_;
  playAbs_ += bytes;
  // The table gets the absolute positions before and after, so crossings across the ring's end are
  // seen.
  table_.crossings(from, playAbs_, [&](std::int32_t id) { dev_.queue_.pushEvent(id); });
}

VirtualCaptureBuffer::VirtualCaptureBuffer(VirtualDevice& dev, std::uint32_t bytes) : dev_(dev), ring_(bytes, 0) {
  dev_.capture_ = this;
}

VirtualCaptureBuffer::~VirtualCaptureBuffer() {
  if (dev_.capture_ == this) dev_.capture_ = nullptr;
}

DsResult VirtualCaptureBuffer::setNotificationPositions(std::span<const NotifyPosition> positions) {
  if (dev_.lost_) return dev_.lost_;
  if (started_) return DSERR_INVALIDCALL;
  return table_.set(positions, sizeBytes());
}

DsResult VirtualCaptureBuffer::startLooping() {
  if (dev_.lost_) return dev_.lost_;
  started_ = true;
  return DS_OK;
}

DsResult VirtualCaptureBuffer::stop() {
  if (dev_.lost_) return dev_.lost_;
  if (started_) table_.stopEvents([&](std::int32_t id) { dev_.queue_.pushEvent(id); });
  started_ = false;
  return DS_OK;
}

DsResult VirtualCaptureBuffer::getReadPosition(std::uint32_t* readBytes) {
  if (dev_.lost_) return dev_.lost_;
  *readBytes = static_cast<std::uint32_t>(capAbs_ % ring_.size());
  return DS_OK;
}

DsResult VirtualCaptureBuffer::copyOut(std::uint32_t offsetBytes, void* dest, std::uint32_t bytes) {
  if (dev_.lost_) return dev_.lost_;
  // Same bounds as write(): the offset must lie inside the ring and the length must not exceed it.
  if (offsetBytes >= sizeBytes() || bytes > sizeBytes()) return DSERR_INVALIDPARAM;
  ringRead(ring_, offsetBytes, dest, bytes);
  return DS_OK;
}

void VirtualCaptureBuffer::feed(const void* data, std::uint32_t bytes) {
  if (!started_ || dev_.lost_) return;
  const auto* src = static_cast<const unsigned char*>(data);
  const auto size = ring_.size();
  // Fed bytes go in modulo the ring size; if more than the ring is fed at once, later bytes
  // overwrite earlier ones.
  for (std::uint32_t i = 0; i < bytes; ++i) ring_[(capAbs_ + i) % size] = src[i];
  const std::uint64_t from = capAbs_;
  capAbs_ += bytes;
  table_.crossings(from, capAbs_, [&](std::int32_t id) { dev_.queue_.pushEvent(id); });
}

DsResult VirtualDevice::createPlaybackBuffer(const Format& format, std::uint32_t bytes,
                                             std::unique_ptr<PlaybackBuffer>* out) {
  if (lost_) return lost_;
  // The injected failure is consumed by this call even before the format is checked, so only the
  // next creation fails.
  if (auto f = std::exchange(failCreate_, DS_OK)) return f;
  // The size must be a nonzero whole number of blocks: with a 4-byte block, 17640 passes and 17641
  // is rejected.
  if (bytes == 0 || format.blockAlign() == 0 || bytes % static_cast<std::uint32_t>(format.blockAlign()))
    return DSERR_INVALIDPARAM;
  *out = std::make_unique<VirtualPlaybackBuffer>(*this, format, bytes);
  return DS_OK;
}

DsResult VirtualDevice::createCaptureBuffer(const Format& format, std::uint32_t bytes, std::string_view sourceName,
                                            std::unique_ptr<CaptureBuffer>* out) {
  if (lost_) return lost_;
  // The name is recorded before any failure check, so a failing creation still shows the test
  // which source was asked for.
  captureSource_ = sourceName;
  if (auto f = std::exchange(failCreate_, DS_OK)) return f;
  if (bytes == 0 || format.blockAlign() == 0) return DSERR_INVALIDPARAM;
  *out = std::make_unique<VirtualCaptureBuffer>(*this, bytes);
  return DS_OK;
}

void VirtualDevice::loseDevice(DsResult code) {
  // The first loss wins; later calls keep its code and queue nothing more.
  if (lost_) return;
  lost_ = code;
  queue_.pushLost(code);
}

}  // namespace orbi::sound
