#!/usr/bin/env bash
# Screenshots of the Secure Input warning on a private desktop (Xvfb + openbox + the trayer tray host), in Japanese
# and in English: the tray icon while pinentry-gtk-2 asks for a PIN (it holds the pointer too, so no menu can open
# meanwhile), and the open tray menu while a keyboard-only holder whose path names a password manager blocks Super-Tab.
# Usage: scripts/screenshots-secure-input.sh [PAVLUNE_BINARY]   PNGs go to out/screenshots/.
# The holder is the test grabber built beside the binary (BUILD/tests/pavlune_e2e_keygrabber).
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/release/src/pavlune}
binary=$(realpath "$binary")
grabber=$(realpath "$(dirname "$binary")/../tests/pavlune_e2e_keygrabber")
[ -x "$grabber" ] || { echo "screenshots: build pavlune_e2e_keygrabber first ($grabber)" >&2; exit 1; }
out=out/screenshots
mkdir -p "$out"
source scripts/lib/private-desktop.sh
private_desktop_start secure
export ASAN_OPTIONS=detect_leaks=0

private_desktop_tray
# The holder's path names a known password manager: a copy, since /proc/PID/exe resolves links.
mkdir -p "$work/opt/keepassxc"
cp "$grabber" "$work/opt/keepassxc/keepassxc"


super_tab() { xdotool keydown super key Tab keyup super; }
# blocked_reports_at_least N: the log has N blocked-attempt lines.
blocked_reports_at_least() { [ "$(grep -c 'Cmd+Tabがセキュア入力で届きませんでした' "$log")" -ge "$1" ]; }

# run_pavlune LABEL: the warning under pinentry (tray corner), then the menu under the keyboard-only holder.
log=""
run_pavlune() {
  local label=$1
  log="$work/pavlune-$1.log"
  "$binary" >"$log" 2>&1 &
  local pid=$!
  remember_pid "$pid"
  wait_for 30 grep -q '起動完了' "$log" || { cat "$log" >&2; echo "screenshots: Pavlune did not start" >&2; exit 1; }
  wait_for 20 tray_icon_centre || { echo "screenshots: no tray icon" >&2; exit 1; }

  # pinentry asks for a PIN until it is cancelled.
  local fifo="$work/pinentry-$label.in"
  mkfifo "$fifo"
  pinentry-gtk-2 <"$fifo" >"$work/pinentry-$label.out" 2>&1 &
  local pinentry=$!
  remember_pid "$pinentry"
  exec {feed}>"$fifo"
  printf 'SETDESC Pavlune screenshot\nGETPIN\n' >&"$feed"
  wait_for 20 xdotool search --onlyvisible --classname pinentry
  sleep 1  # its grab follows the map
  super_tab
  wait_for 25 blocked_reports_at_least 1 || { cat "$log" >&2; exit 1; }
  sleep 0.5
  import -window root "$work/pinentry-$label.png"
  convert "$work/pinentry-$label.png" -crop 360x40+920+0 +repage -scale 300% "$out/secure-input-tray-$label.png"
  import -window root "$out/secure-input-pinentry-$label.png"
  xdotool key Escape  # the prompt has the keyboard
  wait_for 15 grep -q 'セキュア入力スタック解消' "$log" || { cat "$log" >&2; exit 1; }
  exec {feed}>&-
  kill "$pinentry" 2>/dev/null || true

  # A keyboard-only holder: the pointer stays free, so the menu opens with the warning first.
  mkfifo "$work/holder-$label.in"
  "$work/opt/keepassxc/keepassxc" window <"$work/holder-$label.in" >"$work/holder-$label.log" 2>&1 &
  local holder=$!
  remember_pid "$holder"
  exec {hold}>"$work/holder-$label.in"
  wait_for 20 grep -q grabbed "$work/holder-$label.log"
  super_tab
  wait_for 25 blocked_reports_at_least 2 || { cat "$log" >&2; exit 1; }
  local centre
  centre=$(tray_icon_centre)
  xdotool mousemove $centre sleep 0.3 click 3
  sleep 1
  import -window root "$out/secure-input-menu-$label.png"
  exec {hold}>&-  # the end of its input ends the holder
  kill "$pid"
  wait "$pid" || true
}

run_pavlune ja
printf '{\n    "language": "en"\n}\n' >"$XDG_CONFIG_HOME/pavlune/io.pavlune.Pavlune.json"
run_pavlune en

for file in "$out"/secure-input-{tray,pinentry,menu}-{ja,en}.png; do echo "$file"; done
