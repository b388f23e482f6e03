#!/usr/bin/env bash
# Builds everything with sanitizers and runs every test (logic, views, end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh asan
cd build/asan
ctest --output-on-failure --timeout 300 -j "$(nproc)"
