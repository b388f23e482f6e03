#!/usr/bin/env bash
# Configures and builds one flavour: "asan" (tests; AddressSanitizer + UBSan) or "release".
# Usage: scripts/build.sh [asan|release] [ninja targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
case "$flavour" in
  asan) args=(-DCMAKE_BUILD_TYPE=Debug -DPAVLUNE_SANITIZE=ON) ;;
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAVLUNE_SANITIZE=OFF) ;;
  *) echo "usage: $0 [asan|release] [targets...]" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" -G Ninja "${args[@]}" >/dev/null
ninja -C "build/$flavour" "$@"
