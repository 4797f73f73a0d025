#!/usr/bin/env bash
# The shortest wait between hiding the window and the paste keys that still pastes every time,
# into a Qt app, a GTK app (zenity) and xterm (see benchmarks/paste_wait_bench.cpp), in a private
# desktop session: first with the pill and no window manager, then under openbox with the pill
# and with an ordinary window that has the keyboard until it hides.
#
#   scripts/bench/paste-wait.sh [TRIALS] [WAITS]      defaults: 10, 0,10,25,50,100,200,400,600
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
trials=${1:-10}
waits=${2:-0,10,25,50,100,200,400,600}

if [ -z "${ONDRELIS_SESSION_DIR:-}" ]; then
  cmake --build "$root/build/release" --target paste_wait_bench paste_target >/dev/null
  exec "$root/scripts/harness/desktop-session.sh" -- "$0" "$trials" "$waits"
fi

bench=$root/build/release/benchmarks/paste_wait_bench
target=$root/build/release/tests/paste_target
echo "No window manager:"
"$bench" --paste-target "$target" --trials "$trials" --waits "$waits" --window pill
openbox >"$ONDRELIS_SESSION_DIR/openbox.log" 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
sleep 1
echo "Under openbox:"
"$bench" --paste-target "$target" --trials "$trials" --waits "$waits" --window pill
"$bench" --paste-target "$target" --trials "$trials" --waits "$waits" --window active | tail -n +3
