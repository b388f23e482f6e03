#!/usr/bin/env bash
# Configures and builds one flavour: "asan" (tests; AddressSanitizer + UBSan), "release", or "fuzz" (clang,
# the libFuzzer entry points of fuzz/; build them with the target "fuzzers").
# Usage: scripts/build.sh [asan|release|fuzz] [ninja targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
case "$flavour" in
  asan) args=(-DCMAKE_BUILD_TYPE=Debug -DPAVLUNE_SANITIZE=ON) ;;
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAVLUNE_SANITIZE=OFF) ;;
  fuzz) args=(-DCMAKE_BUILD_TYPE= -DPAVLUNE_FUZZ=ON -DPAVLUNE_TESTS=OFF -DPAVLUNE_BENCH=OFF
              -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang) ;;
  *) echo "usage: $0 [asan|release|fuzz] [targets...]" >&2; exit 2 ;;
esac
source scripts/lib/compiler-cache.sh
cmake -S . -B "build/$flavour" -G Ninja "${args[@]}" "${compiler_cache[@]}" >/dev/null
ninja -C "build/$flavour" "$@"
