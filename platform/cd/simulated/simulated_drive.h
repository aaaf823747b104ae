// A drive that needs no hardware: a disc described in the test (tracks of
// tones, unreadable sectors) and switches for the faults a disc image cannot
// show — the disc taken out, the drive pulled from the machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/cd/cd_drive.h"

namespace orbi::cd {

struct SimulatedTrack {
  int lengthSectors = 0;
  double frequencyHz = 440.0;  // a sine on both channels at half scale
  bool audio = true;
};

struct SimulatedDisc {
  std::vector<SimulatedTrack> tracks;
  // Sectors [first, last) that never read: given as silence.
  std::vector<std::pair<std::int32_t, std::int32_t>> unreadable;
  // What the retries of one unreadable sector cost the reader.
  std::chrono::milliseconds retryCost{0};
};

// The sample of a track's tone at `frame` frames from the track's start.
std::int16_t simulatedToneSample(double frequencyHz, std::int64_t frame);

// Shared by the test and the drive handles it gives out (make it with
// std::make_shared); any thread.
class SimulatedCd : public std::enable_shared_from_this<SimulatedCd> {
 public:
  explicit SimulatedCd(SimulatedDisc disc);
  // A drive handle for a CdDevice to own; the switches below act on it.
  std::unique_ptr<CdDrive> drive();
  void removeDisc();
  void insertDisc(SimulatedDisc disc);
  void pullDrive();
  // Unreadable sectors asked for so far.
  int unreadableReads() const;

 private:
  friend class SimulatedDrive;
  mutable std::mutex mutex_;
  SimulatedDisc disc_;
  bool hasDisc_ = true;
  bool trayOpen_ = false;
  bool gone_ = false;
  int unreadableReads_ = 0;
};

}  // namespace orbi::cd
