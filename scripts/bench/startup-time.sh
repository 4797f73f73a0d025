#!/usr/bin/env bash
# Time from process start to the main window shown, measured from outside the process:
# start ondrelis, poll the display for a visible window titled "Ondrelis", stop it. Prints
# each run and the median. Runs inside a private desktop session.
#
#   scripts/bench/startup-time.sh [RUNS] [BINARY]      defaults: 5, build/release/host/ondrelis
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
binary=${2:-$root/build/release/host/ondrelis}

if [ -z "${ONDRELIS_SESSION_DIR:-}" ]; then
  exec "$root/scripts/harness/desktop-session.sh" -- "$0" "$runs" "$binary"
fi

times=()
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  "$binary" >"$ONDRELIS_SESSION_DIR/app-$i.log" 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name '^Ondrelis$' >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || { echo "ondrelis exited early" >&2; cat "$ONDRELIS_SESSION_DIR/app-$i.log" >&2; exit 1; }
    sleep 0.005
  done
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  times+=("$ms")
  echo "run $i: $ms ms"
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}')
echo "median: $median ms over $runs runs"
