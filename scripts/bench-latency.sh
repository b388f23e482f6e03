#!/usr/bin/env bash
# Times Pavlune against alttab on one private Xvfb + openbox session and prints one table with the ratios:
# Super-Tab to panel map and first paint (10 and 40 clients, and 40 under picom), Tab to repaint, Super release
# to _NET_ACTIVE_WINDOW (test clients and xterm clients), CPU and wake-ups while the panel is up and still and
# while idle, and the proportional memory broken down by mapping.
# The two switchers take turns in rounds (A B, then B A, ...) so a change in the machine's load falls on both.
# Then Pavlune alone under a private headless sway with 10 foot clients: Super-Tab to the panel's first frame on
# the output, Tab to the repainted frame, release to sway's focus event, with the gesture started by sway's IPC
# binding and by the commands a compositor's own binding runs; then under KWin with 10 zenity clients; a second
# table sets them beside X11.
# Usage: scripts/bench-latency.sh [--short] [REPETITIONS] [IDLE_SECONDS]
#   --short: few repetitions and short quiet periods, for a quick look (default 40 repetitions, 60 s idle).
# PAVLUNE_BENCH_BUILD=DIR uses binaries already built there instead of building the release flavour.
set -euo pipefail
cd "$(dirname "$0")/.."
short=0
if [ "${1:-}" = "--short" ]; then short=1; shift; fi
if [ "$short" = 1 ]; then
  repetitions=${1:-12}; idle=${2:-20}; shown=6; rounds=2; sway_repetitions=12
else
  repetitions=${1:-40}; idle=${2:-60}; shown=15; rounds=4; sway_repetitions=30
fi
per_round=$(( (repetitions + rounds - 1) / rounds ))
if [ -n "${PAVLUNE_BENCH_BUILD:-}" ]; then
  build=$PAVLUNE_BENCH_BUILD
else
  scripts/build.sh release pavlune pavlune-switch pavlune_latency pavlune_latency_sway pavlune_latency_kwin \
    pavlune_x11_test_client
  build=build/release
fi
pavlune=$build/src/pavlune
latency=$build/bench/pavlune_latency
latency_sway=$build/bench/pavlune_latency_sway
latency_kwin=$build/bench/pavlune_latency_kwin
client=$build/tests/pavlune_x11_test_client
out=out/bench-latency
mkdir -p "$out"
source scripts/lib/private-desktop.sh
private_desktop_start latency 1920x1080
export XDG_DATA_HOME="$work/data"

client_count() { xprop -root _NET_CLIENT_LIST 2>/dev/null | tr ',' '\n' | grep -c 0x || true; }
wait_clients() {  # wait_clients N: until the manager lists at least N clients
  wait_for 60 bash -c "[ \$(xprop -root _NET_CLIENT_LIST | tr ',' '\n' | grep -c 0x) -ge $1 ]" ||
    { echo "bench: only $(client_count) of $1 clients appeared" >&2; exit 1; }
}

# The clients read commands from standard input: give them a pipe that stays open and silent.
mkfifo "$work/hold"
exec {hold}<>"$work/hold"

