// With ORBI_RENDER_TIMES set, renderFile reports to stderr how its wall time
// splits into stages; for profiling only. Each stage is touched by one thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace orbi::render {

class StageTimes {
 public:
  using Clock = std::chrono::steady_clock;
  enum Stage { Open, Setup, Read, Wait, Convert, Write, Close, Commit, Engine0, Engine1, kStages };
  StageTimes() : on_(std::getenv("ORBI_RENDER_TIMES") != nullptr), start_(Clock::now()) {}
  ~StageTimes() {
    if (!on_) return;
    static constexpr const char* kNames[] = {"open",  "setup", "read",   "wait",    "convert",
                                             "write", "close", "commit", "engine0", "engine1"};
    std::fprintf(stderr, "render stages (ms):");
    for (int i = 0; i < kStages; ++i) std::fprintf(stderr, " %s %.2f", kNames[i], ms_[i]);
    std::fprintf(stderr, " total %.2f\n", std::chrono::duration<double, std::milli>(Clock::now() - start_).count());
  }
  StageTimes(const StageTimes&) = delete;
  StageTimes& operator=(const StageTimes&) = delete;
  Clock::time_point now() const { return on_ ? Clock::now() : Clock::time_point{}; }
  // Adds the time since `from` to `stage`.
  void add(Stage stage, Clock::time_point from) {
    if (on_) ms_[stage] += std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  }

 private:
  bool on_;
  Clock::time_point start_;
  double ms_[kStages] = {};
};

}  // namespace orbi::render
