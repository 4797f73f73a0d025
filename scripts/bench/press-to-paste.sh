#!/usr/bin/env bash
# Time from the second press of the dictation shortcut to the text arriving in another app, with
# the real app and its floating pill, in a private desktop session: the app starts on a ready
# profile (the test model, Ollama as the provider, which is not running, so the clean-up falls
# back to the raw text at once), a text field has the keyboard, the shortcut is pressed, jfk.wav
# is played into the virtual microphone, the shortcut is pressed again. The field prints the
# moment its text changed on the same monotonic clock. Prints each run and the median.
#
#   scripts/bench/press-to-paste.sh [RUNS]      default: 5
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}

if [ -z "${ONDRELIS_SESSION_DIR:-}" ]; then
  cmake --build "$root/build/release" --target ondrelis paste_target >/dev/null
  exec "$root/scripts/harness/desktop-session.sh" -- "$0" "$runs"
fi

. "$root/scripts/bench/ready-profile.sh"
binary=$root/build/release/host/ondrelis
target_binary=$root/build/release/tests/paste_target
speech=$root/../shared/fixtures/whisper/jfk.wav
log=$ONDRELIS_SESSION_DIR/app.log
"$binary" >"$log" 2>&1 &
app=$!
trap 'kill $app 2>/dev/null || true' EXIT
until grep -q "WHISPER WARMUP\] Completed" "$log" 2>/dev/null; do
  kill -0 "$app" 2>/dev/null || { echo "ondrelis exited early" >&2; cat "$log" >&2; exit 1; }
  sleep 0.1
done

monotonic_ms() { python3 -c 'import time; print(int(time.clock_gettime(time.CLOCK_MONOTONIC) * 1000))'; }

times=()
for i in $(seq "$runs"); do
  out=$ONDRELIS_SESSION_DIR/field-$i.txt
  "$target_binary" >"$out" 2>&1 &
  field=$!
  until grep -q ready "$out"; do sleep 0.05; done
  window=$(xdotool search --sync --onlyvisible --pid "$field" | head -1)
  xdotool windowfocus --sync "$window"
  sleep 0.5
  xdotool key ctrl+shift+space
  sleep 0.3
  paplay --device="$ONDRELIS_TEST_MIC_SINK" "$speech"
  sleep 0.7
  pressed=$(monotonic_ms)
  xdotool key ctrl+shift+space
  for _ in $(seq 300); do grep -q " " <(sed -n 2p "$out") && break; sleep 0.05; done
  arrived=$(sed -n 2p "$out" | cut -d' ' -f1)
  kill "$field"; wait "$field" 2>/dev/null || true
  [ -n "$arrived" ] || { echo "run $i: nothing arrived" >&2; exit 1; }
  ms=$((arrived - pressed))
  times+=("$ms")
  echo "run $i: $ms ms ($(sed -n 2p "$out" | cut -d' ' -f2- | cut -c1-40)…)"
  sleep 2
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}')
echo "median: $median ms over $runs runs (second press to text in the other app)"
