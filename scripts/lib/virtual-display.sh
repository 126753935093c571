# Sourced by the test scripts. start_virtual_display starts a virtual X
# server when no display is set, exports DISPLAY for it, and stops it when
# the script exits; with a display set it does nothing.

start_virtual_display() {
  [ -z "${DISPLAY:-}" ] || return 0
  local display="" n
  # A free display number: no lock file and no socket.
  for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display number" >&2; return 1; }
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset +bs >/dev/null 2>&1 &
  virtual_display_pid=$!
  trap 'kill "$virtual_display_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do
    xdpyinfo -display "$display" >/dev/null 2>&1 && break
    sleep 0.1
  done
  export DISPLAY="$display"
}
