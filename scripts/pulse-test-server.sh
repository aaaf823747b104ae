#!/usr/bin/env bash
# A private PulseAudio server for the sound tests.
#   pulse-test-server.sh start DIR   starts it, prints the env lines to export
#   pulse-test-server.sh stop DIR    stops it by its PID
# Sinks: "out" (default sink, null) and "mic" (null; its monitor remapped to
# the source "micsrc", the default source, which tests feed with pacat).
# module-stream-restore is loaded as on desktops: a new stream of an
# application starts at the volume its last stream ended with.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?folder}
case "$cmd" in
start)
  mkdir -p "$dir/runtime"
  chmod 700 "$dir" "$dir/runtime"
  export XDG_RUNTIME_DIR="$dir/runtime"
  export HOME="$dir"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --enable-memfd=no --realtime=no --high-priority=no --log-target=file:"$dir/pulse.log" \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1 auth-cookie-enabled=0" \
    -L "module-null-sink sink_name=out rate=44100 channels=2 norewinds=1" \
    -L "module-null-sink sink_name=mic rate=44100 channels=2 norewinds=1" \
    -L "module-remap-source master=mic.monitor source_name=micsrc" \
    -L "module-stream-restore" \
    -L "module-always-sink" >/dev/null 2>&1 &
  echo $! > "$dir/pulse.pid"
  export PULSE_SERVER="unix:$dir/native" PULSE_COOKIE="$dir/cookie"
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  pactl info >/dev/null
  pactl set-default-sink out
  pactl set-default-source micsrc
  # An idle null sink renders in 2-second blocks; low-latency readers on the
  # monitors keep it rendering in small steps.
  parecord --raw --latency-msec=10 -d out.monitor > /dev/null 2>&1 &
  echo $! > "$dir/keepalive1.pid"
  parecord --raw --latency-msec=10 -d mic.monitor > /dev/null 2>&1 &
  echo $! > "$dir/keepalive2.pid"
  echo "export PULSE_SERVER=unix:$dir/native PULSE_COOKIE=$dir/cookie ORBI_SOUND_SERVER=pulse"
  ;;
stop)
  for f in keepalive1 keepalive2 pulse; do
    [ -f "$dir/$f.pid" ] && kill "$(cat "$dir/$f.pid")" 2>/dev/null || true
    rm -f "$dir/$f.pid"
  done
  ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
