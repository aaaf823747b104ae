/*
 * Streams a data file through a looping playback buffer split into 16 equal segments. FileName
 * starts Tempowarp asynchronously. InitDirectSound opens a fresh device, hooks its notifications
 * and builds the buffer, prefilled with silence. Each end-of-segment notification runs
 * RefillSegment, which reads one segment, writes it ahead of the play cursor, tracks the played
 * position and updates progress. Volume and balance check their ranges and combine with the master
 * gain. Device results pass through DescribeDsError, which records readable text in lastErrorText_
 * for any nonzero code.
 */
#include "orbisonic/engine/cplaydat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>

#include "common/fdio.h"
#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/engine/effect_stage.h"
#include "orbisonic/engine/progress_figure.h"

namespace orbi {
namespace {

using namespace orbi::sound;

constexpr std::int32_t kSegments = 16;

// The legacy form "<folder>\Fout.dat" names a file of the application folder.
std::string resolvePath(const std::string& p) {
  // Only the part after the last backslash is kept: "a\b\Fout.dat" becomes
  // exchangePath("Fout.dat"), and a path with no backslash is returned unchanged.
  const auto bs = p.rfind('\\');
  if (bs == std::string::npos) return p;
  return proto::exchangePath(p.substr(bs + 1));
}

}  // namespace

CPlayDat::CPlayDat(EngineView& view, const EngineRun& run)
    : view_(view), run_(run), totalBytesFed_(run.bytesFedAtStart) {}

CPlayDat::~CPlayDat() {
  // A launch still in progress has its busy indicator hidden before it is cancelled.
  if (launcher_.starting()) view_.showBusy(false);
  launcher_.cancel();
  reader_.close();
  SetEventTarget(false);
  streamBuffer_.reset();  // before its device
  device_.reset();
}

std::int32_t CPlayDat::DescribeDsError(std::int32_t code) {
  // The code is returned unchanged, so callers can test the call directly in an if; text is
  // recorded only for failures.
  if (code == 0) return 0;
  lastErrorText_ = dsErrorText(code, device_ ? device_->lastErrorDetail() : std::string());
  return code;
}

void CPlayDat::FileName(const std::string& FileNameDat, std::function<void(bool started)> done) {
  vocalFile_ = FileNameDat;
  // Before Tempowarp starts: a position left by an earlier run would end this one.
  if (run_.source == SourceKind::File) positionKey_.start();
  view_.showBusy(true);
  launcher_.start(run_.source == SourceKind::Live, resolvePath(vocalFile_), outputWaitLimitMs_,
                  [this, done = std::move(done)](bool ok, const std::string& why) {
                    // On failure the launcher's reason replaces the error text; busy is hidden
                    // either way before done runs.
                    if (!ok) lastErrorText_ = why;
                    view_.showBusy(false);
                    if (done) done(ok);
                  });
}

// Takes (on) or drops (off) the device's notifications.
void CPlayDat::SetEventTarget(bool on) {
  if (on)
    events_.take(device_.get(), *this, [this] { PumpSoundEvents(); });
  else
    events_.drop(device_.get());
}

void CPlayDat::onSoundEvent(std::int32_t eventId) { HandleNotifications(eventId); }

void CPlayDat::onDeviceLost(DsResult code) {
  lastErrorText_ = dsErrorText(code, device_ ? device_->lastErrorDetail() : std::string());
  view_.soundDeviceLost(lastErrorText_);
}

std::int32_t CPlayDat::InitDirectSound(std::int16_t Channel, std::int32_t SamplesPerSec, std::int16_t BitsPerSample) {
  streamBuffer_.reset();
  if (engineInitialised_) return DescribeDsError(DSERR_ALREADYINITIALIZED);

  // A new connection for every run: a server restarted since the last run
  // is found again.
  SetEventTarget(false);
  device_.reset();
  stats_ = {};
  std::unique_ptr<Device> dev;
  if (DsResult r = openDefaultDevice(&dev)) {
    lastErrorText_ = dsErrorText(r, std::string());
    return r;
  }
  device_ = std::move(dev);
  // The master gain is set before the buffer exists, so CreateStreamBuffer applies it to the new
  // buffer.
  setMasterGain(SharedSettings::instance().readReal(keys::MasterVolume, 1.0));
  SetEventTarget(true);
  engineInitialised_ = true;
  CreateStreamBuffer(Channel, SamplesPerSec, BitsPerSample);
  // Nothing to play from: the run must not go on as if it sounded.
  if (!reader_.isOpen()) return DSERR_GENERIC;
  view_.showLogoPanel();
  return 0;
}

void CPlayDat::CreateStreamBuffer(std::int16_t Channel, std::int32_t SamplesPerSec, std::int16_t BitsPerSample) {
  const std::string path = resolvePath(vocalFile_);
  if (!reader_.open(path)) {
    lastErrorText_ = "Cannot read " + path + ": " + openError(errno);
    return;
  }

  Format f;
  f.channels = Channel;
  f.samplesPerSec = SamplesPerSec;
  f.bitsPerSample = BitsPerSample;
  // The segment size follows from the format: 0.09 s of bytes rounded down to whole blocks. If
  // avgBytesPerSec is 176400 and blockAlign is 4, notifySize is 15876 and the buffer holds 16 *
  // 15876 = 254016 bytes.
  const std::int16_t blockAlign = f.blockAlign();
  if (blockAlign <= 0 || SamplesPerSec <= 0) {
    DescribeDsError(DSERR_BADFORMAT);
    return;
  }
  blockAlign_ = blockAlign;
  std::int32_t notifySize = roundToInt32(0.09 * f.avgBytesPerSec());
  notifySize -= notifySize % blockAlign;
  notifySize_ = notifySize;
  SharedSettings::instance().writeInt(keys::LVocalNotifySize, notifySize);
  streamBufferBytes_ = kSegments * notifySize;

  std::unique_ptr<PlaybackBuffer> buf;
  if (DescribeDsError(device_->createPlaybackBuffer(f, static_cast<std::uint32_t>(streamBufferBytes_), &buf))) return;
  std::array<NotifyPosition, kSegments> table{};
  for (std::int32_t k = 0; k < kSegments; ++k)
    table[static_cast<std::size_t>(k)] = {static_cast<std::uint32_t>((k + 1) * notifySize - 1), events_.eventId()};
  if (DescribeDsError(buf->setNotificationPositions(table))) return;
  // The silence plays while the first segments are filled.
  const std::vector<unsigned char> zeros(static_cast<std::size_t>(streamBufferBytes_), 0);
  if (DescribeDsError(buf->write(0, zeros.data(), static_cast<std::uint32_t>(zeros.size())))) return;
  if (DescribeDsError(buf->setCurrentPosition(0))) return;
  // Writing starts two segments ahead of the play cursor at 0; with the figures above, writeFrame_
  // is 7938.
  nextWriteOffset_ = 2 * notifySize;
  writeFrame_ = 2 * notifySize / blockAlign;
  position_.reset(streamBufferBytes_, notifySize);
  block_.assign(static_cast<std::size_t>(notifySize), 0);
  // The effect is built only for 16-bit stereo.
  if (Channel == 2 && BitsPerSample == 16)
    effect_ = std::make_unique<PlayerEffect>(SamplesPerSec, notifySize / blockAlign, sofaFileSetting());
  streamBuffer_ = std::move(buf);
  if (masterGain_ < 1.0) DescribeDsError(streamBuffer_->setVolume(heardVolume(volume_)));
}

bool CPlayDat::HandleNotifications(std::int32_t eventID) {
  // Id 0 and other targets' ids are ignored.
  if (eventID == 0 || eventID != events_.eventId()) return false;
  return RefillSegment();
}

bool CPlayDat::RefillSegment() {
  if (!streamBuffer_ || notifySize_ <= 0) return false;
  ++stats_.refills;
  const std::int64_t got = reader_.readSegment(block_, blockAlign_, totalBytesFed_, stats_.failedReads);
  // A short read is only counted; the whole segment is written anyway.
  if (got < notifySize_) ++stats_.shortReads;

  std::uint32_t play = 0, write = 0;
  if (DescribeDsError(streamBuffer_->getCurrentPosition(&play, &write))) return false;
  const auto next = static_cast<std::uint32_t>(nextWriteOffset_);
  // The device may already be fetching this region: move past it.
  if (play < next && next < write) {
    writeFrame_ += (static_cast<std::int32_t>(write) - nextWriteOffset_) / blockAlign_;
    nextWriteOffset_ = static_cast<std::int32_t>(write);
    ++stats_.corrections;
  }
  if (effect_) applyEffect();
  if (DescribeDsError(streamBuffer_->write(static_cast<std::uint32_t>(nextWriteOffset_), block_.data(),
                                           static_cast<std::uint32_t>(notifySize_))))
    return false;
  position_.wrote(static_cast<std::uint32_t>(nextWriteOffset_), static_cast<std::int32_t>(got),
                  reader_.offset());
  // The offset wraps at the buffer end: the last segment's start plus notifySize gives 0.
  nextWriteOffset_ = (nextWriteOffset_ + notifySize_) % streamBufferBytes_;
  writeFrame_ += notifySize_ / blockAlign_;
  ++stats_.written;
  played_ = position_.played(play, static_cast<std::uint32_t>(nextWriteOffset_));
  if (run_.source == SourceKind::File) positionKey_.publish(played_);

  // CD runs get no progress update from here, and their fed byte count does not grow.
  if (run_.source != SourceKind::Cd) UpdateProgress();
  return true;
}

void CPlayDat::UpdateProgress() {
  // Bytes are counted even when the owner shows progress.
  totalBytesFed_ += notifySize_;
  if (progressByOwner_) return;
  const ProgressFigure figure = progressFigure(run_, totalBytesFed_);
  // When the figure has a fault, the fault text is kept and the meter is left as it was.
  if (figure.fault) {
    lastErrorText_ = figure.fault;
    return;
  }
  view_.setProgressLevel(figure.percent);
  view_.setProgressToolTip(std::to_string(figure.percent) + "%");
}

void CPlayDat::PlayDatFile() {
  if (streamBuffer_) (void)streamBuffer_->playLooping();
}

void CPlayDat::PauseDatFile() {
  if (streamBuffer_) (void)streamBuffer_->stop();
}

void CPlayDat::StopDatFile() {
  if (launcher_.starting()) {
    launcher_.cancel();
    view_.showBusy(false);
  }
  if (streamBuffer_) (void)streamBuffer_->stop();
  reader_.close();
  SetEventTarget(false);
  streamBuffer_.reset();
  launcher_.reapEnded();
}

bool CPlayDat::DatVolume(std::int32_t Volume) {
  // Volume is in hundredths of a decibel, from -10000 to 0.
  if (Volume < -10000 || Volume > 0) {
    DescribeDsError(DSERR_INVALIDPARAM);
    return false;
  }
  volume_ = Volume;
  if (streamBuffer_) DescribeDsError(streamBuffer_->setVolume(heardVolume(Volume)));
  return true;
}

void CPlayDat::setMasterGain(double gain) {
  // NaN and infinite gains count as 1; others are clamped to 0..1.
  const double g = std::isfinite(gain) ? std::clamp(gain, 0.0, 1.0) : 1.0;
  if (g == masterGain_) return;
  masterGain_ = g;
  if (streamBuffer_) DescribeDsError(streamBuffer_->setVolume(heardVolume(volume_)));
}

std::int32_t CPlayDat::heardVolume(std::int32_t volume) const {
  if (masterGain_ >= 1.0) return volume;
  // Hundredths of a decibel: 20 log10(gain) dB; the device's floor is silence.
  const double db100 = masterGain_ > 0.0 ? 2000.0 * std::log10(masterGain_) : -10000.0;
  // For gain 0.5, db100 is 2000 * log10(0.5) = -602, so volume -1000 is heard at -1602; gain 0
  // gives the floor of -10000.
  return std::max<std::int32_t>(-10000, volume + roundToInt32(std::max(db100, -10000.0)));
}

bool CPlayDat::DatBalance(std::int32_t Balance) {
  if (Balance < -10000 || Balance > 10000) {
    DescribeDsError(DSERR_INVALIDPARAM);
    return false;
  }
  // The balance is stored even without a buffer.
  pan_ = Balance;
  // The 3D effect renders the direction itself: the stream stays centred.
  const bool centred = effect_ && effect_->playing() == spatial::Effect::ThreeD;
  if (streamBuffer_) DescribeDsError(streamBuffer_->setPan(centred ? 0 : Balance));
  return true;
}

// Without a device there is no descriptor, and -1 is returned.
int CPlayDat::SoundEventFd() const { return device_ ? device_->notifyFd() : -1; }

void CPlayDat::PumpSoundEvents() {
  if (device_) device_->dispatch();
}

}  // namespace orbi
