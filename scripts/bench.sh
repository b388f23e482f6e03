#!/usr/bin/env bash
# Builds optimised and runs the Google Benchmark programs; extra arguments go to the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
scripts/build.sh release
build/release/bench/pavlune_bench "$@"
