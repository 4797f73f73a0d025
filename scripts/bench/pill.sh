#!/usr/bin/env bash
# What the floating pill costs and how soon it shows the words, with the real app in a private
# desktop session. Each recording (see recordings.sh) is dictated into a text field of another
# app: the shortcut is pressed, the recording is played into the virtual microphone, the
# shortcut is pressed again. Twice: with the pill, logging its live text as it is painted
# (pill_word_lag turns that into each word's time from spoken to shown), then with the overlay
# switched off (ONDRELIS_OVERLAY=off, the window unmapped so nothing of the app is painted).
# CPU is counted from the first press to the end of the recording: the whole app, its main
# thread alone (where the pill is painted; the speech engine works on threads of its own), and
# the display server.
#
#   scripts/bench/pill.sh [--quick]      --quick: jfk.wav only
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=${ONDRELIS_FIXTURES_DIR:-$root/../shared/fixtures}

if [ -z "${ONDRELIS_SESSION_DIR:-}" ]; then
  cmake --build "$root/build/release" --target ondrelis paste_target pill_word_lag >/dev/null
  exec "$root/scripts/harness/desktop-session.sh" -- "$0" "$@"
fi

. "$root/scripts/bench/ready-profile.sh"
. "$root/scripts/bench/recordings.sh"
[ "${1:-}" = "--quick" ] && recordings=("${recordings[0]}")
binary=$root/build/release/host/ondrelis
target_binary=$root/build/release/tests/paste_target
lag_tool=$root/build/release/benchmarks/pill_word_lag
hz=$(getconf CLK_TCK)

monotonic_ms() { python3 -c 'import time; print(int(time.clock_gettime(time.CLOCK_MONOTONIC) * 1000))'; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
main_ticks() { awk '{print $14 + $15}' "/proc/$1/task/$1/stat"; }

app=""
trap '[ -n "$app" ] && kill $app 2>/dev/null || true' EXIT

start_app() { # start_app MODE
  local log=$ONDRELIS_SESSION_DIR/app-$1.log
  if [ "$1" = on ]; then
    QT_LOGGING_RULES="ondrelis.pill.words.debug=true" "$binary" >"$log" 2>&1 &
  else
    ONDRELIS_OVERLAY=off "$binary" >"$log" 2>&1 &
  fi
  app=$!
  until grep -q "WHISPER WARMUP\] Completed" "$log" 2>/dev/null; do
    kill -0 "$app" 2>/dev/null || { echo "ondrelis exited early" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  sleep 1
  if [ "$1" = off ]; then
    xdotool windowunmap --sync "$(xdotool search --onlyvisible --name '^Ondrelis$' | head -1)"
  fi
}

dictate() { # dictate MODE WAV: prints "APP_CORES MAIN_THREAD_CORES XVFB_CORES PLAYED_AT"
  local out=$ONDRELIS_SESSION_DIR/field.txt field window a0 m0 x0 a1 m1 x1 started ended played_at
  "$target_binary" >"$out" 2>&1 &
  field=$!
  until grep -q ready "$out"; do sleep 0.05; done
  window=$(xdotool search --sync --onlyvisible --pid "$field" | head -1)
  xdotool windowfocus --sync "$window"
  sleep 0.5
  a0=$(ticks "$app"); m0=$(main_ticks "$app"); x0=$(ticks "$ONDRELIS_SESSION_XVFB_PID"); started=$(monotonic_ms)
  xdotool key ctrl+shift+space
  sleep 0.3
  played_at=$(monotonic_ms)
  paplay --device="$ONDRELIS_TEST_MIC_SINK" "$2"
  sleep 0.7
  a1=$(ticks "$app"); m1=$(main_ticks "$app"); x1=$(ticks "$ONDRELIS_SESSION_XVFB_PID"); ended=$(monotonic_ms)
  xdotool key ctrl+shift+space
  for _ in $(seq 600); do grep -q " " <(sed -n 2p "$out") && break; sleep 0.05; done
  kill "$field"; wait "$field" 2>/dev/null || true
  sed -n 2p "$out" | grep -q " " || { echo "nothing was pasted" >&2; exit 1; }
  awk -v a=$((a1 - a0)) -v m=$((m1 - m0)) -v x=$((x1 - x0)) -v hz="$hz" -v ms=$((ended - started)) -v p="$played_at" \
    'BEGIN {s = ms / 1000; printf "%.3f %.3f %.3f %s\n", a / hz / s, m / hz / s, x / hz / s, p}'
  sleep 2
}

declare -A cores_on main_on xvfb_on lag
start_app on
for recording in "${recordings[@]}"; do
  wav=${recording%%=*}
  read -r c m x played_at < <(dictate on "$wav")
  cores_on[$wav]=$c; main_on[$wav]=$m; xvfb_on[$wav]=$x
  lag[$wav]=$("$lag_tool" --model "$model" --log "$ONDRELIS_SESSION_DIR/app-on.log" --played-at "$played_at" "$wav" 2>/dev/null || echo "no words seen")
  echo "$(basename "$wav") with the pill (played at $played_at ms): app $c cores (main thread $m), display server $x; ${lag[$wav]}" >&2
done
kill "$app"; wait "$app" 2>/dev/null || true

start_app off
echo "| recording | pill: word lag | app cores, pill / no overlay | main thread cores, pill / no overlay | display server cores, pill / no overlay |"
echo "|---|---|---|---|---|"
for recording in "${recordings[@]}"; do
  wav=${recording%%=*}
  read -r c m x _ < <(dictate off "$wav")
  echo "| $(basename "$wav" .wav) | ${lag[$wav]#words seen live: } | ${cores_on[$wav]} / $c | ${main_on[$wav]} / $m | ${xvfb_on[$wav]} / $x |"
done
