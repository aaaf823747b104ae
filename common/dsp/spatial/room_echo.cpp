/*
 * Renders a room's first reflections and a diffuse tail on top of the dry signal. The input is
 * folded to mono and pushed into a delay ring. Each surface's image source gives a tap whose delay
 * and left and right gains ramp linearly from From to To over one position step; taps() reads four
 * of them per vector with cubic Lagrange interpolation. A four-lane feedback delay network fed by
 * the same mono signal adds the tail. moveTo freezes the ramp where it is (settle) before aiming
 * at the new place (target), so a move made mid-step goes on without a jump.
 */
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
  // Even surfaces lie at coordinate 0 and odd ones at the room's size, hence -s or 2·size - s.
  // Example: default room, source 1 m ahead, s = (4, 4.5, 1.5); the left wall gives from = (-8, 1,
  // 0).
  s[axis] = surface % 2 == 0 ? -s[axis] : 2 * size[axis] - s[axis];
  Reflection r;
  r.from = {s[0] - room.listenerRight, s[1] - room.listenerAhead, s[2] - room.listenerUp};
  const double direct = p.distance(), image = std::max(r.from.distance(), 1e-3);
  // The extra path length in samples, never negative: 8.06 m against 1 m is 7.06 m, about 988
  // samples at 48 kHz.
  r.delay = std::max(0.0, image - direct) / RoomEcho::kSoundSpeed * rate;
  // Absorption is of energy, so its square root scales amplitude. Both distances are held to at
  // least 1 m. In the example this gives 0.806 / 8.06, about 0.1.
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
    // The gain of one pass, chosen so that the level falls 60 dB over decaySeconds: 29.7 ms at 48
    // kHz is 1426 samples, and 10^(-3·1426/28800) ≈ 0.71.
    tail_->gain[i] =
        static_cast<float>(std::pow(10.0, -3 * static_cast<double>(tail_->length[i]) / (room.decaySeconds * rate)));
  }
  // The taps start settled at the default place, with no ramp running.
  reset(Place{});
}

RoomEcho::~RoomEcho() = default;

void RoomEcho::target(const Place& p) {
  for (int i = 0; i < surfaces_; ++i) {
    const Reflection r = reflectionOf(room_, p, i, rate_);
    Tap& tap = taps_[static_cast<std::size_t>(i)];
    // The lower bound 1 keeps the interpolator's nearest point in the past. The upper bound leaves
    // room for the up to kBlock-1 samples taps() adds for a block's earlier frames, plus two more
    // read beyond the whole delay.
    tap.delayTo = std::clamp(static_cast<float>(r.delay), 1.0f, float(kRing - 4 - kBlock));
    // Constant-power pan from the image's side.
    const double side = std::clamp(r.from.right / std::max(r.from.distance(), 1e-3), -1.0, 1.0);
    // Side -1 gives angle 0, all left; side 0 gives π/4, 0.707 each; cos² + sin² = 1 keeps the
    // power.
    const double angle = (side + 1) * std::numbers::pi / 4;
    tap.leftTo = static_cast<float>(r.gain * std::cos(angle));
    tap.rightTo = static_cast<float>(r.gain * std::sin(angle));
  }
}

