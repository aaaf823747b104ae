// Recorder: captures the source the mixer routing chose (CaptureSource,
// read once at start; the default source when empty or gone) at 44100 Hz, 2 channels, 16 bits
// into FRecord.dat in whole units of 100 ms (17640 bytes), from the moment
// Play is "ON" until the first notification after Mode is no longer "ON".
// Window-free: notifications are delivered by a poll() loop on this thread.
//
// Exit codes: 0 after Mode ended the capture; 1 no device / set-up failed;
// 2 FRecord.dat could not be written (WorkerError says so, and the run
// ends); 3 the sound server went away.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/fdio.h"
#include "common/parent_watch.h"
#include "common/posix.h"
#include "common/program_info.h"
#include "common/store/keys.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "common/store/worker_error.h"
#include "platform/sound/device.h"

namespace {

using namespace orbi;
using namespace orbi::sound;

constexpr int g_nAnalyzeBlockSize = 100;  // ms of sound per notification
constexpr std::uint32_t kUnits = 16;
// A write that keeps failing (disk full) is given up after this many tries.
constexpr int kWriteAttempts = 5;

std::string readKey(StoreKey key) { return SharedSettings::instance().read(key, proto::kOff); }

class Recorder final : public EventSink {
 public:
  int run();

  void onSoundEvent(std::int32_t eventId) override {
    if (done_) return;
    if (parentGone() || readKey(keys::Mode) != proto::kOn) {
      sleepMs(100);
      finish(0);
      return;
    }
    if (eventId == dataEvent_) writeUnits();
  }

  void onDeviceLost(DsResult code) override {
    std::fprintf(stderr, "Recorder: %s Capture ends.\n", dsErrorText(code, device_->lastErrorDetail()).c_str());
    finish(3);
  }

 private:
  void finish(int code) {
    if (!done_) exitCode_ = code;
    done_ = true;
  }
  int setUpFailed(DsResult code) {
    std::fprintf(stderr, "Recorder: %s\n", dsErrorText(code, device_ ? device_->lastErrorDetail() : "").c_str());
    return 1;
  }
  void writeUnits();
  bool appendAll(const unsigned char* data, std::size_t bytes);
  // Waits up to ms for notifications and delivers them.
  void pump(int ms) {
    pollfd p{device_->notifyFd(), POLLIN, 0};
    ::poll(&p, 1, ms);
    device_->dispatch();
  }

  std::unique_ptr<Device> device_;
  std::unique_ptr<CaptureBuffer> capture_;
  std::int32_t dataEvent_ = 0;
  std::int32_t stopEvent_ = 0;
  int file_ = -1;
  std::uint32_t notifySize_ = 0;
  std::uint32_t bufferBytes_ = 0;
  std::uint32_t nextCaptureOffset_ = 0;
  std::vector<unsigned char> copy_;
  bool done_ = false;
  int exitCode_ = 0;
};

int Recorder::run() {
  const std::string g_szCaptureFile = proto::exchangePath(proto::kFileRecord);
  if (DsResult r = openDefaultDevice(&device_)) return setUpFailed(r);
  dataEvent_ = device_->createEvent();
  stopEvent_ = device_->createEvent();
  device_->setEventSink(this);

  // Written from its first byte, never truncated: the main program deletes
  // it before every live run.
  file_ = openRegular(g_szCaptureFile, O_WRONLY | O_CREAT, 0644);
  if (file_ < 0) {
    std::fprintf(stderr, "Recorder: cannot open %s: %s\n", g_szCaptureFile.c_str(), openError(errno).c_str());
    return 1;
  }

  Format f;  // 2 channels, 44100 Hz, 16 bits
  notifySize_ = static_cast<std::uint32_t>(g_nAnalyzeBlockSize * f.avgBytesPerSec() / 1000);
  notifySize_ -= notifySize_ % static_cast<std::uint32_t>(f.blockAlign());
  bufferBytes_ = kUnits * notifySize_;
  copy_.assign(bufferBytes_, 0);
  const std::string source = SharedSettings::instance().read(keys::CaptureSource, "");
  DsResult made = device_->createCaptureBuffer(f, bufferBytes_, source, &capture_);
  if (made == DSERR_NODRIVER && !source.empty()) {
    std::fprintf(stderr, "Recorder: %s; recording from the default source.\n", device_->lastErrorDetail().c_str());
    made = device_->createCaptureBuffer(f, bufferBytes_, "", &capture_);
  }
  if (made) return setUpFailed(made);
  std::array<NotifyPosition, kUnits + 1> table{};
  for (std::uint32_t k = 0; k < kUnits; ++k) table[k] = {(k + 1) * notifySize_ - 1, dataEvent_};
  table[kUnits] = {kOffsetStop, stopEvent_};
  if (DsResult r = capture_->setNotificationPositions(table)) return setUpFailed(r);

  while (readKey(keys::Play) != proto::kOn) {
    if (parentGone()) return 0;
    pump(10);
    if (done_) return exitCode_;
  }
  if (DsResult r = capture_->startLooping()) return setUpFailed(r);
  writeUnits();
  while (!done_) pump(200);

  if (capture_) (void)capture_->stop();
  capture_.reset();
  ::close(file_);
  return exitCode_;
}

void Recorder::writeUnits() {
  std::uint32_t readPos = 0;
  if (DsResult r = capture_->getReadPosition(&readPos)) {
    std::fprintf(stderr, "Recorder: %s\n", dsErrorText(r, device_->lastErrorDetail()).c_str());
    return;
  }
  std::int64_t bytes = static_cast<std::int64_t>(readPos) - nextCaptureOffset_;
  if (bytes < 0) bytes += bufferBytes_;
  bytes -= bytes % notifySize_;
  if (bytes == 0) return;
  const auto n = static_cast<std::uint32_t>(bytes);
  if (capture_->copyOut(nextCaptureOffset_, copy_.data(), n) != DS_OK) return;
  if (!appendAll(copy_.data(), n)) return;
  nextCaptureOffset_ = (nextCaptureOffset_ + n) % bufferBytes_;
}

bool Recorder::appendAll(const unsigned char* data, std::size_t bytes) {
  int failures = 0;
  while (bytes > 0) {
    const ssize_t n = ::write(file_, data, bytes);
    if (n > 0) {
      data += n;
      bytes -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int err = n < 0 ? errno : ENOSPC;
    if (++failures >= kWriteAttempts) {
      std::fprintf(stderr, "Recorder: cannot write FRecord.dat (%s); capture ends.\n", std::strerror(err));
      endRunWithWorkerError(SharedSettings::instance(), "Recorder",
                            std::string("Cannot write the capture file FRecord.dat: ") + std::strerror(err));
      finish(2);
      return false;
    }
    sleepMs(20);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (orbi::answerInfoFlag(argc, argv, "Recorder",
                           "the microphone capture worker Orbisonic starts for live runs (no options)"))
    return 0;
  orbi::endWithParent();
  // A file size limit is a write error to report, not a reason to dump core.
  std::signal(SIGXFSZ, SIG_IGN);
  Recorder recorder;
  return recorder.run();
}
