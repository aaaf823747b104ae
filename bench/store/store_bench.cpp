// Store read latency while another process writes the same database.
//
//   build/benchbin/store_bench                       (all cases)
//   build/benchbin/store_bench --benchmark_filter=Busy
//
// Reports the median and 99th percentile over every read of the run
// (counters median_us, p99_us, max_us). "StoreRead" reads one key;
// "StoreReadBlock" reads the four keys Tempowarp reads before each block in
// one call. The writer is a forked child writing a key of the same section
// either as fast as it can ("Busy") or every millisecond ("Knob", about what
// turning a knob does).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/store/protocol.h"
#include "common/store/settings.h"

namespace {

namespace p = orbi::proto;

std::string benchStorePath() {
  static std::string path = [] {
    char tmpl[] = "/tmp/orbi-store-bench-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    return dir + "/settings.sqlite3";
  }();
  return path;
}

pid_t startWriter(int intervalUs) {
  pid_t pid = fork();
  if (pid == 0) {
    orbi::SharedSettings store(benchStorePath());
    for (long i = 0;; ++i) {
      store.writeReal(p::kAppKelvane, p::kSecPhonoplex, p::kQP, 1.0 + static_cast<double>(i % 100) / 100.0);
      if (intervalUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(intervalUs));
    }
  }
  return pid;
}

// Latencies in 50 ns bins up to 5 ms, so every read of a long run counts
// without storing each one; slower reads only raise the maximum.
class Histogram {
 public:
  void add(double us) {
    auto bin = static_cast<std::size_t>(us / kBinUs);
    ++bins_[bin < bins_.size() ? bin : bins_.size() - 1];
    ++count_;
    if (us > max_) max_ = us;
  }
  double percentile(double fraction) const {
    const auto rank = static_cast<std::uint64_t>(fraction * static_cast<double>(count_));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < bins_.size(); ++i) {
      seen += bins_[i];
      if (seen > rank) return (static_cast<double>(i) + 0.5) * kBinUs;
    }
    return max_;
  }
  std::uint64_t count() const { return count_; }
  double max() const { return max_; }

 private:
  static constexpr double kBinUs = 0.05;
  std::vector<std::uint64_t> bins_ = std::vector<std::uint64_t>(100000, 0);
  std::uint64_t count_ = 0;
  double max_ = 0;
};

template <class Read>
void measure(benchmark::State& state, Read read) {
  orbi::SharedSettings store(benchStorePath());
  store.write(p::kAppKelvane, p::kSecPhonoplex, p::kQT, "1.25");
  store.write(p::kAppKelvane, p::kSecPhonoplex, p::kQP, "1");
  store.write(p::kAppKelvane, p::kSecPhonoplex, p::kMode, "ON");
  store.write(p::kAppKelvane, p::kSecPhonoplex, p::kCheackPause, "False");
  pid_t writer = startWriter(static_cast<int>(state.range(0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  Histogram histogram;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    read(store);
    auto t1 = std::chrono::steady_clock::now();
    histogram.add(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);

  if (histogram.count() > 0) {
    state.counters["median_us"] = histogram.percentile(0.5);
    state.counters["p99_us"] = histogram.percentile(0.99);
    state.counters["max_us"] = histogram.max();
    state.counters["reads"] = static_cast<double>(histogram.count());
  }
}

void readOne(benchmark::State& state) {
  measure(state, [](const orbi::SharedSettings& store) {
    double qt = store.readReal(p::kAppKelvane, p::kSecPhonoplex, p::kQT, 1.0);
    benchmark::DoNotOptimize(qt);
  });
}

void readBlock(benchmark::State& state) {
  std::vector<std::string> values;
  measure(state, [&](const orbi::SharedSettings& store) {
    store.readKeys(p::kAppKelvane, p::kSecPhonoplex,
                   {{p::kMode, p::kOn}, {p::kCheackPause, p::kFalse}, {p::kQP, "1"}, {p::kQT, "1"}}, values);
    benchmark::DoNotOptimize(values.data());
  });
}

}  // namespace

BENCHMARK(readOne)->Name("StoreRead/Busy")->Arg(0)->MinTime(2.0)->UseRealTime();
BENCHMARK(readOne)->Name("StoreRead/Knob")->Arg(1000)->MinTime(2.0)->UseRealTime();
BENCHMARK(readBlock)->Name("StoreReadBlock/Busy")->Arg(0)->MinTime(2.0)->UseRealTime();
BENCHMARK(readBlock)->Name("StoreReadBlock/Knob")->Arg(1000)->MinTime(2.0)->UseRealTime();
BENCHMARK_MAIN();
