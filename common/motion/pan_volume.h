// What the trajectory steps and the manual positioning need of the playback
// engine: pan and volume of the playing stream. CPlayDat implements it.
#pragma once

#include <cstdint>

namespace orbi {

class PanVolume {
 public:
  virtual ~PanVolume() = default;
  // Hundredths of a decibel, -10000..0 (0 = full level). Out of range:
  // rejected, nothing changes; returns false.
  virtual bool DatVolume(std::int32_t volume) = 0;
  // -10000 (left) .. 10000 (right); the opposite channel is attenuated by
  // |pan| hundredths of a decibel. Out of range: rejected; returns false.
  virtual bool DatBalance(std::int32_t balance) = 0;
};

}  // namespace orbi
