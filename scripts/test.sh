#!/usr/bin/env bash
# Builds everything with sanitizers and runs every test (logic, views, end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh asan
(cd build/asan && ctest --output-on-failure --timeout 300 -j "$(nproc)")
# Every parser of outside input: its corpus replayed, then a few seconds of fuzzing each.
scripts/fuzz.sh ci
# The Debian package: made from a release build and checked, (as root) installed and removed for real, then its
# program run from the unpacked package through the end-to-end harness.
scripts/package-deb.sh --install-check out/package
PAVLUNE_PACKAGE_ROOT="$PWD/out/package/root" build/asan/tests/pavlune_tests_e2e --gtest_filter='PackagedProgramTest.*'
