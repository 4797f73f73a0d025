#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the release build, the sanitizer build
# (AddressSanitizer + UBSan) and the concurrency tests of the thread-sanitizer build, each
# inside a private desktop session (virtual display, session bus with an unlocked keyring,
# sound server with a virtual microphone, tray host). The real speech model the engine tests
# use is fetched and converted once, then cached. The code's format and names are checked before
# anything is built (scripts/check-style.sh). The fuzz preset builds the libFuzzer targets
# and runs each briefly (scripts/fuzz.sh runs them for longer).
#
#   scripts/test.sh [PRESET...]      default: release sanitize tsan fuzz
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Time per stage, printed as each ends and again at the end.
stages=()
stage_start=$SECONDS
stage_done() { # stage_done NAME
  local took=$((SECONDS - stage_start))
  stages+=("$(printf '%-22s %4d:%02d' "$1" $((took / 60)) $((took % 60)))")
  echo "== $1: $((took / 60)) min $((took % 60)) s"
  stage_start=$SECONDS
}
report() {
  local status=$?
  echo "== time per stage"
  printf '   %s\n' "${stages[@]}"
  printf '   %-22s %4d:%02d\n' total $((SECONDS / 60)) $((SECONDS % 60))
  return $status
}
trap report EXIT

bash scripts/install-deps.sh
# The written conventions first: a format or naming slip fails in seconds, not after the builds.
bash scripts/check-style.sh
stage_done "style"
bash scripts/fetch-whisper.sh
ONDRELIS_TEST_MODEL=$(bash scripts/fetch-test-model.sh)
ONDRELIS_TEST_MULTILINGUAL_MODEL=$(bash scripts/fetch-model.sh base)
export ONDRELIS_TEST_MODEL ONDRELIS_TEST_MULTILINGUAL_MODEL
stage_done "set-up"

# The compiler cache keys on paths relative to this clone, so another clone on the same machine
# reuses its objects.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release sanitize tsan fuzz)

for preset in "${presets[@]}"; do
  if [ "$preset" = fuzz ]; then
    echo "== fuzz: build and a short run of each target"
    bash scripts/fuzz.sh 20
    stage_done "fuzz"
    continue
  fi
  echo "== $preset: configure and build"
  cmake --preset "$preset" -DONDRELIS_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build --preset "$preset"
  stage_done "$preset build"
  echo "== $preset: tests"
  scripts/harness/desktop-session.sh -- ctest --preset "$preset"
  stage_done "$preset tests"
done
