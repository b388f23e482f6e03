#!/usr/bin/env bash
# Runs Pavlune on a private demo desktop (Xvfb + openbox + a few X clients), switches once through
# XTEST, saves a screenshot of the open panel and one of the result, and names the activated app.
# Usage: scripts/demo.sh [PAVLUNE_BINARY]   Screenshots go to out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/release/src/pavlune}
out=out/demo
mkdir -p "$out"
source scripts/lib/private-desktop.sh
private_desktop_start demo

# Ordinary X clients: two terminals, a calculator, the X logo, eyes and an image viewer.
convert -size 320x200 gradient:'#3b6ea8-#a8d0f0' "$work/picture.png"
launch() { "$@" >/dev/null 2>&1 & remember_pid $!; }
launch xterm -title "Terminal" -geometry 70x18+40+40
launch xcalc
launch xlogo -geometry 160x160+700+60
launch display -geometry +760+420 "$work/picture.png"
launch xeyes -geometry +1000+60
launch xterm -title "Minimised terminal" -geometry 60x12+500+500
wait_for 20 bash -c "[ \$(xprop -root _NET_CLIENT_LIST 2>/dev/null | tr ',' '\n' | grep -c 0x) -ge 6 ]"
# Minimise two of them, as a desktop in use would have.
for name in "Minimised terminal" "xeyes"; do
  wid=$(xdotool search --name "^$name\$" | head -1) && xdotool windowminimize "$wid" || true
done
xdotool search --name '^Terminal$' windowactivate --sync >/dev/null 2>&1 || true

"$binary" >"$work/pavlune.log" 2>&1 &
remember_pid $!
wait_for 20 grep -q '起動完了' "$work/pavlune.log" || { cat "$work/pavlune.log" >&2; echo "demo: Pavlune did not start" >&2; exit 1; }

xdotool keydown super key Tab
sleep 0.6
import -window root "$out/panel-open.png"
xdotool key Tab
sleep 0.3
xdotool keyup super
sleep 0.8
import -window root "$out/after-switch.png"

active=$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}')
name=$(xprop -id "$active" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME[^=]*= "\(.*\)"$/\1/p')
klass=$(xprop -id "$active" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS[^=]*= .*, "\(.*\)"$/\1/p')
echo "Panel while switching: $out/panel-open.png"
echo "After the switch:      $out/after-switch.png"
echo "Active application:    ${klass:-unknown} (window \"${name:-?}\")"
