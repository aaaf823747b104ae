#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds the programs the
# window runs (not the tests or benchmarks: `cmake --build build` builds
# everything), and starts Orbisonic.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The window (with its font), its workers, the strip, the help program and the
# demonstration song.
cmake --build build -j "$(nproc)" --target Orbisonic Tempowarp Recorder Scopewin PhonoplexHelp \
  orbisonic-demosong-file
if [ -x build/bin/Orbisonic ]; then
  exec build/bin/Orbisonic "$@"
fi
echo "Built into build/bin; the main window Orbisonic is not part of this build yet."
