#!/usr/bin/env bash
# Builds Pavlune and runs it: on your desktop when DISPLAY is set, else on a private demo desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh release
exec build/release/src/pavlune "$@"
