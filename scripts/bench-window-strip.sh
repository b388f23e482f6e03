#!/usr/bin/env bash
# Times the window strip on one private Xvfb + openbox session: an application with 10 windows among 9 others;
# Super-Tab then the key above Tab to the strip's first drawing (titles and icons) and to its last one (the
# windows' pictures in), without a compositor and under picom. Beside it, in alternating rounds, the grid's own
# Tab path (Super-Tab to first paint, Tab to repaint) with the strip switched on and off, so a slower Tab path
# would show in the same run.
# Usage: scripts/bench-window-strip.sh [REPETITIONS]   (default 30)
# PAVLUNE_BENCH_BUILD=DIR uses binaries already built there instead of building the release flavour.
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${1:-30}
rounds=2
per_round=$(( (repetitions + rounds - 1) / rounds ))
if [ -n "${PAVLUNE_BENCH_BUILD:-}" ]; then
  build=$PAVLUNE_BENCH_BUILD
else
  scripts/build.sh release pavlune pavlune_latency pavlune_x11_test_client
  build=build/release
fi
pavlune=$build/src/pavlune
latency=$build/bench/pavlune_latency
client=$build/tests/pavlune_x11_test_client
out=out/bench-window-strip
mkdir -p "$out"
source scripts/lib/private-desktop.sh
private_desktop_start strip 1920x1080
export XDG_DATA_HOME="$work/data"
config=$XDG_CONFIG_HOME/pavlune
mkdir -p "$config"

mkfifo "$work/hold"
exec {hold}<>"$work/hold"
for n in $(seq 1 9); do
  "$client" --class "bench$n,Bench$n" <&"$hold" >/dev/null 2>&1 &
  remember_pid $!
done
# The application of ten windows, each its own colour, started last: the switcher lists it second once another
# client has been in front after it.
windows=()
for n in $(seq 0 9); do windows+=(--window normal --background "$(printf '%02x%02x%02x' $((n * 25)) 128 $((250 - n * 25)))"); done
"$client" --class "many,Many" "${windows[@]}" <&"$hold" >/dev/null 2>&1 &
remember_pid $!
wait_for 60 bash -c '[ $(xprop -root _NET_CLIENT_LIST | tr "," "\n" | grep -c 0x) -ge 19 ]' ||
  { echo "bench: the clients did not appear" >&2; exit 1; }
# Bench1 in front, Many the most recent before it.
xdotool search --classname bench1 windowactivate --sync >/dev/null 2>&1 || true

results=$work/results.txt
: >"$results"
# run LABEL STRIP(true|false) [harness options]: one switcher with the strip on or off, timed.
run() {
  local label=$1 strip=$2 pid; shift 2
  # The bundle's name for itself is the preferences file's.
  local domain
  domain=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["CFBundleIdentifier"])' "$build/bundle/Info.json")
  printf '{"windowStrip": %s, "appMruOrder": ["unknown:Bench1", "unknown:Many"]}\n' "$strip" >"$config/$domain.json"
  ASAN_OPTIONS=detect_leaks=0 "$pavlune" 2>"$work/pavlune.log" &
  pid=$!
  wait_for 30 grep -q '起動完了' "$work/pavlune.log" || { cat "$work/pavlune.log" >&2; exit 1; }
  sleep 1.5
  "$latency" --pid "$pid" --label "$label" --repetitions "$per_round" --shown-seconds 0 --idle-seconds 0 "$@" >>"$results"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}
for ((r = 1; r <= rounds; r++)); do
  echo "bench: round $r/$rounds ($(cut -d' ' -f1-3 /proc/loadavg) load)" >&2
  run strip/plain true --strip
  run tab/strip-on true
  run tab/strip-off false
done
picom --backend xrender --no-fading-openclose >"$work/picom.log" 2>&1 &
picom_pid=$!; remember_pid $picom_pid
sleep 1
for ((r = 1; r <= rounds; r++)); do run strip/picom true --strip; done
kill "$picom_pid"; wait "$picom_pid" 2>/dev/null || true
cp "$results" "$out/results.txt"

python3 - "$results" <<'PY'
import sys, collections
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) == 6 and parts[1].endswith('_ms') and parts[2] != '-':
        rows[(parts[0], parts[1])].append((float(parts[2]), float(parts[3]), int(parts[5])))
def cell(label, metric):
    got = rows.get((label, metric))
    if not got: return '-'
    n = sum(c for _, _, c in got)
    med = sum(m * c for m, _, c in got) / n
    p90 = max(p for _, p, _ in got)
    return f'{med:.1f} (p90 {p90:.1f}, n={n})'
print('| measure, ms | no compositor | picom |')
print('|---|---|---|')
for metric, name in (('tab_to_first_paint_ms', 'Super-Tab → first paint, strip session'),
                     ('strip_first_paint_ms', 'key above Tab → strip drawn (titles, icons)'),
                     ('strip_settled_ms', 'key above Tab → last drawing (pictures in)')):
    print(f'| {name} | {cell("strip/plain", metric)} | {cell("strip/picom", metric)} |')
print()
print('| Tab path, ms | strip on | strip off |')
print('|---|---|---|')
for metric, name in (('tab_to_first_paint_ms', 'Super-Tab → first paint'), ('tab_to_repaint_ms', 'Tab → repaint'),
                     ('release_to_active_ms', 'release → active')):
    print(f'| {name} | {cell("tab/strip-on", metric)} | {cell("tab/strip-off", metric)} |')
PY
