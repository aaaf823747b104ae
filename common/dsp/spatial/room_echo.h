// A rectangular room around the listener: first-order image-source
// reflections from the four walls (flat room) or the six surfaces, each
// delayed by its extra path with a cubic-Lagrange fractional delay,
// attenuated by its distance and the surfaces' absorption and panned by its
// direction, plus a short diffuse tail (a four-line feedback delay network).
// The dry sound passes unchanged. Delays and gains move linearly over each
// position step. Audio thread after construction: no allocation, no lock.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "common/dsp/spatial/kernels.h"
#include "common/dsp/spatial/place.h"

namespace orbi::spatial {

struct Room {
  double width = 8, depth = 7, height = 3;  // metres
  // The listener from the left wall, the back wall and the floor.
  double listenerRight = 4, listenerAhead = 3.5, listenerUp = 1.5;
  bool threeD = false;       // floor and ceiling reflect too
  double absorption = 0.35;  // of the reflected energy
  double decaySeconds = 0.6; // the tail's -60 dB time
};

// What one surface's reflection does for a source at `p`: its delay after
// the direct sound (samples), its gain against the direct sound, and where
// it comes from. Surfaces: 0 left, 1 right, 2 back, 3 front, 4 floor, 5 ceiling.
struct Reflection {
  double delay = 0, gain = 0;
  Place from;
};
Reflection reflectionOf(const Room& room, const Place& p, int surface, int rate);

class RoomEcho {
 public:
  RoomEcho(const Room& room, int rate);
  ~RoomEcho();
  RoomEcho(const RoomEcho&) = delete;
  RoomEcho& operator=(const RoomEcho&) = delete;

  void reset(const Place& p);
  void moveTo(const Place& p);
  // inR null for a mono source; out gets left and right (may be the inputs).
  void process(const float* inL, const float* inR, float* outL, float* outR, std::size_t n);

  static constexpr double kSoundSpeed = 343;  // m/s

 private:
  static constexpr std::size_t kRing = 16384;
  static constexpr std::size_t kBlock = 256;  // frames rendered in one pass
  static constexpr int kLines = 4;
  struct Tap {
    float delayFrom = 1, delayTo = 1;
    float leftFrom = 0, leftTo = 0, rightFrom = 0, rightTo = 0;
  };
  // The four lines side by side, one lane each: a frame of the tail is a
  // handful of vector operations.
  struct Tail {
    Vec4 ring[kRing] = {};
    std::size_t pos = 0;
    std::size_t length[kLines] = {};  // whole samples: no interpolation needed
    Vec4 gain{}, damped{};
  };
  void taps(const float* t, float* l, float* r, std::size_t n);
  void target(const Place& p);
  void settle(float t);
  void block(const float* inL, const float* inR, float* outL, float* outR, std::size_t n);

  Room room_;
  int rate_;
  int surfaces_;
  int stepFrames_;
  int t_ = 0;
  DelayRing<kRing> input_;
  std::array<Tap, 6> taps_{};
  std::unique_ptr<Tail> tail_;
};

}  // namespace orbi::spatial
