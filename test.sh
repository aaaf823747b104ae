#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds from scratch (a
# normal build and an ASan+UBSan build of the tests) and runs every test,
# then the sound tests ("pulse" label) once more on a private PipeWire.
#   FUZZ_SECONDS=n   how long the fuzzers run in all, shared among them
#                    (default 60; 0 skips)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
rm -rf build build-asan build-fuzz

# Line tables are all a failing test's stack needs; full debug info would
# cost a third of the build on a small machine.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1" -DORBI_SANITIZE=ON \
  -DORBI_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"

# Private sound servers for the tests that play and record real audio:
# PulseAudio for the whole suite, then PipeWire for the "pulse" tests.
pulse_dir=$(mktemp -d /tmp/orbi-pulse-XXXXXX)
pw_dir=$(mktemp -d /tmp/orbi-pipewire-XXXXXX)
cleanup() {
  ./scripts/pulse-test-server.sh stop "$pulse_dir" || true
  ./scripts/pipewire-test-server.sh stop "$pw_dir" || true
  rm -rf "$pulse_dir" "$pw_dir"
}
trap cleanup EXIT
eval "$(./scripts/pulse-test-server.sh start "$pulse_dir")"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

ctest --test-dir build --output-on-failure -j "$jobs"
# The speed/pitch engine's tests once more with its x86-64 baseline loops
# (the run above used the CPU's wide ones where it has them): about 30 s.
ORBI_DSP_WIDE=0 ctest --test-dir build --output-on-failure -j "$jobs" \
  -R '^(wsola_test|wsola_paths_test|stretch_chain_test|tempowarp_test|render_test)$'
# The two longest real-time scenarios (a minute and more each) run in the
# normal build on both servers; their code runs under the sanitizers in the
# window, play-list, CD and engine tests.
ctest --test-dir build-asan --output-on-failure -j "$jobs" -E '^(transport_test|cd_source_test)$'

./scripts/pulse-test-server.sh stop "$pulse_dir"
eval "$(./scripts/pipewire-test-server.sh start "$pw_dir")"
pw_start=$SECONDS
ctest --test-dir build --output-on-failure -L pulse
echo "Sound tests on PipeWire: $((SECONDS - pw_start)) s"

fuzz_seconds=${FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORBI_BUILD_FUZZ=ON -DORBI_BUILD_GUI=OFF -DORBI_BUILD_TESTS=OFF -DORBI_BUILD_BENCH=OFF
  cmake --build build-fuzz -j "$jobs" --target fuzzers
  # FUZZ_SECONDS is the whole fuzzing time, shared by the harnesses; each
  # starts from its own seed folder fuzz/corpus/<name>.
  harnesses=()
  for f in build-fuzz/bin/*_fuzz; do
    if [ -x "$f" ]; then harnesses+=("$f"); fi
  done
  per_harness=$(( fuzz_seconds / (${#harnesses[@]} > 0 ? ${#harnesses[@]} : 1) ))
  [ "$per_harness" -ge 1 ] || per_harness=1
  for f in "${harnesses[@]}"; do
    name=$(basename "$f" _fuzz)
    corpus=$(mktemp -d)
    [ -d "fuzz/corpus/$name" ] && cp "fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
    "$f" -max_total_time="$per_harness" -timeout=5 -rss_limit_mb=2048 "$corpus"
    rm -rf "$corpus"
  done
fi
echo "All tests passed."
