#!/usr/bin/env bash
# The event loop's work for each keystroke in the models screen's API key field, in a private
# desktop session (its keyring holds the key). The profile is ready (the test model) with
# OpenAI as the provider.
#
#   scripts/bench/api-key-typing.sh [--keys N] [--gap MS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${ONDRELIS_SESSION_DIR:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build "$root/build/release" --target api_key_typing_bench >/dev/null
  exec "$root/scripts/harness/desktop-session.sh" -- "$0" "$@"
fi
. "$root/scripts/bench/ready-profile.sh"
cat >"$XDG_CONFIG_HOME/ondrelis/preferences.json" <<'JSON'
{"llm_provider": "openai", "whisper_model": "tiny.en", "whisper_mode": "local"}
JSON
exec "$root/build/release/benchmarks/api_key_typing_bench" "$@"
