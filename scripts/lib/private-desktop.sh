# Shared by the scripts that run Pavlune on a desktop of their own: source it, then call
# private_desktop_start NAME [WIDTHxHEIGHT]. It makes a work folder ($work), starts Xvfb on a free display and openbox
# with the test configuration (no key bindings), exports DISPLAY and private XDG folders, and stops
# everything it (and later `remember_pid`) started when the script exits.

work=""
pids=()

remember_pid() { pids+=("$1"); }

private_desktop_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$work" ] && rm -rf "$work"
}

wait_for() {  # wait_for SECONDS COMMAND...: polls until the command succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

private_desktop_start() {  # private_desktop_start NAME [WIDTHxHEIGHT]
  local name=$1 screen=${2:-1280x800} number displayfd
  work=$(mktemp -d "/tmp/pavlune-$name.XXXXXX")
  trap private_desktop_cleanup EXIT
  # Xvfb writes its display number once it is ready to take clients.
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 "${screen}x24" -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
  remember_pid $!
  read -r -t 20 -u "$displayfd" number || { echo "$name: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$XDG_CONFIG_HOME/pavlune" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  openbox --sm-disable --config-file tests/support/x11/openbox-rc.xml >"$work/openbox.log" 2>&1 &
  remember_pid $!
  wait_for 20 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "$name: openbox did not start" >&2; exit 1; }
}

private_desktop_tray() {  # a system tray (trayer) at the top right of the private desktop
  trayer --edge top --align right --widthtype request --height 24 >"$work/trayer.log" 2>&1 &
  remember_pid $!
  wait_for 20 xdotool search --classname '^panel$'
}

# Centre of Pavlune's tray icon: its small window inside the tray, printed as "X Y".
tray_icon_centre() {
  local w X Y WIDTH HEIGHT
  for w in $(xdotool search --classname '^pavlune$'); do
    eval "$(xdotool getwindowgeometry --shell "$w" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    if [ "$HEIGHT" -ge 16 ] && [ "$HEIGHT" -le 32 ] && [ "$WIDTH" -le 32 ] && [ "$Y" -lt 24 ]; then
      echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
      return 0
    fi
  done
  return 1
}
