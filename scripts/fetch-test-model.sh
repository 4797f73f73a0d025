#!/usr/bin/env bash
# Provides the real tiny.en speech model that the tests and benchmarks use (see fetch-model.sh).
# Prints the model's path.
exec "$(dirname "$0")/fetch-model.sh" tiny.en
