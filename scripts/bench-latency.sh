#!/usr/bin/env bash
# Times Pavlune against alttab on one private Xvfb + openbox session with 10 and then 40 client applications:
# Super-Tab to panel map and first paint, Tab to repaint, Super release to activation, memory and idle CPU.
# Usage: scripts/bench-latency.sh [REPETITIONS] [IDLE_SECONDS]
# PAVLUNE_BENCH_BUILD=DIR uses binaries already built there instead of building the release flavour.
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${1:-50}
idle=${2:-60}
if [ -n "${PAVLUNE_BENCH_BUILD:-}" ]; then
  build=$PAVLUNE_BENCH_BUILD
else
  scripts/build.sh release pavlune pavlune_latency pavlune_x11_test_client
  build=build/release
fi
pavlune=$build/src/pavlune
latency=$build/bench/pavlune_latency
client=$build/tests/pavlune_x11_test_client
out=out/bench-latency
mkdir -p "$out"
source scripts/lib/private-desktop.sh
private_desktop_start latency 1920x1080
export XDG_DATA_HOME="$work/data"

client_count() { xprop -root _NET_CLIENT_LIST 2>/dev/null | tr ',' '\n' | grep -c 0x || true; }

# The clients read commands from standard input: give them a pipe that stays open and silent.
mkfifo "$work/hold"
exec {hold}<>"$work/hold"

results=$work/results.txt
: >"$results"
started=0
measure() {  # measure CLIENTS: both switchers with that many clients running
  local count=$1
  while [ "$started" -lt "$count" ]; do
    started=$((started + 1))
    "$client" --class "bench$started,Bench$(printf %02d "$started")" <&"$hold" >/dev/null 2>&1 &
    remember_pid $!
  done
  wait_for 60 bash -c "[ \$(xprop -root _NET_CLIENT_LIST | tr ',' '\n' | grep -c 0x) -ge $count ]" ||
    { echo "bench: only $(client_count) of $count clients appeared" >&2; exit 1; }

  ASAN_OPTIONS=detect_leaks=0 "$pavlune" 2>"$work/pavlune.log" &
  local pid=$!
  wait_for 30 grep -q '起動完了' "$work/pavlune.log" || { cat "$work/pavlune.log" >&2; exit 1; }
  sleep 1
  "$latency" --pid "$pid" --label "pavlune/$count" --repetitions "$repetitions" --idle-seconds "$idle" | tee -a "$results"
  kill "$pid"; wait "$pid" 2>/dev/null || true

  alttab -w 1 -mk Super_L -kk Tab >"$work/alttab.log" 2>&1 &
  pid=$!
  sleep 2
  "$latency" --pid "$pid" --label "alttab/$count" --repetitions "$repetitions" --idle-seconds "$idle" | tee -a "$results"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}
measure 10
measure 40

# Side by side: median (p90) for each metric, and pavlune's median over alttab's.
python3 - "$results" <<'EOF' | tee "$out/latency.md"
import sys, collections
rows = collections.defaultdict(dict)
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) != 6: continue
    label, metric, median, p90, mean, n = parts
    who, count = label.split('/')
    rows[(int(count), metric)][who] = (median, p90, n)
def cell(v):
    if not v: return '-'
    median, p90, n = v
    return median if p90 == '-' else f"{median} ({p90}) n={n}"
print("| clients | metric | pavlune median (p90) | alttab median (p90) | pavlune / alttab |")
print("|---|---|---|---|---|")
for (count, metric), who in sorted(rows.items()):
    p, a = who.get('pavlune'), who.get('alttab')
    try: ratio = f"{float(p[0]) / float(a[0]):.2f}"
    except Exception: ratio = '-'
    print(f"| {count} | {metric} | {cell(p)} | {cell(a)} | {ratio} |")
EOF
echo "Table: $out/latency.md"
