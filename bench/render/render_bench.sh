#!/usr/bin/env bash
# Wall time of orbisonic-render on a 60 s 44.1 kHz stereo WAV beside the
# usual command-line tools, the whole process each time, median of 3.
#
#   bench/render/render_bench.sh [path/to/orbisonic-render]   (default build/bin/orbisonic-render)
#
# Needs soundstretch, sox and rubberband (installed here with apt-get when
# missing; they are for this comparison only).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
render=${1:-$here/build/bin/orbisonic-render}
[ -x "$render" ] || { echo "no orbisonic-render at $render (build first)" >&2; exit 1; }

missing=()
for pair in soundstretch:soundstretch sox:sox rubberband:rubberband-cli; do
  command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in=$work/in.wav
# Music-like material: a chord with vibrato over pink noise.
sox -n -r 44100 -c 2 -b 16 "$in" synth 60 sine 220-230 sine 277 sine 330 pinknoise remix 1,2,3,4 1,2,3,4 \
    gain -n -3 2>/dev/null

median3() {  # command...; prints the median wall time in seconds
  local t=()
  for _ in 1 2 3; do
    local s e
    # Bash's own clock: no helper process inside the timed span.
    s=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    e=$EPOCHREALTIME
    t+=("$(echo "$e - $s" | bc -l)")
  done
  printf '%s\n' "${t[@]}" | sort -g | sed -n 2p
}

printf '%-14s %9s %13s %15s %9s %11s %12s %9s\n' setting render soundstretch "soundstretch-q" sox rubberband "x vs ss-q" "x vs sox"
for setting in tempo:0.5 tempo:0.8 tempo:1.25 tempo:2 semitones:12 semitones:-12; do
  kind=${setting%%:*}
  v=${setting#*:}
  out=$work/out.wav
  if [ "$kind" = tempo ]; then
    pct=$(echo "($v - 1) * 100" | bc -l)
    r=$(median3 "$render" --quiet --tempo "$v" "$in" "$out")
    ss=$(median3 soundstretch "$in" "$out" "-tempo=$pct")
    ssq=$(median3 soundstretch "$in" "$out" "-tempo=$pct" -quick)
    sx=$(median3 sox "$in" "$out" tempo "$v")
    rb=$(median3 rubberband -T "$v" "$in" "$out")
  else
    r=$(median3 "$render" --quiet --semitones "$v" "$in" "$out")
    ss=$(median3 soundstretch "$in" "$out" "-pitch=$v")
    ssq=$(median3 soundstretch "$in" "$out" "-pitch=$v" -quick)
    sx=$(median3 sox "$in" "$out" pitch "$((v * 100))")
    rb=$(median3 rubberband -p "$v" "$in" "$out")
  fi
  printf '%-14s %8.3fs %12.3fs %14.3fs %8.3fs %10.3fs %11.2fx %8.2fx\n' "$setting" "$r" "$ss" "$ssq" "$sx" "$rb" \
    "$(echo "$ssq / $r" | bc -l)" "$(echo "$sx / $r" | bc -l)"
done
echo "goal: at least 1.5x vs soundstretch -quick and 5x vs sox at every setting ($(nproc) cores)"
