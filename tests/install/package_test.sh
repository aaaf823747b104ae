#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack, unpacked with
# dpkg -x into a root that the user may not write, and its orbisonic (the
# launcher in usr/bin) started by an unprivileged user under the private
# sound server. The demonstration song is opened over MPRIS and must reach
# the sink; nothing may change under the unpacked root.
#   package_test.sh BUILD_DIR SANITIZED(ON|OFF)
# Exit 77 (skipped) with the reason when it cannot run here.
set -euo pipefail
build=${1:?build folder}
skip() { echo "SKIPPED: $*"; exit 77; }
[ "${2:-OFF}" = ON ] && skip "a sanitizer build is not packaged"
[ -n "${PULSE_SERVER:-}" ] || skip "no PULSE_SERVER (scripts/pulse-test-server.sh start DIR)"
[ "$(id -u)" -eq 0 ] || skip "it creates a test user with useradd, which needs root"
for tool in cpack dpkg useradd userdel setpriv parec pactl dbus-run-session playerctl python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d /tmp/orbi-package-XXXXXX)
user="orbipkg$$"
module=""
recorder=""
cleanup() {
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null || true
  [ -n "$module" ] && pactl unload-module "$module" 2>/dev/null || true
  userdel "$user" 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
# The private server's socket is in a folder of root's: the user reaches the
# same server over a port of loopback of its own (PulseAudio and PipeWire).
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
module=$(pactl load-module module-native-protocol-tcp "port=$port" listen=127.0.0.1 auth-anonymous=1) ||
  skip "the sound server does not open a port (module-native-protocol-tcp)"

# The package must leave the records of the user's own install alone.
records() { for r in install_manifest.txt install_folders.txt; do
  if [ -e "$build/$r" ]; then sha256sum "$build/$r"; else echo "absent $r"; fi; done; }
records >"$work/records-before.txt"
cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
records | diff "$work/records-before.txt" - || { echo "cpack changed the build's install records"; exit 1; }
deb=$(ls "$work"/deb/orbisonic_*_amd64.deb)
echo "package: $(stat -c %s "$deb") bytes"
if command -v lintian >/dev/null; then
  # Errors fail the package; warnings are shown.
  lintian "$deb" 2>&1 | grep -v "root privileges" | tee "$work/lintian.txt" || true
  if grep -q '^E:' "$work/lintian.txt"; then echo "lintian reports errors"; exit 1; fi
fi
root="$work/root"
dpkg -x "$deb" "$root"
listing() { (cd "$root" && find . -printf '%p %y %s %m %T@ %l\n' | sort); }
chmod -R a-w "$root"
listing >"$work/before.txt"

useradd --system --no-create-home --home-dir "$work/home" --shell /usr/sbin/nologin "$user"
mkdir -m 700 "$work/home" "$work/home/runtime"
chown -R "$user:" "$work/home"
parec -d out.monitor --raw --format=s16le --rate=44100 --channels=2 >"$work/heard.raw" &
recorder=$!
demo="$root/usr/lib/orbisonic/media/Orbisonic_Demo.wav"
loud() {
  python3 - "$work/heard.raw" <<'PY'
import array, sys
data = open(sys.argv[1], "rb").read()
samples = array.array("h", data[: len(data) // 4 * 4])
loud = sum(1 for s in samples[::2] if abs(s) > 64)
print(f"heard {len(samples) // 2} frames, {loud} loud")
sys.exit(0 if loud > 44100 else 1)
PY
}
# The user's session plays until the sink has heard a second of the song
# (or 20 s have passed), then stops and quits.
setpriv --reuid="$user" --regid="$user" --clear-groups \
  env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/home/runtime" PATH="$root/usr/bin:/usr/bin:/bin" \
  PULSE_SERVER="tcp:127.0.0.1:$port" QT_QPA_PLATFORM=offscreen ORBISONIC_BOXES=stderr DEMO="$demo" \
  dbus-run-session -- sh -c '
    orbisonic > "$HOME/orbisonic.log" 2>&1 &
    pid=$!
    for _ in $(seq 100); do playerctl -p orbisonic status >/dev/null 2>&1 && break; sleep 0.1; done
    playerctl -p orbisonic open "file://$DEMO"
    for _ in $(seq 200); do [ -e "$HOME/enough" ] && break; sleep 0.1; done
    playerctl -p orbisonic stop
    ls -ld "$XDG_RUNTIME_DIR/orbisonic" > "$HOME/exchange.txt"
    kill $pid; wait $pid
  ' &
session=$!
for _ in $(seq 40); do loud >/dev/null && break; sleep 0.5; done
touch "$work/home/enough"
wait "$session" || true
kill "$recorder"; wait "$recorder" 2>/dev/null || true
recorder=""
cat "$work/home/orbisonic.log"

# At least a second of sound, not silence, reached the sink.
loud
grep -q '^drwx------ ' "$work/home/exchange.txt" || { echo "exchange folder: $(cat "$work/home/exchange.txt")"; exit 1; }
listing >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" || { echo "something changed under the unpacked root"; exit 1; }
echo "ok"
