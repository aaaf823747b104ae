// A SequenceClock that moves only when the test says: advance(ms) fires what
// falls due on the way, at its due time. No real time passes.
#pragma once

#include <cstdint>
#include <functional>

#include "orbisonic/engine/run_sequence.h"

namespace orbi::test {

class VirtualClock final : public SequenceClock {
 public:
  std::int64_t nowMs() const override { return now_; }
  void arm(int ms, std::function<void()> fire) override {
    due_ = now_ + ms;
    fire_ = std::move(fire);
  }
  void disarm() override { fire_ = nullptr; }
  bool armed() const { return static_cast<bool>(fire_); }

  void advance(std::int64_t ms) {
    const std::int64_t end = now_ + ms;
    while (fire_ && due_ <= end) {
      now_ = due_;
      auto fire = std::move(fire_);
      fire_ = nullptr;
      fire();
    }
    now_ = end;
  }

 private:
  std::int64_t now_ = 0;
  std::int64_t due_ = 0;
  std::function<void()> fire_;
};

}  // namespace orbi::test
