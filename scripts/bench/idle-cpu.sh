#!/usr/bin/env bash
# CPU of the app at rest on its main screen (1120x760), from outside the process, in a private
# desktop session: averaged over SECONDS each while the window is not the active one (another
# window has the keyboard), while it is active (the backdrop moves), and while it is minimised.
# The profile is set up so the checklist is ready: the test model, Ollama as the provider.
#
#   scripts/bench/idle-cpu.sh [SECONDS] [BINARY]      defaults: 30, build/release/host/ondrelis
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
binary=${2:-$root/build/release/host/ondrelis}
other=$root/build/release/tests/paste_target

if [ -z "${ONDRELIS_SESSION_DIR:-}" ]; then
  exec "$root/scripts/harness/desktop-session.sh" -- "$0" "$seconds" "$binary"
fi

. "$root/scripts/bench/ready-profile.sh"

. "$root/scripts/bench/main-window.sh"
trap 'kill $pid 2>/dev/null || true; kill ${other_pid:-} 2>/dev/null || true' EXIT
sleep 2

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
measure() {
  local before after
  sleep 2
  before=$(ticks)
  sleep "$seconds"
  after=$(ticks)
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN {printf "%.2f", 100 * t / hz / s}'
}

"$other" "$ONDRELIS_SESSION_DIR/other.txt" >/dev/null 2>&1 &
other_pid=$!
sleep 1
other_window=$(xdotool search --onlyvisible --pid "$other_pid" 2>/dev/null | head -1 || true)
[ -n "$other_window" ] && xdotool windowfocus --sync "$other_window" || true
echo "shown, not active: $(measure) % of a core"
xdotool windowfocus --sync "$window"
echo "active:            $(measure) % of a core"
# Without a window manager nothing iconifies a window: unmapping is what minimising does to it.
xdotool windowunmap --sync "$window"
echo "hidden/minimised:  $(measure) % of a core"
