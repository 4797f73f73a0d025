#!/usr/bin/env bash
# Live dictation benchmark: plays recordings into a live session in real time and compares with
# whole-file transcription (see benchmarks/live_dictation_bench.cpp). Recordings: see
# recordings.sh. Needs the release build.
#
#   scripts/bench/live-dictation.sh [--model tiny.en|base] [--quick] [--runs N] [--load N] [--threads N]
#
# --model: the speech model (default tiny.en; base is multilingual and about 2.5x slower);
# --load N: N busy threads during the whole run; --threads N: the engine on at most N threads;
# --vad none: without the voice-activity model (the shared fixtures' Silero model otherwise).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=${ONDRELIS_FIXTURES_DIR:-$root/../shared/fixtures}
bench="$root/build/release/benchmarks/live_dictation_bench"
[ -x "$bench" ] || { echo "build the release preset first (cmake --build --preset release)" >&2; exit 1; }
name=tiny.en
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --model) name=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
model=$("$root/scripts/fetch-model.sh" "$name")

. "$root/scripts/bench/recordings.sh"

exec "$bench" --model "$model" --vad "$fixtures/whisper/ggml-silero-v6.2.0.bin" "${args[@]}" \
  "${recordings[@]}"
