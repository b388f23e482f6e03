#!/usr/bin/env bash
# Builds everything with sanitizers and runs every test (logic, views, end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh asan
(cd build/asan && ctest --output-on-failure --timeout 300 -j "$(nproc)")
# Every parser of outside input: its corpus replayed, then a few seconds of fuzzing each.
scripts/fuzz.sh ci
