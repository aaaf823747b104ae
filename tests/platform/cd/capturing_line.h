// A CD line that keeps what the reader writes, for the CD device tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cd/cd_line.h"

namespace orbi::cd::test {

// Every field of the shared Log is read and changed only under its mutex, both in the line's
// methods and in the helper functions below.
class CapturingLine final : public CdLine {
 public:
  // The Log is held through a shared_ptr by both the line and the test, so the test can still read
  // it after the object owning the line is gone.
  struct Log {
    std::mutex mutex;
    std::vector<std::int16_t> samples;  // interleaved stereo, since the last flush
    // Unlike samples, this count is not reset by flush().
    std::size_t framesTotal = 0;        // every frame ever written
    int flushes = 0;
    int opens = 0;
    int closes = 0;
    // Set by a test before open() to make open() fail.
    bool refuseOpen = false;
  };

  explicit CapturingLine(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  bool open(std::string* why) override {
    std::lock_guard lock(log_->mutex);
    ++log_->opens;
    // The reason is written only when the caller passed somewhere to put it.
    if (log_->refuseOpen && why) *why = "refused by the test";
    return !log_->refuseOpen;
  }
  void close() override {
    std::lock_guard lock(log_->mutex);
    ++log_->closes;
  }
  void write(const std::int16_t* stereo, std::size_t frames) override {
    std::lock_guard lock(log_->mutex);
    // Each frame is two interleaved values, so 588 frames append 1176 int16 values.
    log_->samples.insert(log_->samples.end(), stereo, stereo + 2 * frames);
    log_->framesTotal += frames;
  }
  void flush() override {
    std::lock_guard lock(log_->mutex);
    log_->samples.clear();
    ++log_->flushes;
  }

 private:
  std::shared_ptr<Log> log_;
};

// Counts only frames kept since the last flush, not framesTotal.
inline std::size_t frames(CapturingLine::Log& log) {
  std::lock_guard lock(log.mutex);
  return log.samples.size() / 2;
}
// Returns a copy made under the lock, so the caller can inspect it without holding the mutex.
inline std::vector<std::int16_t> samples(CapturingLine::Log& log) {
  std::lock_guard lock(log.mutex);
  return log.samples;
}
inline int flushes(CapturingLine::Log& log) {
  std::lock_guard lock(log.mutex);
  return log.flushes;
}

}  // namespace orbi::cd::test
