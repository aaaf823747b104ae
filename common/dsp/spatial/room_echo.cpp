#include "common/dsp/spatial/room_echo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbi::spatial {

Reflection reflectionOf(const Room& room, const Place& p, int surface, int rate) {
  // The source in room coordinates, mirrored in the surface.
  double s[3] = {room.listenerRight + p.right, room.listenerAhead + p.ahead, room.listenerUp + p.up};
  const double size[3] = {room.width, room.depth, room.height};
  const int axis = surface / 2;
  s[axis] = surface % 2 == 0 ? -s[axis] : 2 * size[axis] - s[axis];
  Reflection r;
  r.from = {s[0] - room.listenerRight, s[1] - room.listenerAhead, s[2] - room.listenerUp};
  const double direct = p.distance(), image = std::max(r.from.distance(), 1e-3);
  r.delay = std::max(0.0, image - direct) / RoomEcho::kSoundSpeed * rate;
  r.gain = std::sqrt(1 - room.absorption) * std::max(direct, 1.0) / std::max(image, 1.0);
  return r;
}

RoomEcho::RoomEcho(const Room& room, int rate)
    : room_(room), rate_(rate), surfaces_(room.threeD ? 6 : 4), stepFrames_(stepFramesFor(rate)),
      tail_(std::make_unique<Tail>()) {
  // Lengths with no common factor, 30..44 ms.
  constexpr double kMs[kLines] = {29.7, 37.1, 41.1, 43.7};
  for (int i = 0; i < kLines; ++i) {
    tail_->length[i] = std::min(static_cast<std::size_t>(std::lround(kMs[i] * rate / 1000)), kRing - 4);
    tail_->gain[i] =
        static_cast<float>(std::pow(10.0, -3 * static_cast<double>(tail_->length[i]) / (room.decaySeconds * rate)));
  }
  reset(Place{});
}

RoomEcho::~RoomEcho() = default;

void RoomEcho::target(const Place& p) {
  for (int i = 0; i < surfaces_; ++i) {
    const Reflection r = reflectionOf(room_, p, i, rate_);
    Tap& tap = taps_[static_cast<std::size_t>(i)];
    tap.delayTo = std::clamp(static_cast<float>(r.delay), 1.0f, float(kRing - 4 - kBlock));
    // Constant-power pan from the image's side.
    const double side = std::clamp(r.from.right / std::max(r.from.distance(), 1e-3), -1.0, 1.0);
    const double angle = (side + 1) * std::numbers::pi / 4;
    tap.leftTo = static_cast<float>(r.gain * std::cos(angle));
    tap.rightTo = static_cast<float>(r.gain * std::sin(angle));
  }
}

void RoomEcho::settle(float t) {
  for (Tap& tap : taps_) {
    tap.delayFrom += t * (tap.delayTo - tap.delayFrom);
    tap.leftFrom += t * (tap.leftTo - tap.leftFrom);
    tap.rightFrom += t * (tap.rightTo - tap.rightFrom);
  }
}

void RoomEcho::reset(const Place& p) {
  target(p);
  settle(1);
  t_ = stepFrames_;
}

void RoomEcho::moveTo(const Place& p) {
  settle(std::min(1.0f, static_cast<float>(t_) / static_cast<float>(stepFrames_)));
  target(p);
  t_ = 0;
}

void RoomEcho::process(const float* inL, const float* inR, float* outL, float* outR, std::size_t n) {
  for (std::size_t done = 0; done < n; done += kBlock) {
    const std::size_t m = std::min(kBlock, n - done);
    block(inL + done, inR ? inR + done : nullptr, outL + done, outR + done, m);
  }
}

// The block's input goes into the ring first; frame i then reads n - 1 - i
// samples further back, as if it were the newest.
void RoomEcho::block(const float* inL, const float* inR, float* outL, float* outR, std::size_t n) {
  float t[kBlock], mono[kBlock], l[kBlock] = {}, r[kBlock] = {};
  const std::size_t moving = static_cast<std::size_t>(std::clamp(stepFrames_ - t_, 0, static_cast<int>(n)));
  const float inv = 1.0f / static_cast<float>(stepFrames_);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = i < moving ? static_cast<float>(t_ + static_cast<int>(i)) * inv : 1.0f;
    mono[i] = inR ? 0.5f * (inL[i] + inR[i]) : inL[i];
    input_.push(mono[i]);
  }
  t_ += static_cast<int>(moving);
  for (int k = 0; k < surfaces_; ++k) {
    const Tap& tap = taps_[static_cast<std::size_t>(k)];
    const float d0 = tap.delayFrom + static_cast<float>(n - 1), dd = tap.delayTo - tap.delayFrom;
    const float l0 = tap.leftFrom, dl = tap.leftTo - tap.leftFrom, r0 = tap.rightFrom, dr = tap.rightTo - tap.rightFrom;
    for (std::size_t i = 0; i < n; ++i) {
      const float s = input_.read(d0 - static_cast<float>(i) + t[i] * dd);
      l[i] += s * (l0 + t[i] * dl);
      r[i] += s * (r0 + t[i] * dr);
    }
  }
  // The tail: each line's output damped and fed back through a Householder mix.
  Tail& tail = *tail_;
  constexpr float kTailIn = 0.25f, kTailOut = 0.3f, kDamp = 0.5f;
  for (std::size_t i = 0; i < n; ++i) {
    float y[kLines], sum = 0;
    for (int k = 0; k < kLines; ++k) {
      y[k] = tail.damp[k].run(tail.line[k].at(tail.length[k]), kDamp) * tail.gain[k];
      sum += y[k];
    }
    for (int k = 0; k < kLines; ++k) tail.line[k].push(y[k] - 0.5f * sum + kTailIn * mono[i]);
    l[i] += kTailOut * (y[0] + y[2]);
    r[i] += kTailOut * (y[1] + y[3]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const float dryL = inL[i], dryR = inR ? inR[i] : dryL;
    outL[i] = dryL + l[i];
    outR[i] = dryR + r[i];
  }
}

}  // namespace orbi::spatial
