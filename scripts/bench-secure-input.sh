#!/usr/bin/env bash
# The Secure Input figures: the poll with no grab, the culprit search over /proc, and the search with 20 GTK
# applications on a private accessibility bus, one of them stopped so that it never answers.
# Usage: scripts/bench-secure-input.sh [BENCH_BINARY] [benchmark arguments...]   (default: the release build's)
set -euo pipefail
cd "$(dirname "$0")/.."
bench=$(realpath "${1:-build/release/bench/pavlune_bench}")
shift || true
applications=20
source scripts/lib/private-desktop.sh
private_desktop_start bench-secure
eval "$(dbus-launch --sh-syntax)"
remember_pid "$DBUS_SESSION_BUS_PID"
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/a11y.log" 2>&1 &
remember_pid $!
has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path / --method org.freedesktop.DBus.NameHasOwner "$1" |
    grep -q true
}
wait_for 20 has_owner org.a11y.Bus || { echo "bench: no accessibility bus" >&2; exit 1; }

windows=()
for i in $(seq "$applications"); do
  /usr/bin/python3 tests/platformdbus/clients/password_window.py plain >"$work/window-$i.log" 2>&1 &
  windows+=($!)
  remember_pid $!
done
# Only one can hold the focus: all are there once every window is mapped.
all_mapped() { [ "$(xdotool search --onlyvisible --classname password_window | wc -l)" -ge "$applications" ]; }
wait_for 120 all_mapped || { echo "bench: the windows did not all appear" >&2; exit 1; }
# The last one stops answering; it is woken again before the desktop goes.
hung=${windows[-1]}
kill -STOP "$hung"
trap 'kill -CONT "$hung" 2>/dev/null; private_desktop_cleanup' EXIT

PAVLUNE_BENCH_ACCESSIBILITY_APPS=$applications "$bench" \
  --benchmark_filter='SecureInput|GrabTracker|IdentifyCulprit' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
