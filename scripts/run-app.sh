#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts Ondrelis. On a machine
# without a display it starts inside a private virtual desktop session (see
# scripts/harness/desktop-session.sh) that keeps the user's own settings folders.
#
#   scripts/run-app.sh [ARGS...]     ARGS go to the app
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/fetch-whisper.sh
cmake --preset release >/dev/null
cmake --build --preset release

app="$root/build/release/host/ondrelis"
# Sign-in links ("quillora://auth-callback…") open this program.
bash scripts/install-desktop-entry.sh "$app"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$@"
fi
echo "No display found: starting Ondrelis in a virtual desktop session (DISPLAY is printed below)."
exec scripts/harness/desktop-session.sh --keep-home -- "$app" "$@"
