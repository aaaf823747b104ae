#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds from scratch (a
# normal build and an ASan+UBSan build of the tests) and runs every test,
# then the sound tests ("pulse" label) once more on private PipeWire servers.
# It builds in build-test, build-test-asan and build-test-fuzz and leaves
# ./run.sh's build folder (and its install record) alone.
#   FUZZ_SECONDS=n    how long the fuzzers run in all, shared among them
#                     (default 60; 0 skips)
#   SOUND_SERVERS=n   private servers, one sound test on each at a time
#                     (default 3; 2 below 4 cores)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
# Real-time tests side by side want a core each beside the workers.
servers=${SOUND_SERVERS:-$(( $(nproc) >= 4 ? 3 : 2 ))}
[ "$servers" -ge 1 ] || servers=1
build=build-test
asan=build-test-asan
fuzz=build-test-fuzz
rm -rf "$build" "$asan" "$fuzz"
phase() { echo "== $1: $(( SECONDS - phase_start )) s"; phase_start=$SECONDS; }
phase_start=$SECONDS

# Line tables are all a failing test's stack needs; full debug info would
# cost a third of the build on a small machine.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DORBI_SOUND_TESTS_SIDE_BY_SIDE=ON
cmake --build "$build" -j "$jobs"
phase "normal build"
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1" -DORBI_SANITIZE=ON \
  -DORBI_BUILD_BENCH=OFF -DORBI_SOUND_TESTS_SIDE_BY_SIDE=ON
cmake --build "$asan" -j "$jobs"
phase "ASan build"

# Private sound servers for the tests that play and record real audio:
# PulseAudio, then PipeWire for the "pulse" tests. Each sound test gets a
# server of its own (tests/support/sound_slot.sh), so they run side by side
# in a phase of their own, away from the rest of the suite.
servers_dir=$(mktemp -d /tmp/orbi-sound-XXXXXX)
spec=$servers_dir/servers.json
export ORBI_SOUND_SERVERS_DIR=$servers_dir
each_server() { local i; for ((i = 0; i < servers; i++)); do "$@" "$servers_dir/$i"; done; }
stop_servers() {
  each_server ./scripts/pulse-test-server.sh stop || true
  each_server ./scripts/pipewire-test-server.sh stop || true
}
cleanup() { stop_servers; rm -rf "$servers_dir"; }
trap cleanup EXIT
start_servers() {
  local i ids=""
  for ((i = 0; i < servers; i++)); do
    mkdir -p "$servers_dir/$i"
    "./scripts/$1-test-server.sh" start "$servers_dir/$i" > "$servers_dir/$i.env"
    ids+="${ids:+, }{\"id\": \"$i\", \"slots\": 1}"
  done
  echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"sound\": [$ids]}]}" > "$spec"
  # The rest of the suite sees the first server.
  eval "$(cat "$servers_dir/0.env")"
}
sound_tests() { ctest --test-dir "$1" --output-on-failure -L pulse -j "$servers" --resource-spec-file "$spec" "${@:2}"; }
start_servers pulse

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE pulse
phase "normal tests"
sound_tests "$build"
phase "normal sound tests (PulseAudio)"
# The speed/pitch engine's tests once more with its x86-64 baseline loops
# (the run above used the CPU's wide ones where it has them): about 30 s.
ORBI_DSP_WIDE=0 ctest --test-dir "$build" --output-on-failure -j "$jobs" \
  -R '^(wsola_test|wsola_paths_test|stretch_chain_test|tempowarp_test|render_test)$'
phase "DSP tests on the baseline loops"
# The two longest real-time scenarios (a minute and more each) run in the
# normal build on both servers; their code runs under the sanitizers in the
# window, play-list, CD and engine tests.
ctest --test-dir "$asan" --output-on-failure -j "$jobs" -LE pulse
phase "ASan tests"
sound_tests "$asan" -E '^(transport_test|cd_source_test)$'
phase "ASan sound tests (PulseAudio)"

each_server ./scripts/pulse-test-server.sh stop
start_servers pipewire
sound_tests "$build"
phase "normal sound tests (PipeWire)"

fuzz_seconds=${FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORBI_BUILD_FUZZ=ON -DORBI_BUILD_GUI=OFF -DORBI_BUILD_TESTS=OFF -DORBI_BUILD_BENCH=OFF
  cmake --build "$fuzz" -j "$jobs" --target fuzzers
  # FUZZ_SECONDS is the whole fuzzing time, shared by the harnesses; each
  # starts from its own seed folder fuzz/corpus/<name>.
  harnesses=()
  for f in "$fuzz"/bin/*_fuzz; do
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
  phase "fuzzers"
fi
echo "All tests passed."
