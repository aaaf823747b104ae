#!/usr/bin/env bash
# A private headless PipeWire (pipewire + wireplumber + pipewire-pulse) for
# the sound tests, as a desktop runs it: a 44100 Hz graph (a stream at the
# graph's rate is passed bit for bit) and WirePlumber's stream restore on.
#   pipewire-test-server.sh start DIR   starts it, prints the env lines to export
#   pipewire-test-server.sh stop DIR    stops it by its PIDs
# Same sinks and sources as pulse-test-server.sh: "out" (default sink) and
# "mic", its monitor remapped to "micsrc" (default source). DIR/pulse.pid is
# the process that serves libpulse clients (pipewire-pulse).
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?folder}
case "$cmd" in
start)
  mkdir -p "$dir/runtime" "$dir/config/wireplumber/main.lua.d" "$dir/config/wireplumber/bluetooth.lua.d" \
    "$dir/config/pipewire/pipewire.conf.d" "$dir/config/pipewire/pipewire-pulse.conf.d" "$dir/state"
  chmod 700 "$dir" "$dir/runtime"
  export XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
  unset DBUS_SESSION_BUS_ADDRESS PIPEWIRE_REMOTE
  # Without D-Bus WirePlumber exits at once unless ALSA, reservation,
  # portal and Bluetooth are off.
  cat > "$dir/config/wireplumber/main.lua.d/51-headless.lua" <<'LUA'
alsa_monitor.enabled = false
alsa_monitor.properties["alsa.reserve"] = false
default_access.properties["enable-flatpak-portal"] = false
LUA
  cat > "$dir/config/wireplumber/bluetooth.lua.d/51-headless.lua" <<'LUA'
bluez_monitor.enabled = false
bluez_monitor.properties["with-logind"] = false
LUA
  # The graph's cycle follows the shortest latency any client asks for, and
  # the tests' monitor readers ask for 10-25 ms: 256-frame cycles, which drop
  # whole cycles on a busy machine (half the recorder runs failed that way,
  # none of 16 with the floor). A desktop's default cycle is 1024 frames.
  cat > "$dir/config/pipewire/pipewire.conf.d/10-rate.conf" <<'CONF'
context.properties = { default.clock.rate = 44100  default.clock.allowed-rates = [ 44100 ]  default.clock.min-quantum = 1024 }
CONF
  # The libpulse socket where pulse-test-server.sh puts it.
  cat > "$dir/config/pipewire/pipewire-pulse.conf.d/10-socket.conf" <<CONF
pulse.properties = { server.address = [ "unix:$dir/native" ] }
CONF
  rm -f "$XDG_RUNTIME_DIR/pipewire-0" "$dir/native"
  pipewire >"$dir/pipewire.log" 2>&1 &
  echo $! > "$dir/pipewire.pid"
  for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
    sleep 0.05
  done
  wireplumber >"$dir/wireplumber.log" 2>&1 &
  echo $! > "$dir/wireplumber.pid"
  pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
  echo $! > "$dir/pulse.pid"
  export PULSE_SERVER="unix:$dir/native" PULSE_COOKIE="$dir/cookie"
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  pactl info >/dev/null
  pactl load-module module-null-sink sink_name=out rate=44100 channels=2 >/dev/null
  pactl load-module module-null-sink sink_name=mic rate=44100 channels=2 >/dev/null
  pactl load-module module-remap-source master=mic.monitor source_name=micsrc >/dev/null
  # WirePlumber picks up new nodes asynchronously: wait until they are there.
  for _ in $(seq 100); do
    pactl list short sources 2>/dev/null | grep -q "micsrc" && break
    sleep 0.05
  done
  pactl set-default-sink out
  pactl set-default-source micsrc
  parecord --raw --latency-msec=10 -d out.monitor > /dev/null 2>&1 &
  echo $! > "$dir/keepalive1.pid"
  parecord --raw --latency-msec=10 -d mic.monitor > /dev/null 2>&1 &
  echo $! > "$dir/keepalive2.pid"
  echo "export PULSE_SERVER=unix:$dir/native PULSE_COOKIE=$dir/cookie ORBI_SOUND_SERVER=pipewire"
  ;;
stop)
  for f in keepalive1 keepalive2 pulse wireplumber pipewire; do
    if [ -f "$dir/$f.pid" ]; then
      pid=$(cat "$dir/$f.pid")
      kill -CONT "$pid" 2>/dev/null || true
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
      rm -f "$dir/$f.pid"
    fi
  done
  ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
