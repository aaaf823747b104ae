// Store read latency while another process writes the same database.
//
//   build/benchbin/store_bench                       (both writer rates)
//   build/benchbin/store_bench --benchmark_filter=Busy
//
// Reports the median and 99th percentile of single reads (counters
// median_us, p99_us). The writer is a forked child writing a key of the same
// section either as fast as it can ("Busy") or every millisecond ("Knob",
// about what turning a knob does).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/store/settings.h"

namespace {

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
      store.writeReal("Kelvane", "Phonoplex", "QP", 1.0 + static_cast<double>(i % 100) / 100.0);
      if (intervalUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(intervalUs));
    }
  }
  return pid;
}

void readLatency(benchmark::State& state) {
  orbi::SharedSettings store(benchStorePath());
  store.write("Kelvane", "Phonoplex", "QT", "1.25");
  store.write("Kelvane", "Phonoplex", "Mode", "ON");
  pid_t writer = startWriter(static_cast<int>(state.range(0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  std::vector<double> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double qt = store.readReal("Kelvane", "Phonoplex", "QT", 1.0);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(qt);
    if (samples.size() < samples.capacity())
      samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);

  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    state.counters["max_us"] = samples.back();
  }
}

}  // namespace

BENCHMARK(readLatency)->Name("StoreRead/Busy")->Arg(0)->MinTime(2.0)->UseRealTime();
BENCHMARK(readLatency)->Name("StoreRead/Knob")->Arg(1000)->MinTime(2.0)->UseRealTime();
BENCHMARK_MAIN();
