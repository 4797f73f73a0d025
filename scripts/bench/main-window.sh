# Sourced by the benchmarks that measure the running app on its main screen: starts $binary with
# its output in the session's app.log, then waits for its window and for the speech model's
# warm-up. Sets $pid (killed on exit) and $window. Expects $binary and the desktop session.
"$binary" >"$ONDRELIS_SESSION_DIR/app.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
window=""
for _ in $(seq 400); do
  window=$(xdotool search --onlyvisible --name '^Ondrelis$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { echo "no window" >&2; cat "$ONDRELIS_SESSION_DIR/app.log" >&2; exit 1; }
for _ in $(seq 600); do
  grep -q "WHISPER WARMUP\] Completed" "$ONDRELIS_SESSION_DIR/app.log" && break
  sleep 0.1
done
