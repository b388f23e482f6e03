#!/usr/bin/env bash
# Builds everything with sanitizers and runs every test (logic, views, end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh asan
# The Debian package's release build goes on beside the tests, on one core at the lowest priority: the tests wait
# on displays and compositors far more than they compute.
package_log=$(mktemp)
PAVLUNE_PACKAGE_JOBS=1 nice -n 19 scripts/package-deb.sh --build-only >"$package_log" 2>&1 &
package_build=$!
trap 'kill "$package_build" 2>/dev/null || true; rm -f "$package_log"' EXIT
(cd build/asan && ctest --output-on-failure --timeout 300 -j "$(nproc)")
# Every parser of outside input: its corpus replayed, then a few seconds of fuzzing each.
scripts/fuzz.sh ci
wait "$package_build" || { cat "$package_log"; echo "the package's release build failed" >&2; exit 1; }
# The Debian package: made from that build and checked, (as root) installed and removed for real, then its
# program run from the unpacked files through the end-to-end harness.
scripts/package-deb.sh --install-check out/package
PAVLUNE_PACKAGE_ROOT="$PWD/out/package/root" build/asan/tests/pavlune_tests_e2e --gtest_filter='PackagedProgramTest.*'
