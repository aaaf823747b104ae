#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and starts Orbisonic.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
if [ -x build/bin/Orbisonic ]; then
  exec build/bin/Orbisonic "$@"
fi
echo "Built into build/bin; the main window Orbisonic is not part of this build yet."
