#!/usr/bin/env bash
# Renders the switcher panel to PNG files under out/panel/ (offscreen, scale 2) for a visual check.
# Usage: scripts/render-panel.sh [build-dir]   (default build/release, configured and built here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAVLUNE_SANITIZE=OFF >/dev/null
fi
ninja -C "$build" pavlune_render_panel
mkdir -p out/panel
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 "$build/bench/pavlune_render_panel" out/panel
