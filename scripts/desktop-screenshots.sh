#!/usr/bin/env bash
# The open switcher panel under each window manager people run, over a full-screen window: one PNG per manager
# in out/desktops/<manager>.png, and beside it <manager>.txt with what X says about the panel (frame, stacking,
# opacity, blur-behind, the focused window before and while it is open).
# Usage: scripts/desktop-screenshots.sh [PAVLUNE_BINARY] [MANAGER...]
#   managers: openbox xfwm4 mutter kwin i3 openbox-picom sway (default: all). Under sway the pictures are grim's,
#   taken by the end-to-end test that checks them (out/desktops/sway.png and sway-scale2.png, at scales 1 and 2).
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/release/src/pavlune}
[ -x "$binary" ] || binary=build/asan/src/pavlune
binary=$(realpath "$binary")
shift || true
managers=("$@")
[ ${#managers[@]} -gt 0 ] || managers=(openbox xfwm4 mutter kwin i3 openbox-picom sway)
out=out/desktops
mkdir -p "$out"
export ASAN_OPTIONS=detect_leaks=0

pids=()
work=""
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$work" ] && rm -rf "$work"
  pids=()
  work=""
}
trap cleanup EXIT
wait_for() {  # wait_for SECONDS COMMAND...
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
prop() { xprop -id "$1" "$2" 2>/dev/null | sed 's/^[^=]*= *//'; }
active_window() { xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}'; }
# Pavlune's mapped override-redirect window: the panel.
panel_window() {
  local w
  for w in $(xdotool search --classname '^pavlune$' 2>/dev/null); do
    if xwininfo -id "$w" | grep -q 'Map State: IsViewable' && xwininfo -id "$w" | grep -q 'Override Redirect State: yes'; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

shoot() {  # shoot MANAGER
  local manager=$1 number displayfd
  work=$(mktemp -d "/tmp/pavlune-desktop-$manager.XXXXXX")
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME/pavlune" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1280x800x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t 20 -u "$displayfd" number || { echo "$manager: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$number"
  # A private session bus: the desktops keep their key bindings behind it (dconf, xfconfd).
  dbus-daemon --session --nofork --nosyslog --print-address=1 >"$work/bus" 2>/dev/null &
  pids+=($!)
  wait_for 10 test -s "$work/bus"
  export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")

  # Super+Tab freed as a user of each desktop would (see tests/e2e/DesktopMatrixTest.cpp).
  case $manager in
    mutter)
      gsettings set org.gnome.desktop.wm.keybindings switch-applications "['<Alt>Tab']"
      gsettings set org.gnome.desktop.wm.keybindings switch-applications-backward "['<Shift><Alt>Tab']"
      gsettings set org.gnome.mutter overlay-key "''" ;;
    xfwm4)
      xfconf-query -c xfce4-keyboard-shortcuts -p /xfwm4/custom/override -n -t bool -s true
      xfconf-query -c xfce4-keyboard-shortcuts -p '/xfwm4/custom/<Alt>Tab' -n -t string -s cycle_windows_key ;;
  esac
  case $manager in
    openbox | openbox-picom) openbox --sm-disable --config-file tests/support/x11/openbox-rc.xml ;;
    xfwm4) xfwm4 --compositor=on --sm-client-disable ;;
    mutter) mutter --x11 --replace --sm-disable ;;
    kwin) QT_QPA_PLATFORM=xcb KWIN_COMPOSE=O2 kwin_x11 --replace ;;
    i3) printf '# i3 config file (v4)\nfont pango:monospace 8\nfocus_follows_mouse no\n' >"$work/i3.config"
        i3 -c "$work/i3.config" ;;
  esac >"$work/wm.log" 2>&1 &
  pids+=($!)
  wait_for 30 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "$manager: did not start" >&2; tail "$work/wm.log" >&2; return 1; }
  if [ "$manager" = openbox-picom ]; then
    picom --backend xrender >"$work/picom.log" 2>&1 &
    pids+=($!)
  fi
  sleep 2  # a compositor takes over the screen after the manager announced itself

  # Something to switch between, under a full-screen window that has the focus.
  xclock -geometry 300x300+100+100 >/dev/null 2>&1 &
  pids+=($!)
  xterm -fa Monospace -fs 14 -bg '#20405a' -fg white -title Fullscreen -fullscreen \
        -e sh -c 'i=0; while [ $i -lt 40 ]; do echo "$i a full-screen window that has the focus: text behind the panel shows the blur ||||| ##### ====="; i=$((i+1)); done; exec sleep 600' >/dev/null 2>&1 &
  pids+=($!)
  wait_for 20 sh -c '[ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = Fullscreen ]' || true
  local focused
  focused=$(active_window)
  sleep 1

  "$binary" >"$work/pavlune.log" 2>&1 &
  pids+=($!)
  wait_for 60 grep -q '起動完了' "$work/pavlune.log" || { cat "$work/pavlune.log" >&2; return 1; }
  # A manager may hold the keyboard for a moment after a window appeared: a person would simply press again.
  local attempt shown=no
  for attempt in 1 2 3; do
    xdotool keydown super key Tab
    if wait_for 5 panel_window; then shown=yes; break; fi
    xdotool keyup super
  done
  if [ $shown = no ]; then
    echo "$manager: no panel" >&2
    grep -v "callback\|MONITOR" "$work/pavlune.log" | tail -5 >&2
    return 1
  fi
  sleep 0.6  # the fade in
  local panel
  panel=$(printf "0x%x" "$(panel_window)")
  import -window root "$out/$manager.png"
  {
    echo "manager: $(prop "$(xprop -root _NET_SUPPORTING_WM_CHECK | awk '{print $NF}')" _NET_WM_NAME)"
    echo "panel window: $panel"
    xwininfo -id "$panel" | grep -E 'Override Redirect|Map State|Width|Height|Absolute upper-left'
    echo "panel parent is the root (no frame): $([ "$(xwininfo -id "$panel" -children | awk '/Parent window id/ {print $4}')" = "$(xwininfo -root | awk '/Window id/ {print $4}')" ] && echo yes || echo no)"
    echo "topmost in the root's stacking order: $([ "$(xwininfo -root -children | awk '/^ +0x/ {print $1; exit}')" = "$panel" ] && echo yes || echo no)"
    echo "_NET_WM_WINDOW_OPACITY: $(prop "$panel" _NET_WM_WINDOW_OPACITY)"
    echo "_KDE_NET_WM_BLUR_BEHIND_REGION: $(prop "$panel" _KDE_NET_WM_BLUR_BEHIND_REGION)"
    echo "_NET_WM_STATE: $(prop "$panel" _NET_WM_STATE)"
    echo "focused before: $focused; while open: $(active_window)"
  } >"$out/$manager.txt" 2>&1
  xdotool keyup super
  cleanup
  echo "$out/$manager.png"
}

shoot_sway() {
  local tests=build/asan/tests/pavlune_tests_e2ewayland
  [ -x "$tests" ] || { echo "sway: build the tests first (scripts/build.sh asan)" >&2; return 1; }
  PAVLUNE_SCREENSHOT_DIR="$(realpath "$out")" "$tests" --gtest_filter='*SwayPanelPictureTest*' >/dev/null
  echo "$out/sway.png"
}

for manager in "${managers[@]}"; do
  if [ "$manager" = sway ]; then
    shoot_sway || echo "sway: no screenshot" >&2
    continue
  fi
  shoot "$manager" || echo "$manager: no screenshot" >&2
  cleanup
done