void RoomEcho::settle(float t) {
  for (Tap& tap : taps_) {
    // This is the same linear ramp taps() follows, so From becomes the value the ramp had reached.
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
  // The progress of the running ramp; it is 1 once the ramp has finished.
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

namespace {
using Vec4i = int __attribute__((vector_size(16)));
}  // namespace

// The reflections, four surfaces to a vector: frame i of the block reads
// n - 1 - i samples further back than the newest, as if it were the newest.
void RoomEcho::taps(const float* t, float* l, float* r, std::size_t n) {
  constexpr std::size_t kMask = kRing - 1;
  // Four surfaces make one group; six make two, the second with two spare lanes.
  for (int g = 0; g < surfaces_; g += 4) {
    Vec4 d0{}, dd{}, l0{}, dl{}, r0{}, dr{};
    for (int j = 0; j < 4; ++j) {
      const bool real = g + j < surfaces_;  // a spare lane reads one sample back at no gain
      const Tap& tap = taps_[static_cast<std::size_t>(real ? g + j : 0)];
      // block() pushes the whole block first, so pos holds frame n-1, and frame i's own newest
      // sample lies n-1-i back.
      d0[j] = (real ? tap.delayFrom : 1.0f) + static_cast<float>(n - 1);
      dd[j] = real ? tap.delayTo - tap.delayFrom : 0.0f;
      l0[j] = real ? tap.leftFrom : 0.0f;
      dl[j] = real ? tap.leftTo - tap.leftFrom : 0.0f;
      r0[j] = real ? tap.rightFrom : 0.0f;
      dr[j] = real ? tap.rightTo - tap.rightFrom : 0.0f;
    }
    const float* buf = input_.buf;
    const std::size_t pos = input_.pos;
    for (std::size_t i = 0; i < n; ++i) {
      const Vec4 d = d0 - static_cast<float>(i) + t[i] * dd;
      // Because d is at least 1, truncation is the floor and f stays in 0..1.
      const Vec4i whole = __builtin_convertvector(d, Vec4i);
      const Vec4 f = d - __builtin_convertvector(whole, Vec4);
      Vec4 xm1, x0, x1, x2;
      for (int j = 0; j < 4; ++j) {
        const std::size_t at = pos - static_cast<std::size_t>(whole[j]);
        xm1[j] = buf[(at + 1) & kMask];
        x0[j] = buf[at & kMask];
        x1[j] = buf[(at - 1) & kMask];
        x2[j] = buf[(at - 2) & kMask];
      }
      // Cubic Lagrange, as DelayRing::read, four delays at once.
      const Vec4 fm1 = f - 1, fm2 = f - 2, fp1 = f + 1, ffm1 = f * fm1, fp1fm2 = fp1 * fm2;
      constexpr float kSixth = 1.0f / 6;
      const Vec4 s = (-kSixth * ffm1 * fm2) * xm1 + (0.5f * fp1fm2 * fm1) * x0 + (-0.5f * fp1fm2 * f) * x1 +
                     (kSixth * fp1 * ffm1) * x2;
      // The lane sum mixes the group's surfaces; += lets the second group add to the first.
      l[i] += sum4(s * (l0 + t[i] * dl));
      r[i] += sum4(s * (r0 + t[i] * dr));
    }
  }
}

void RoomEcho::block(const float* inL, const float* inR, float* outL, float* outR, std::size_t n) {
  float t[kBlock] = {}, mono[kBlock], l[kBlock] = {}, r[kBlock] = {};
  // The frames of this block still inside the ramp. Example: stepFrames_ 1200, t_ 1100, n 256
  // gives moving 100, so t runs from 1100/1200 to 1199/1200 and then stays at 1, and t_ stops at
  // 1200.
  const std::size_t moving = static_cast<std::size_t>(std::clamp(stepFrames_ - t_, 0, static_cast<int>(n)));
  const float inv = 1.0f / static_cast<float>(stepFrames_);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = i < moving ? static_cast<float>(t_ + static_cast<int>(i)) * inv : 1.0f;
    mono[i] = inR ? 0.5f * (inL[i] + inR[i]) : inL[i];
    input_.push(mono[i]);
  }
  t_ += static_cast<int>(moving);
  taps(t, l, r, n);
  // The tail: each line's output damped and fed back through a Householder mix.
  Tail& tail = *tail_;
  constexpr float kTailIn = 0.25f, kTailOut = 0.3f, kDamp = 0.5f;
  constexpr std::size_t kMask = kRing - 1;
  for (std::size_t i = 0; i < n; ++i) {
    Vec4 x;
    for (int k = 0; k < kLines; ++k) x[k] = tail.ring[(tail.pos - tail.length[k]) & kMask][k];
    // A one-pole low-pass per lane, so each pass round a line loses treble.
    tail.damped += kDamp * (x - tail.damped);
    const Vec4 y = tail.damped * tail.gain;
    tail.pos = (tail.pos + 1) & kMask;
    // The Householder mix I - (2/4)·ones is orthogonal, so the feedback loses only what gain and
    // damping take. The mono input goes to every lane.
    tail.ring[tail.pos] = y - 0.5f * sum4(y) + kTailIn * mono[i];
    l[i] += kTailOut * (y[0] + y[2]);
    r[i] += kTailOut * (y[1] + y[3]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Each frame's inputs are read before its outputs are written, so the outputs may alias the
    // inputs.
    const float dryL = inL[i], dryR = inR ? inR[i] : dryL;
    outL[i] = dryL + l[i];
    outR[i] = dryR + r[i];
  }
}

}  // namespace orbi::spatial
