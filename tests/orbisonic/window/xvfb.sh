# Sourced by the window's shell tests: a private X server on a display Xvfb
# chooses itself (-displayfd), so tests running side by side never race for
# the same number as xvfb-run -a can.
#   start_xvfb WxH FOLDER   sets DISPLAY and XVFB_PID; stop_xvfb ends it.
start_xvfb() {
  local size=$1 folder=$2
  rm -f "$folder/display"
  # -noreset: a client leaving (xwininfo, a program that ended) must not
  # reset the server under the next one connecting.
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${size}x24" 3>"$folder/display" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 200); do
    if [ -s "$folder/display" ]; then
      DISPLAY=":$(head -n1 "$folder/display")"
      export DISPLAY
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "Xvfb did not start"
  return 1
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
}
