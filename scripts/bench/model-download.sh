#!/usr/bin/env bash
# Throughput of the resumable model download against curl on the same loopback URL, and the
# downloading process's peak memory. Builds the release preset first.
#
#   scripts/bench/model-download.sh [ROUNDS] [MEGABYTES]      defaults: 5, 500
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-5}
megabytes=${2:-500}

command -v curl >/dev/null || { echo "curl is missing: run scripts/install-deps.sh" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build "$root/build/release" --target download_bench >/dev/null
cd "$root/build/release"
exec ./benchmarks/download_bench "$rounds" "$megabytes"