results=$work/results.txt
: >"$results"
test_clients=()
start_test_clients() {  # start_test_clients N: until N test clients run
  while [ "${#test_clients[@]}" -lt "$1" ]; do
    local n=$(( ${#test_clients[@]} + 1 ))
    "$client" --class "bench$n,Bench$(printf %02d "$n")" <&"$hold" >/dev/null 2>&1 &
    test_clients+=($!); remember_pid $!
  done
  wait_clients "$1"
}
stop_test_clients() {
  for pid in "${test_clients[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${test_clients[@]}"; do wait "$pid" 2>/dev/null || true; done
  test_clients=()
}

# Proportional set of PID by mapping: Qt libraries, other libraries, fonts, images and shared pixel buffers,
# heap (brk and anonymous), stacks, the rest. Printed as result lines in KiB.
memory_breakdown() {  # memory_breakdown PID LABEL
  python3 - "$1" "$2" <<'EOF' >>"$results"
import re, sys, collections
pid, label = sys.argv[1], sys.argv[2]
groups = collections.Counter()
name = ''
for line in open(f'/proc/{pid}/smaps'):
    if re.match(r'^[0-9a-f]+-[0-9a-f]+ ', line):
        parts = line.split(None, 5)
        name = parts[5].strip() if len(parts) > 5 else ''
        continue
    if not line.startswith('Pss:'):
        continue
    kib = int(line.split()[1])
    base = name.rsplit('/', 1)[-1]
    if '/libQt6' in name or '/qt6/plugins/' in name:
        group = 'qt'
    elif re.search(r'\.(ttf|otf|ttc|pcf(\.gz)?|pfb)$', name) or 'fontconfig' in name:
        group = 'fonts'
    elif re.search(r'\.(png|svg|svgz|xpm|jpe?g|icon-theme\.cache)$', name) or name.startswith('/SYSV') or 'memfd:' in name:
        group = 'images'
    elif re.search(r'\.so(\.|$)', base):
        group = 'libs'
    elif name in ('[heap]', ''):
        group = 'heap'
    elif name.startswith('[stack'):
        group = 'stack'
    elif name and not name.startswith('['):
        group = 'program'
    else:
        group = 'other'
    groups[group] += kib
total = sum(groups.values())
print(f'{label} pss_total_kib {total} - - 1')
for group in ('qt', 'libs', 'fonts', 'images', 'heap', 'stack', 'program', 'other'):
    print(f'{label} pss_{group}_kib {groups[group]} - - 1')
EOF
}

# One block of one switcher: start it, time it, optionally hold it up and leave it idle, stop it.
# block WHO SCENARIO REPETITIONS SHOWN_SECONDS IDLE_SECONDS MEMORY(0|1)
block() {
  local who=$1 scenario=$2 reps=$3 shown_s=$4 idle_s=$5 memory=$6 pid
  if [ "$who" = pavlune ]; then
    ASAN_OPTIONS=detect_leaks=0 "$pavlune" 2>"$work/pavlune.log" &
    pid=$!
    wait_for 30 grep -q '起動完了' "$work/pavlune.log" || { cat "$work/pavlune.log" >&2; exit 1; }
  else
    alttab -w 1 -mk Super_L -kk Tab >"$work/alttab.log" 2>&1 &
    pid=$!
  fi
  sleep 1.5
  "$latency" --pid "$pid" --label "$who/$scenario" --repetitions "$reps" --shown-seconds "$shown_s" \
    --idle-seconds "$idle_s" >>"$results"
  [ "$memory" = 1 ] && memory_breakdown "$pid" "$who/$scenario"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

# measure SCENARIO [quiet]: both switchers in alternating rounds; the last round of each also holds the panel
# up, idles and reads the memory when asked.
measure() {
  local scenario=$1 quiet=${2:-} r first second
  for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then first=pavlune second=alttab; else first=alttab second=pavlune; fi
    local s=0 i=0 m=0
    if [ "$r" = "$rounds" ] && [ -n "$quiet" ]; then s=$shown; i=$idle; m=1; fi
    echo "bench: $scenario round $r/$rounds ($(cut -d' ' -f1-3 /proc/loadavg) load)" >&2
    block "$first" "$scenario" "$per_round" "$s" "$i" "$m"
    block "$second" "$scenario" "$per_round" "$s" "$i" "$m"
  done
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
start_test_clients 10
measure 10
start_test_clients 40
measure 40 quiet

picom --backend xrender --no-fading-openclose >"$work/picom.log" 2>&1 &
picom_pid=$!; remember_pid $picom_pid
sleep 1
measure 40-picom
kill "$picom_pid"; wait "$picom_pid" 2>/dev/null || true

stop_test_clients
xterms=()
for n in $(seq 1 10); do
  xterm -name "xterm$n" -class "XTerm$n" -geometry 60x10 -e cat <&"$hold" >/dev/null 2>&1 &
  remember_pid $!
done
wait_clients 10
measure 10-xterm

# Under sway the harness starts the compositor, its clients and the switcher itself.
echo "bench: sway ($(cut -d' ' -f1-3 /proc/loadavg) load)" >&2
"$latency_sway" --binary "$pavlune" --label pavlune/sway-10 --clients 10 --repetitions "$sway_repetitions" >>"$results"
# The same gestures started the way a compositor without an IPC we speak starts them: its binding runs a command.
for trigger in command program; do
  "$latency_sway" --binary "$pavlune" --label "pavlune/sway-$trigger" --clients 10 --repetitions "$sway_repetitions" \
    --trigger "$trigger" >>"$results"
done
# Under KWin (10 zenity clients) the gesture starts at Plasma's shortcut, which Pavlune's script holds.
echo "bench: kwin ($(cut -d' ' -f1-3 /proc/loadavg) load)" >&2
"$latency_kwin" --binary "$pavlune" --label pavlune/kwin-10 --clients 10 --repetitions "$sway_repetitions" >>"$results"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$results" "$load_before" "$load_after" "$repetitions" "$rounds" <<'EOF' | tee "$out/latency.md"
import sys, collections, statistics
path, load_before, load_after, reps, rounds = sys.argv[1:]
samples = collections.defaultdict(list)   # (who, scenario, metric) -> pooled samples
single = {}                               # (who, scenario, metric) -> one value
for line in open(path):
    parts = line.split()
    if len(parts) < 3 or '/' not in parts[0]:
        continue
    who, scenario = parts[0].split('/', 1)
    if parts[2] == 'samples':
        samples[(who, scenario, parts[1])] += [float(x) for x in parts[3:]]
    elif len(parts) == 6 and parts[3] == '-':
        single[(who, scenario, parts[1])] = float(parts[2])
    elif parts[1] == 'missed_shows':
        single[(who, scenario, 'missed_shows')] = single.get((who, scenario, 'missed_shows'), 0) + float(parts[2])

def value(who, scenario, metric):
    v = samples.get((who, scenario, metric))
    if v:
        return statistics.median(v), len(v)
    if (who, scenario, metric) in single:
        return single[(who, scenario, metric)], 1
    return None, 0

rows = [
    ('Tab → panel mapped (ms)', '10', 'tab_to_map_ms', '≤ 1.0×'),
    ('Tab → panel mapped (ms)', '40', 'tab_to_map_ms', '≤ 1.0×'),
    ('Tab → panel mapped (ms)', '40-picom', 'tab_to_map_ms', 'reported'),
    ('Tab → first paint (ms)', '10', 'tab_to_first_paint_ms', '≤ 1.0×'),
    ('Tab → first paint (ms)', '40', 'tab_to_first_paint_ms', '≤ 1.0×'),
    ('Tab → first paint (ms)', '40-picom', 'tab_to_first_paint_ms', 'reported'),
    ('Tab → selection repainted (ms)', '10', 'tab_to_repaint_ms', '≤ 0.5×'),
    ('Tab → selection repainted (ms)', '40', 'tab_to_repaint_ms', '≤ 0.5×'),
    ('release → _NET_ACTIVE_WINDOW (ms)', '10', 'release_to_active_ms', '≤ 1.0×'),
    ('release → _NET_ACTIVE_WINDOW (ms)', '40', 'release_to_active_ms', '≤ 1.0×'),
    ('release → _NET_ACTIVE_WINDOW (ms)', '40-picom', 'release_to_active_ms', 'reported'),
    ('release → _NET_ACTIVE_WINDOW (ms)', '10-xterm', 'release_to_active_ms', '≤ 1.0×'),
    ('Tab → panel mapped (ms)', '10-xterm', 'tab_to_map_ms', '≤ 1.0×'),
    ('shown and still: CPU (%)', '40', 'shown_cpu_percent', 'reported'),
    ('shown and still: wake-ups / min', '40', 'shown_wakeups_per_min', '0 (poll-free)'),
    ('idle: CPU (ms / min)', '40', 'idle_cpu_ms_per_min', 'reported'),
    ('idle: wake-ups / min', '40', 'idle_wakeups_per_min', 'named timers only'),
    ('PSS total (KiB)', '40', 'pss_total_kib', '≤ 20480 KiB'),
]
for group in ('qt', 'libs', 'fonts', 'images', 'heap', 'stack', 'program', 'other'):
    rows.append((f'  PSS {group} (KiB)', '40', f'pss_{group}_kib', ''))

def fmt(v, metric):
    if v is None: return '-'
    if metric.endswith('_kib') or 'wakeups' in metric: return f'{v:.0f}'
    return f'{v:.2f}' if metric.endswith('_ms') else f'{v:.3f}'

print(f'Load average before {load_before}, after {load_after}; {reps} repetitions per switcher and scenario '
      f'in {rounds} alternating rounds; times are medians of the pooled samples.')
print()
print('| measure | clients | pavlune | alttab | pavlune / alttab | goal |')
print('|---|---|---|---|---|---|')
for title, scenario, metric, goal in rows:
    p, pn = value('pavlune', scenario, metric)
    a, an = value('alttab', scenario, metric)
    ratio = f'{p / a:.2f}' if p is not None and a else '-'
    print(f'| {title} | {scenario} | {fmt(p, metric)} | {fmt(a, metric)} | {ratio} | {goal} |')
print()
print('Pavlune under X11 (openbox, 10 test clients) and under sway (10 foot clients). The first frame is the X '
      "server's first damage of the panel under X11, and under sway the first frame the compositor shows on its "
      'output with the panel in it (stamped by sway; it includes the wait for the output\'s next 60 Hz frame).')
print()
print('Under sway the gesture starts three ways: its binding over sway\'s IPC, and (as under a compositor whose '
      'own binding runs a command) `pavlune --switch` or the small `pavlune-switch`, each run through `sh -c`.')
print()
print('Under KWin (10 zenity clients) Plasma\'s shortcut, which Pavlune\'s script holds, starts it; KWin lends no '
      'screen copies, so its first frame is the moment the switcher committed it (its own log stamp), a measure '
      'the sway runs take too; activation is what KWin\'s scripting reports to a script of the harness.')
print()
print('| measure | X11 | sway, IPC binding | sway, `pavlune --switch` | sway, `pavlune-switch` | KWin, Plasma shortcut | goal |')
print('|---|---|---|---|---|---|---|')
for title, x11, sway, goal in [
        ('Super-Tab → first frame (ms)', 'tab_to_first_paint_ms', 'tab_to_first_frame_shown_ms', '≤ 16.7 (one 60 Hz frame)'),
        ('Super-Tab → first frame committed (ms)', 'none', 'tab_to_first_frame_committed_ms', 'reported'),
        ('Tab → selection repainted (ms)', 'tab_to_repaint_ms', 'tab_to_repaint_shown_ms', 'reported'),
        ('release → activation (ms)', 'release_to_active_ms', 'release_to_active_ms', 'reported')]:
    x, _ = value('pavlune', '10', x11)
    cells = []
    for scenario in ('sway-10', 'sway-command', 'sway-program', 'kwin-10'):
        w, n = value('pavlune', scenario, sway)
        cells.append(f'{fmt(w, sway)} (n={n})')
    print(f'| {title} | {fmt(x, x11)} | ' + ' | '.join(cells) + f' | {goal} |')
missed = {k: v for k, v in single.items() if k[2] == 'missed_shows' and v}
if missed:
    print()
    print('Missed shows: ' + ', '.join(f'{w}/{s} {int(v)}' for (w, s, _), v in sorted(missed.items())))
EOF
cp "$results" "$out/results.txt"  # every sample, for a closer look
echo "Table: $out/latency.md"
