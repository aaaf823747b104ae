#!/usr/bin/env bash
# The real window on a private X server of a given size at a given scale:
# its frame lies inside the screen, and at scale 1 it keeps the skin's size.
#   fit_xvfb_test.sh BIN_DIR
# Exit 77 (skipped) with the reason when it cannot run here.
set -euo pipefail
bin=${1:?program folder}
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in Xvfb xwininfo; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
work=$(mktemp -d /tmp/orbi-fit-XXXXXX)
. "$(dirname "$0")/xvfb.sh"
trap 'stop_xvfb; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" ORBISONIC_SETTINGS="$work/settings.db" ORBISONIC_BOXES=stderr QT_QPA_PLATFORM=xcb
unset PULSE_SERVER
# screen, scale, the size the window must have (empty: any that fits)
status=0
while read -r screen scale want; do
  start_xvfb "$screen" "$work"
  got=$(QT_SCALE_FACTOR=$scale bash -c '
    "$1/Orbisonic" & p=$!
    for _ in $(seq 100); do xwininfo -name "Orbisonic Demo" >/dev/null 2>&1 && break; sleep 0.05; done
    sleep 0.3
    xwininfo -name "Orbisonic Demo" | awk "/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4}
      /Width:/{w=\$2} /Height:/{h=\$2} END{print x, y, w, h}"
    kill $p; wait $p 2>/dev/null || true' _ "$bin")
  stop_xvfb
  read -r x y w h <<<"$got"
  sw=${screen%x*} sh=${screen#*x}
  echo "$screen at $scale: window at $x,$y size ${w}x$h"
  if [ -z "$w" ] || ((x < 0 || y < 0 || x + w > sw || y + h > sh)); then
    echo "FAIL: the window does not lie inside the ${screen} screen"; status=1
  fi
  if [ -n "$want" ] && [ "${w}x$h" != "$want" ]; then echo "FAIL: not the skin's size $want"; status=1; fi
done <<'CASES'
1920x1080 1 510x707
1366x768 2
3840x2160 3
CASES
exit $status
