#!/usr/bin/env bash
# CPU per second of audio of orbisonic-render's effects against "normal",
# and against ffmpeg's sofalizer (fixed virtual speakers) on the same file.
# Usage: bench/render/effect_bench.sh build/bin/orbisonic-render [seconds=60]
# Prints user+system CPU seconds of each run, the effect's extra CPU as a
# percentage of one core, and x real time per CPU second; the goal lines
# say PASS or FAIL. The HRTF load (about two seconds of CPU, once per
# program) is measured apart with a 1 s file and taken off, for sofalizer too.
set -euo pipefail
render=${1:?path to orbisonic-render}
seconds=${2:-60}
sofa=/usr/share/libmysofa/default.sofa
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
make_input() {
  python3 - "$1" "$2" <<'PY'
import math, struct, sys, wave, random
path, secs = sys.argv[1], int(sys.argv[2])
random.seed(29)
with wave.open(path, "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    frames = bytearray()
    for i in range(44100 * secs):
        t = i / 44100
        frames += struct.pack("<hh", int(6000 * math.sin(2 * math.pi * 220 * t) + random.randint(-2000, 2000)),
                              int(6000 * math.sin(2 * math.pi * 330 * t) + random.randint(-2000, 2000)))
    w.writeframes(bytes(frames))
PY
}
make_input "$dir/in.wav" "$seconds"
make_input "$dir/one.wav" 1
cpu() {  # CPU seconds of a command
  /usr/bin/time -o "$dir/time" -f "%U %S" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f", $1 + $2 }' "$dir/time"
}
declare -A c
for e in normal echo 3d; do
  c[$e]=$(cpu "$render" --quiet --effect "$e" --track Circle "$dir/in.wav" "$dir/out-$e.wav")
  c[$e-load]=$(cpu "$render" --quiet --effect "$e" --track Circle "$dir/one.wav" "$dir/one-$e.wav")
  c[normal-load]=${c[normal-load]:-${c[$e-load]}}
done
status=0
for e in echo 3d; do
  awk -v s="$seconds" -v n="${c[normal]}" -v x="${c[$e]}" -v nl="${c[normal-load]}" -v xl="${c[$e-load]}" -v e="$e" 'BEGIN {
    extra = ((x - xl) - (n - nl)) / s * 100
    printf "%-6s %.3f s CPU (normal %.3f), adds %.2f %% of one core\n", e, x, n, extra
    printf "goal %-6s adds under 0.5 %% of one core: %s\n", e, (extra < 0.5) ? "PASS" : "FAIL"
    exit (extra < 0.5) ? 0 : 1 }' || status=1
done
if ! command -v ffmpeg >/dev/null; then
  echo "ffmpeg missing (apt-get install ffmpeg): sofalizer comparison skipped"
  exit $status
fi
sofalize() { cpu ffmpeg -nostdin -v error -y -i "$1" -af "sofalizer=sofa=$sofa:type=time" "$2"; }
f=$(sofalize "$dir/in.wav" "$dir/sofa.wav")
fl=$(sofalize "$dir/one.wav" "$dir/sofa-one.wav")
# Per second of audio: each program's start (its HRTF load) taken off.
awk -v s="$seconds" -v f="$f" -v fl="$fl" -v x="${c[3d]}" -v xl="${c[3d-load]}" 'BEGIN {
  fs = f - fl; xs = x - xl
  if (fs <= 0) fs = 0.001; if (xs <= 0) xs = 0.001
  printf "sofalizer (static, time domain) %.3f s CPU, %.3f s of it its start: %.0f x real time per CPU second\n", f, fl, (s - 1) / fs
  printf "3d (moving) %.3f s CPU, %.3f s of it its start: %.0f x real time per CPU second\n", x, xl, (s - 1) / xs
  printf "goal 3d at least 2x sofalizer per second of audio: %s\n", (fs >= 2 * xs) ? "PASS" : "FAIL"
  exit (fs >= 2 * xs) ? 0 : 1 }' || status=1
exit $status
