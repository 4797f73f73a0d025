#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the release build and the sanitizer
# build (AddressSanitizer + UBSan), each inside a private desktop session (virtual display,
# session bus with an unlocked keyring, sound server with a virtual microphone, tray host).
#
#   scripts/test.sh [PRESET...]      default: release sanitize
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/fetch-whisper.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release sanitize)

for preset in "${presets[@]}"; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: tests"
  scripts/harness/desktop-session.sh -- ctest --preset "$preset"
done
