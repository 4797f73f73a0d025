#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) as on a slow, busy machine: confined to two cores,
# with two busy loops at ordinary priority sharing those cores. A suite that passes here does
# not depend on the machine's speed or load.
#
#   scripts/test-slow-machine.sh [--no-busy] [--empty-cache] [PRESET...]
#
#   --no-busy       two cores, nothing beside the suite
#   --empty-cache   compile everything afresh: a private, empty compiler cache, deleted after
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
busy=1
empty_cache=0
while [ $# -gt 0 ]; do
  case "$1" in
    --no-busy) busy=0; shift ;;
    --empty-cache) empty_cache=1; shift ;;
    --) shift; break ;;
    -*) echo "usage: $0 [--no-busy] [--empty-cache] [PRESET...]" >&2; exit 2 ;;
    *) break ;;
  esac
done

# The first two cores this shell may run on.
cores=$(python3 -c 'import os; print(",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:2]))')

loops=()
cache=""
cleanup() {
  local pid
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "$cache" ] || rm -rf "$cache"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ $empty_cache -eq 1 ]; then
  cache=$(mktemp -d "${TMPDIR:-/tmp}/ondrelis-ccache.XXXXXX")
  export CCACHE_DIR="$cache"
fi
if [ $busy -eq 1 ]; then
  for _ in 1 2; do
    taskset -c "$cores" nice -n 0 yes >/dev/null &
    loops+=($!)
  done
fi
echo "== the test command on cores $cores$([ $busy -eq 1 ] && echo ', two busy loops beside it')$([ $empty_cache -eq 1 ] && echo ', empty compiler cache')"
taskset -c "$cores" bash "$root/scripts/test.sh" "$@"
