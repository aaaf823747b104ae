/*
 * A simulated CD drive for running without hardware. SimulatedCd holds the disc, the tray, the
 * presence flags and a counter under one mutex. Each SimulatedDrive made by drive() shares that
 * state, so tests can change the disc or pull the drive while a drive object reads. Audio tracks
 * play a generated sine tone; data tracks, out-of-range sectors and sectors marked unreadable read
 * as zeros. Unreadable sectors also cost a configured delay per sector.
 */
#include "platform/cd/simulated/simulated_drive.h"

#include <cmath>
#include <numbers>
#include <thread>

namespace orbi::cd {

std::int16_t simulatedToneSample(double frequencyHz, std::int64_t frame) {
  // Phase follows the absolute frame at 44100 Hz. Example: 441 Hz at frame 25 gives 2π·0.25 = π/2,
  // so the sample is 16383.
  const double phase = 2.0 * std::numbers::pi * frequencyHz * static_cast<double>(frame) / 44100.0;
  // The amplitude 16383 is about half of full scale, so rounding never leaves the int16 range.
  return static_cast<std::int16_t>(std::lround(16383.0 * std::sin(phase)));
}

class SimulatedDrive final : public CdDrive {
 public:
  explicit SimulatedDrive(std::shared_ptr<SimulatedCd> cd) : cd_(std::move(cd)) {}

  CdDriveState state() override {
    std::lock_guard lock(cd_->mutex_);
    return stateLocked();
  }

  bool readToc(CdToc* toc) override {
    std::lock_guard lock(cd_->mutex_);
    if (stateLocked() != CdDriveState::ready) return false;
    CdToc out;
    // Tracks lie end to end from sector 0, numbered from 1. Example: lengths 100 and 50 start at 0
    // and 100, with the lead-out at 150.
    std::int32_t at = 0;
    int number = 1;
    for (const SimulatedTrack& t : cd_->disc_.tracks) {
      out.tracks.push_back({number++, at, t.lengthSectors, t.audio});
      at += t.lengthSectors;
    }
    out.leadOutSector = at;
    *toc = std::move(out);
    return true;
  }

  bool openTray() override {
    std::lock_guard lock(cd_->mutex_);
    // The tray moves whether or not a disc is present; only a pulled drive refuses.
    if (cd_->gone_) return false;
    cd_->trayOpen_ = true;
    return true;
  }

  bool closeTray() override {
    std::lock_guard lock(cd_->mutex_);
    if (cd_->gone_) return false;
    cd_->trayOpen_ = false;
    return true;
  }

  CdReadResult readAudio(std::int32_t sector, int count, std::uint8_t* out) override {
    std::chrono::milliseconds cost{0};
    {
      std::lock_guard lock(cd_->mutex_);
      switch (stateLocked()) {
        case CdDriveState::ready: break;
        case CdDriveState::gone: return CdReadResult::gone;
        default: return CdReadResult::noDisc;
      }
      for (int i = 0; i < count; ++i) {
        std::uint8_t* dest = out + static_cast<std::size_t>(i) * kSectorBytes;
        // Each unreadable sector reads as zeros and adds retryCost. The read still reports ok, as
        // a drive that gave up and returned silence would.
        if (unreadable(sector + i)) {
          ++cd_->unreadableReads_;
          cost += cd_->disc_.retryCost;
          std::fill(dest, dest + kSectorBytes, std::uint8_t{0});
          continue;
        }
        fill(sector + i, dest);
      }
    }
    // The delay is taken after the lock is released, so other calls on the shared state are not
    // held up.
    if (cost.count() > 0) std::this_thread::sleep_for(cost);
    return CdReadResult::ok;
  }

 private:
  CdDriveState stateLocked() const {
    // Order sets precedence: a pulled drive reports gone even with the tray open, and an open tray
    // hides whether a disc is in.
    if (cd_->gone_) return CdDriveState::gone;
    if (cd_->trayOpen_) return CdDriveState::trayOpen;
    return cd_->hasDisc_ ? CdDriveState::ready : CdDriveState::noDisc;
  }

  bool unreadable(std::int32_t sector) const {
    for (const auto& [first, last] : cd_->disc_.unreadable)
      if (sector >= first && sector < last) return true;
    return false;
  }

  void fill(std::int32_t sector, std::uint8_t* dest) const {
    std::int32_t start = 0;
    for (const SimulatedTrack& t : cd_->disc_.tracks) {
      if (sector < start + t.lengthSectors) {
        // The tone restarts at phase zero at each track's first sector, since the frame is counted
        // from the track's start.
        const std::int64_t first = static_cast<std::int64_t>(sector - start) * kFramesPerSector;
        for (std::size_t f = 0; f < kFramesPerSector; ++f) {
          const std::int16_t v = t.audio ? simulatedToneSample(t.frequencyHz, first + static_cast<std::int64_t>(f)) : 0;
          const auto u = static_cast<std::uint16_t>(v);
          for (int ch = 0; ch < 2; ++ch) {
            // Writes little-endian 16-bit samples, with the same value on left and right.
            dest[4 * f + 2 * ch] = static_cast<std::uint8_t>(u & 0xff);
            dest[4 * f + 2 * ch + 1] = static_cast<std::uint8_t>(u >> 8);
          }
        }
        return;
      }
      start += t.lengthSectors;
    }
    // Sectors past the last track read as silence.
    std::fill(dest, dest + kSectorBytes, std::uint8_t{0});
  }

  std::shared_ptr<SimulatedCd> cd_;
};

SimulatedCd::SimulatedCd(SimulatedDisc disc) : disc_(std::move(disc)) {}

std::unique_ptr<CdDrive> SimulatedCd::drive() {
  // shared_from_this requires this SimulatedCd to be owned by a shared_ptr. Every drive made here
  // shares its state.
  return std::make_unique<SimulatedDrive>(shared_from_this());
}

void SimulatedCd::removeDisc() {
  std::lock_guard lock(mutex_);
  // Keeps disc_ and only marks it absent.
  hasDisc_ = false;
}

void SimulatedCd::insertDisc(SimulatedDisc disc) {
  std::lock_guard lock(mutex_);
  disc_ = std::move(disc);
  hasDisc_ = true;
}

void SimulatedCd::pullDrive() {
  std::lock_guard lock(mutex_);
  gone_ = true;
}

int SimulatedCd::unreadableReads() const {
  std::lock_guard lock(mutex_);
  // Counts unreadable sectors read, not calls.
  return unreadableReads_;
}

}  // namespace orbi::cd
