// The effect box's cost in the player: the engine's effect stage over
// refill segments (90 ms of 16-bit stereo at 44.1 kHz) as a file run feeds
// it, the ball on a Circle track ticked by the movement driver every 25 ms
// of stream time. No sound server: only the stage's own CPU is measured (this
// thread's CPU time around each segment), as a percentage of one core.
//
//   cmake --build build --target effect_cost_bench
//   build/benchbin/effect_cost_bench [seconds=60] [Normal|Echo|3D_effect]
//
// Each effect is measured three times; the best is shown.
// Goal: "3D_effect" and "Echo" each under 0.5 % of one core at 44.1 kHz
// stereo; the exit status is 1 when either is not. "Normal" touches nothing.
// The HRTF set's preparation (a thread of its own, once per program) is
// waited for before timing. ORBI_DSP_WIDE=0 times the baseline filters.
#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "bench/bench_args.h"
#include "common/dsp/spatial/fir.h"
#include "common/dsp/spatial/hrtf_set.h"
#include "orbisonic/engine/effect_stage.h"
#include "orbisonic/movement/movement.h"
#include "tests/support/motion_fakes.h"

namespace {

using namespace orbi;

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// What the engine is to the movement driver: the effect stage's ball.
class Bridge final : public PanVolume, public BallPlaceSink {
 public:
  explicit Bridge(PlayerEffect& fx) : fx_(fx) {}
  bool DatVolume(std::int32_t) override { return true; }
  bool DatBalance(std::int32_t) override { return true; }
  void ballTicked(const TrackSnapshot& s) override { fx_.ballTicked(s, heard); }
  void ballStill(const BallOffset& b) override { fx_.ballStill(b, heard); }
  std::int64_t heard = 0;

 private:
  PlayerEffect& fx_;
};

constexpr int kRate = 44100, kSegment = 3969;

// Percent of one core for `seconds` of audio through `effect`.
double measure(spatial::Effect effect, int seconds, const std::vector<std::int16_t>& source) {
  setChosenEffect(static_cast<int>(effect));
  PlayerEffect fx(kRate, kSegment, spatial::HrtfSet::kDefaultPath);
  Bridge bridge(fx);
  test::FakeView view;
  MovementDriver driver(view);
  driver.setBallCenter(MovementDriver::ballCenterFor(view.roomGeometry(), 30, 33));
  driver.setEngine(&bridge);
  driver.chooseDimension(0);
  driver.chooseTrack(1);  // Circle
  std::vector<std::int16_t> seg(2 * kSegment);
  std::int64_t frame = 0;
  auto segment = [&] {
    const auto at = static_cast<std::size_t>(frame % (static_cast<std::int64_t>(source.size() / 2) - kSegment));
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(2 * at), seg.size(), seg.begin());
    const double t = threadSeconds();
    fx.process(seg.data(), kSegment, frame);
    const double spent = threadSeconds() - t;
    frame += kSegment;
    return spent;
  };
  // The 3D data is prepared on its own thread: wait until it plays.
  for (int i = 0; i < 2000 && fx.playing() != effect; ++i) {
    segment();
    struct timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  if (fx.playing() != effect) return -1;
  double cpu = 0;
  const std::int64_t end = frame + static_cast<std::int64_t>(seconds) * kRate;
  std::int64_t nextTick = frame;
  while (frame < end) {
    // The driver's 25 ms ticks, two segments ahead of what is heard.
    for (; nextTick < frame; nextTick += kRate / 40) {
      bridge.heard = nextTick - 2 * kSegment;
      const double t = threadSeconds();
      driver.tickTracks();
      cpu += threadSeconds() - t;
    }
    cpu += segment();
  }
  return cpu / seconds * 100;
}

}  // namespace

constexpr const char* kUsage =
    "usage: effect_cost_bench [seconds=60 [Normal|Echo|3D_effect]]\n"
    "  CPU of the engine's effect stage over refill segments, ball on Circle, per effect; exit 1\n"
    "  when Echo or 3D_effect costs 0.5 % of one core or more\n";

int main(int argc, char** argv) {
  if (orbi::bench::askedForHelp(argc, argv, kUsage)) return 0;
  QCoreApplication app(argc, argv);
  const int seconds =
      std::max(1, static_cast<int>(orbi::bench::positiveArg(argc, argv, 1, 60, "seconds", kUsage)));
  std::printf("effect stage, %d s of 44.1 kHz stereo in 90 ms segments, filters: %s\n", seconds,
              orbi::spatial::firKernels().name);
  std::vector<std::int16_t> source(2 * 10 * kRate);
  std::mt19937 rng(29);
  std::uniform_int_distribution<int> noise(-2000, 2000);
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<std::int16_t>(6000 * std::sin(0.0313 * static_cast<double>(i / 2)) + noise(rng));
  int status = 0;
  const struct {
    const char* name;
    orbi::spatial::Effect effect;
    bool goal;
  } rows[] = {{"Normal", orbi::spatial::Effect::Normal, false},
              {"Echo", orbi::spatial::Effect::Echo, true},
              {"3D_effect", orbi::spatial::Effect::ThreeD, true}};
  for (const auto& r : rows) {
    if (argc > 2 && std::strcmp(argv[2], r.name) != 0) continue;  // one effect only (for perf stat)
    // Best of three: the machine's other work only ever adds.
    double pct = -1;
    for (int run = 0; run < 3; ++run) {
      const double p = measure(r.effect, seconds, source);
      if (p >= 0 && (pct < 0 || p < pct)) pct = p;
    }
    if (pct < 0) {
      std::printf("%-10s could not start (HRTF data?)\n", r.name);
      status = 1;
      continue;
    }
    std::printf("%-10s %.3f %% of one core\n", r.name, pct);
    if (r.goal) {
      const bool ok = pct < 0.5;
      std::printf("goal %-10s under 0.5 %% of one core: %s\n", r.name, ok ? "PASS" : "FAIL");
      if (!ok) status = 1;
    }
  }
  return status;
}
