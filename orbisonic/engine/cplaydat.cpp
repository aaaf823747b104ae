#include "orbisonic/engine/cplaydat.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/posix.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"

extern char** environ;

namespace orbi {
namespace {

using namespace orbi::sound;

constexpr std::int32_t kSegments = 16;
// A refill whose read keeps failing plays the zero block after this many tries.
constexpr int kReadAttempts = 3;

class Mplaydat final : public EventSink {
 public:
  ~Mplaydat() override {
    // The buffer must go before its device.
    streamBuffer.reset();
    device.reset();
  }

  void onSoundEvent(std::int32_t eventId) override {
    if (eventTarget) eventTarget->DXCallback(eventId);
  }

  void onDeviceLost(DsResult code) override {
    lostCode = code;
    LastErrorText = dsErrorText(code, device ? device->lastErrorDetail() : std::string());
    if (eventTarget) eventTarget->DXDeviceLost();
  }

  std::unique_ptr<Device> device;  // the "DirectSound device": kept until the next initialisation
  std::unique_ptr<PlaybackBuffer> streamBuffer;
  std::int32_t NotifyEventId = 0;
  EngineHost* eventTarget = nullptr;
  QSocketNotifier* notifier = nullptr;
  int OutputFileHandle = -1;
  std::int32_t NotifySize = 0;
  std::int32_t StreamBufferBytes = 0;
  std::int32_t NextWriteOffset = 0;
  std::int16_t blockAlign = 4;
  std::string LastErrorText;
  DsResult lostCode = DS_OK;
  std::vector<unsigned char> block;  // one segment, sized at set-up
  CPlayDat::Stats stats;
  std::vector<pid_t> workers;
  int outputWaitLimitMs = 10000;
};

Mplaydat& M() {
  static Mplaydat m;
  return m;
}

void reapWorkers() {
  auto& w = M().workers;
  std::erase_if(w, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

bool workerEnded(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) {
    std::erase(M().workers, pid);
    return true;
  }
  return false;
}

// Starts a program of the application folder with no arguments; its input
// is /dev/null (the program has no window to hide). -1 when it cannot start.
pid_t startWorker(std::string_view name, std::string* why) {
  const std::string path = proto::appPath(name);
  if (::access(path.c_str(), X_OK) != 0) {
    *why = "Cannot start " + path + ": " + std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::array<char*, 2> argv{const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    *why = "Cannot start " + path + ": " + std::strerror(rc);
    return -1;
  }
  M().workers.push_back(pid);
  return pid;
}

// The legacy form "<folder>\Fout.dat" names a file of the application folder.
std::string resolvePath(const std::string& p) {
  const auto bs = p.rfind('\\');
  if (bs == std::string::npos) return p;
  return proto::appPath(p.substr(bs + 1));
}

void writeIdleKeys() {
  auto& s = SharedSettings::instance();
  s.write(proto::kAppKelvane, proto::kSecPhonoplex, proto::kMode, proto::kOff);
  s.write(proto::kAppKelvane, proto::kSecPhonoplex, proto::kPlay, proto::kOff);
  s.write(proto::kAppKelvane, proto::kSecPhonoplex, proto::kCheackPause, proto::kFalse);
}

void closeOutputFile() {
  if (M().OutputFileHandle >= 0) ::close(M().OutputFileHandle);
  M().OutputFileHandle = -1;
}

// Registers (form) or forgets (nullptr) the notification target.
void SetEventTarget(EngineHost* form) {
  auto& m = M();
  if (m.notifier) {
    // May run inside the notifier's own signal: delete it later.
    m.notifier->setEnabled(false);
    m.notifier->deleteLater();
    m.notifier = nullptr;
  }
  if (!form) {
    if (m.device) {
      if (m.NotifyEventId) m.device->destroyEvent(m.NotifyEventId);
      m.device->setEventSink(nullptr);
    }
    m.NotifyEventId = 0;
    m.eventTarget = nullptr;
    return;
  }
  m.eventTarget = form;
  if (!m.device) return;
  m.NotifyEventId = m.device->createEvent();
  m.device->setEventSink(&m);
  if (QCoreApplication::instance() && m.device->notifyFd() >= 0) {
    m.notifier = new QSocketNotifier(m.device->notifyFd(), QSocketNotifier::Read);
    Device* dev = m.device.get();
    QObject::connect(m.notifier, &QSocketNotifier::activated, m.notifier, [dev] {
      if (M().device.get() == dev) dev->dispatch();
    });
  }
}

std::int16_t toInt16Checked(double v, bool* ok) {
  const std::int32_t r = roundToInt32(v);
  *ok = r >= -32768 && r <= 32767;
  return static_cast<std::int16_t>(r);
}

}  // namespace

CPlayDat::CPlayDat(EngineHost& host) : host_(host) {}

std::int32_t CPlayDat::DescribeDsError(std::int32_t code) {
  if (code == 0) return 0;
  M().LastErrorText = dsErrorText(code, M().device ? M().device->lastErrorDetail() : std::string());
  return code;
}

bool CPlayDat::failRunStart(const std::string& why, const std::vector<int>& started) {
  M().LastErrorText = why;
  writeIdleKeys();
  // A Recorder waits for Play without looking at Mode, and a stuck
  // Tempowarp never ends: end the workers of this failed start.
  for (pid_t pid : started) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::erase(M().workers, pid);
  }
  return false;
}

bool CPlayDat::FileName(const std::string& FileNameDat) {
  g_szVocalFile = FileNameDat;
  reapWorkers();
  std::string why;
  std::vector<int> started;
  const bool live = !host_.FileSourceRun();
  if (live) {
    const pid_t recorder = startWorker(proto::kProgRecorder, &why);
    if (recorder < 0) return failRunStart(why, started);
    started.push_back(recorder);
  }
  const pid_t tempowarp = startWorker(proto::kProgTempowarp, &why);
  if (tempowarp < 0) return failRunStart(why, started);
  started.push_back(tempowarp);
  if (live) std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const std::string out = resolvePath(g_szVocalFile);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(M().outputWaitLimitMs);
  for (;;) {
    if (fileExists(out)) return true;
    if (workerEnded(tempowarp)) {
      if (fileExists(out)) return true;
      started.pop_back();
      return failRunStart("Tempowarp ended without writing " + out + ".", started);
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return failRunStart("Tempowarp did not write " + out + " within " + std::to_string(M().outputWaitLimitMs) +
                              " ms.",
                          started);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::int32_t CPlayDat::InitDirectSound(EngineHost* DirectXForm, std::int16_t Channel, std::int32_t SamplesPerSec,
                                       std::int16_t BitsPerSample) {
  auto& m = M();
  m.streamBuffer.reset();
  if (engineInitialised_) return DescribeDsError(DSERR_ALREADYINITIALIZED);

  // A new connection for every run: a server restarted since the last run
  // is found again.
  SetEventTarget(nullptr);
  m.device.reset();
  m.lostCode = DS_OK;
  m.stats = {};
  std::unique_ptr<Device> dev;
  if (DsResult r = openDefaultDevice(&dev)) {
    m.LastErrorText = dsErrorText(r, std::string());
    return r;
  }
  m.device = std::move(dev);
  SetEventTarget(DirectXForm);
  engineInitialised_ = true;
  CreateStreamBuffer(Channel, SamplesPerSec, BitsPerSample);
  host_.engineView().showLogoPanel();
  return 0;
}

void CPlayDat::CreateStreamBuffer(std::int16_t Channel, std::int32_t SamplesPerSec, std::int16_t BitsPerSample) {
  auto& m = M();
  closeOutputFile();
  m.OutputFileHandle = ::open(resolvePath(g_szVocalFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (m.OutputFileHandle < 0) return;

  Format f;
  f.channels = Channel;
  f.samplesPerSec = SamplesPerSec;
  f.bitsPerSample = BitsPerSample;
  const std::int16_t blockAlign = f.blockAlign();
  if (blockAlign <= 0 || SamplesPerSec <= 0) {
    DescribeDsError(DSERR_BADFORMAT);
    return;
  }
  m.blockAlign = blockAlign;
  std::int32_t notifySize = roundToInt32(0.09 * f.avgBytesPerSec());
  notifySize -= notifySize % blockAlign;
  m.NotifySize = notifySize;
  SharedSettings::instance().writeInt(proto::kAppKelvane, proto::kSecPhonoplex, proto::kLVocalNotifySize, notifySize);
  m.StreamBufferBytes = kSegments * notifySize;

  std::unique_ptr<PlaybackBuffer> buf;
  if (DescribeDsError(m.device->createPlaybackBuffer(f, static_cast<std::uint32_t>(m.StreamBufferBytes), &buf)))
    return;
  std::array<NotifyPosition, kSegments> table{};
  for (std::int32_t k = 0; k < kSegments; ++k)
    table[static_cast<std::size_t>(k)] = {static_cast<std::uint32_t>((k + 1) * notifySize - 1), m.NotifyEventId};
  if (DescribeDsError(buf->setNotificationPositions(table))) return;
  const std::vector<unsigned char> zeros(static_cast<std::size_t>(m.StreamBufferBytes), 0);
  if (DescribeDsError(buf->write(0, zeros.data(), static_cast<std::uint32_t>(zeros.size())))) return;
  if (DescribeDsError(buf->setCurrentPosition(0))) return;
  m.NextWriteOffset = 2 * notifySize;
  m.block.assign(static_cast<std::size_t>(notifySize), 0);
  m.streamBuffer = std::move(buf);
}

bool CPlayDat::HandleNotifications(std::int32_t eventID) {
  if (eventID == 0 || eventID != M().NotifyEventId) return false;
  return RefillSegment();
}

bool CPlayDat::RefillSegment() {
  auto& m = M();
  if (!m.streamBuffer || m.NotifySize <= 0) return false;
  ++m.stats.refills;
  std::memset(m.block.data(), 0, m.block.size());

  // Read what the file holds, up to one segment. Whole frames only: a frame
  // caught half-written is left for the next refill, so the stream stays
  // frame-aligned.
  std::int64_t got = 0;
  if (m.OutputFileHandle >= 0) {
    for (int attempt = 0; attempt < kReadAttempts;) {
      const ssize_t n = ::read(m.OutputFileHandle, m.block.data(), m.block.size());
      if (n >= 0) {
        got = n;
        break;
      }
      if (errno != EINTR) ++attempt;
      if (attempt == kReadAttempts) {
        ++m.stats.failedReads;
        std::memset(m.block.data(), 0, m.block.size());
      }
    }
  }
  if (const auto partial = got % m.blockAlign; partial != 0) {
    ::lseek(m.OutputFileHandle, -partial, SEEK_CUR);
    std::memset(m.block.data() + (got - partial), 0, static_cast<std::size_t>(partial));
    got -= partial;
  }
  if (got < m.NotifySize) ++m.stats.shortReads;

  std::uint32_t play = 0, write = 0;
  if (DescribeDsError(m.streamBuffer->getCurrentPosition(&play, &write))) return false;
  const auto next = static_cast<std::uint32_t>(m.NextWriteOffset);
  // The device may already be fetching this region: move past it.
  if (play < next && next < write) {
    m.NextWriteOffset = static_cast<std::int32_t>(write);
    ++m.stats.corrections;
  }
  if (DescribeDsError(m.streamBuffer->write(static_cast<std::uint32_t>(m.NextWriteOffset), m.block.data(),
                                            static_cast<std::uint32_t>(m.NotifySize))))
    return false;
  m.NextWriteOffset = (m.NextWriteOffset + m.NotifySize) % m.StreamBufferBytes;

  if (!host_.CdSourceOn()) UpdateProgress();
  return true;
}

void CPlayDat::UpdateProgress() {
  auto& m = M();
  const std::int32_t fed = host_.TotalBytesFed() + m.NotifySize;
  host_.setTotalBytesFed(fed);
  std::int32_t frames = 0, rate = 0;
  if (!host_.PlayItemWav(&frames, &rate) || rate <= 0) {
    m.LastErrorText = "The play-list item's WAV header cannot be read.";
    return;
  }
  const double speed = host_.SoundSpeedFactor();
  const double totalSeconds = speed == 0.0 ? 0.0 : frames / (rate / speed);
  const std::int32_t T = roundToInt32(totalSeconds);
  if (T == 0) {
    m.LastErrorText = "The play-list item has no playing time.";
    return;
  }
  const std::int32_t P = roundToInt32(static_cast<double>(fed) / rate / 4.0);
  bool ok = false;
  const std::int16_t percent = toInt16Checked(static_cast<double>(P) / T * 100.0, &ok);
  if (!ok) {
    m.LastErrorText = "Overflow";
    return;
  }
  host_.engineView().setProgressLevel(percent);
  host_.engineView().setProgressToolTip(std::to_string(percent) + "%");
}

void CPlayDat::PlayDatFile() {
  if (M().streamBuffer) (void)M().streamBuffer->playLooping();
}

void CPlayDat::PauseDatFile() {
  if (M().streamBuffer) (void)M().streamBuffer->stop();
}

void CPlayDat::StopDatFile() {
  auto& m = M();
  if (m.streamBuffer) (void)m.streamBuffer->stop();
  closeOutputFile();
  SetEventTarget(nullptr);
  m.streamBuffer.reset();
  reapWorkers();
}

bool CPlayDat::DatVolume(std::int32_t Volume) {
  if (Volume < -10000 || Volume > 0) {
    DescribeDsError(DSERR_INVALIDPARAM);
    return false;
  }
  volume_ = Volume;
  if (M().streamBuffer) DescribeDsError(M().streamBuffer->setVolume(Volume));
  return true;
}

bool CPlayDat::DatBalance(std::int32_t Balance) {
  if (Balance < -10000 || Balance > 10000) {
    DescribeDsError(DSERR_INVALIDPARAM);
    return false;
  }
  pan_ = Balance;
  if (M().streamBuffer) DescribeDsError(M().streamBuffer->setPan(Balance));
  return true;
}

const std::string& CPlayDat::LastErrorText() { return M().LastErrorText; }
std::int32_t CPlayDat::NotifySize() { return M().NotifySize; }
std::int32_t CPlayDat::StreamBufferBytes() { return M().StreamBufferBytes; }
std::int32_t CPlayDat::NextWriteOffset() { return M().NextWriteOffset; }
std::int32_t CPlayDat::NotifyEventId() { return M().NotifyEventId; }
const CPlayDat::Stats& CPlayDat::RefillStats() { return M().stats; }
sound::Device* CPlayDat::CurrentDevice() { return M().device.get(); }
sound::PlaybackBuffer* CPlayDat::StreamBuffer() { return M().streamBuffer.get(); }
int CPlayDat::SoundEventFd() { return M().device ? M().device->notifyFd() : -1; }
void CPlayDat::PumpSoundEvents() {
  if (M().device) M().device->dispatch();
}
int CPlayDat::OutputWaitLimitMs() { return M().outputWaitLimitMs; }
void CPlayDat::SetOutputWaitLimitMs(int ms) { M().outputWaitLimitMs = ms; }

}  // namespace orbi
