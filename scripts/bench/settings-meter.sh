#!/usr/bin/env bash
# What the settings screen's microphone level monitor costs, from outside the running app, in a
# private desktop session while speech plays into the virtual microphone all along: the app's
# and the display server's CPU (in cores) for SECONDS each on the Models section, on the
# Settings section (the meter moves), and on the Models section again, with the number of
# recording streams the app holds in each.
#
#   scripts/bench/settings-meter.sh [SECONDS] [BINARY]      defaults: 20, build/release/host/ondrelis
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
binary=${2:-$root/build/release/host/ondrelis}

if [ -z "${ONDRELIS_SESSION_DIR:-}" ]; then
  exec "$root/scripts/harness/desktop-session.sh" -- "$0" "$seconds" "$binary"
fi

. "$root/scripts/bench/ready-profile.sh"

. "$root/scripts/bench/main-window.sh"
(while true; do paplay --device="$ONDRELIS_TEST_MIC_SINK" "$root/../shared/fixtures/whisper/jfk.wav"; done) &
speech=$!
trap 'kill $pid $speech 2>/dev/null || true' EXIT
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true

# The sidebar's entries, in window coordinates.
open_section() {
  case $1 in
    models) xdotool mousemove --window "$window" 85 205 click 1 ;;
    settings) xdotool mousemove --window "$window" 88 253 click 1 ;;
  esac
  # Away from the sidebar, so no hover stays lit.
  xdotool mousemove --window "$window" 700 700
}
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
streams() {
  pactl list source-outputs 2>/dev/null | grep -c "application.process.id = \"$pid\"" || true
}
hz=$(getconf CLK_TCK)
measure() {
  local app0 x0 app1 x1
  sleep 3
  app0=$(ticks $pid)
  x0=$(ticks "$ONDRELIS_SESSION_XVFB_PID")
  sleep "$seconds"
  app1=$(ticks $pid)
  x1=$(ticks "$ONDRELIS_SESSION_XVFB_PID")
  awk -v a=$((app1 - app0)) -v x=$((x1 - x0)) -v hz="$hz" -v s="$seconds" -v name="$1" -v n="$(streams)" \
    'BEGIN {printf "%-18s app %.3f cores, display server %.3f cores, recording streams %d\n", name, a / hz / s, x / hz / s, n}'
}

open_section models
measure "models"
open_section settings
measure "settings (meter)"
import -window "$window" "$ONDRELIS_SESSION_DIR/settings-meter.png" 2>/dev/null || true
open_section models
measure "models again"
[ -z "${ONDRELIS_BENCH_SHOT:-}" ] || cp "$ONDRELIS_SESSION_DIR/settings-meter.png" "$ONDRELIS_BENCH_SHOT"
