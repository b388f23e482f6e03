#!/usr/bin/env bash
# Builds Pavlune and runs it: on your desktop when DISPLAY is set, else on a private demo desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh release pavlune
if [ -n "${DISPLAY:-}" ]; then
  exec build/release/src/pavlune "$@"
fi
echo "No DISPLAY: running Pavlune on a private demo desktop." >&2
exec scripts/demo.sh build/release/src/pavlune
