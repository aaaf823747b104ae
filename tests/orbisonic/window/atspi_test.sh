#!/usr/bin/env bash
# The real window as a screen reader sees it over AT-SPI: a private session
# bus (with its accessibility bus) and a private X server.
#   atspi_test.sh BIN_DIR [SCRIPT]
# SCRIPT: atspi_test.py (the default, needs the sound server) or locale_test.py.
# Exit 77 (skipped) with the reason when it cannot run here.
set -euo pipefail
bin=${1:?program folder}
script=${2:-atspi_test.py}
skip() { echo "SKIPPED: $*"; exit 77; }
if [ "$script" = atspi_test.py ]; then
  [ -n "${PULSE_SERVER:-}" ] || skip "no PULSE_SERVER (scripts/pulse-test-server.sh start DIR)"
fi
for tool in dbus-run-session Xvfb; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
work=$(mktemp -d /tmp/orbi-atspi-XXXXXX)
. "$(dirname "$0")/xvfb.sh"
trap 'stop_xvfb; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" ORBISONIC_SETTINGS="$work/settings.db" ORBISONIC_BOXES=stderr
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb LC_ALL=C
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
start_xvfb 1280x1024 "$work"
dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/$script" "$bin" 2> >(grep -v 'fd limit' >&2)
