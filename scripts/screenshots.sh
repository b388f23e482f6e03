#!/usr/bin/env bash
# Screenshots of Pavlune on a private desktop (Xvfb + openbox + the trayer tray host): the open tray menu and
# the settings window, in Japanese and in English.
# Usage: scripts/screenshots.sh [PAVLUNE_BINARY]   PNGs go to out/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/release/src/pavlune}
binary=$(realpath "$binary")
out=out/screenshots
mkdir -p "$out"
source scripts/lib/private-desktop.sh
private_desktop_start shots
export ASAN_OPTIONS=detect_leaks=0

private_desktop_tray


# The open tray menu: a small override-redirect window of Pavlune's.
menu_open() { xwininfo -root -children | grep '"pavlune" "Pavlune"' | grep -vq ' 400x400'; }

open_menu() {
  local centre
  wait_for 20 tray_icon_centre || { echo "screenshots: no tray icon" >&2; return 1; }
  centre=$(tray_icon_centre)
  # The secondary button opens a tray icon's menu under any tray host.
  xdotool mousemove $centre sleep 0.3 click 3
  sleep 0.8
}

# run_pavlune LABEL: starts Pavlune, saves its tray menu and settings window as *-LABEL.png, then quits it.
run_pavlune() {
  local label=$1 log="$work/pavlune-$1.log"
  "$binary" >"$log" 2>&1 &
  local pid=$!
  remember_pid "$pid"
  wait_for 30 grep -q '起動完了' "$log" || { cat "$log" >&2; echo "screenshots: Pavlune did not start" >&2; exit 1; }

  open_menu
  import -window root "$out/tray-menu-$label.png"
  # Second entry of the menu: the settings window.
  xdotool key --delay 150 Down Down Return
  wait_for 10 xdotool search --onlyvisible --classname '^pavlune$' --name '.' || true
  sleep 1.5
  import -window root "$out/settings-$label.png"

  # Quit from the menu: its last entry.
  open_menu
  xdotool key --delay 150 Up Return
  local status=0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then cat "$log" >&2; echo "screenshots: Pavlune exited with $status" >&2; exit 1; fi
}

run_pavlune ja
printf '{\n    "language": "en"\n}\n' >"$XDG_CONFIG_HOME/pavlune/io.pavlune.Pavlune.json"
run_pavlune en

for file in "$out"/tray-menu-{ja,en}.png "$out"/settings-{ja,en}.png; do echo "$file"; done
