#!/usr/bin/env bash
# Builds the fuzz entry points (fuzz/) with clang and runs them.
#   scripts/fuzz.sh ci [seconds]            replay every corpus in fuzz/corpus, then fuzz each target for a bounded
#                                           time (default 12 s each); what fuzzing finds is not kept
#   scripts/fuzz.sh campaign [seconds] [target...]
#                                           longer runs (default 600 s each); new inputs go to build/fuzz/corpus,
#                                           crashes to build/fuzz/findings/<target>
# A crash found becomes a file in fuzz/corpus/<target> and a unit case beside the code it broke.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-ci}
shift || true
case "$mode" in
  ci) seconds=${1:-12}; shift || true ;;
  campaign) seconds=${1:-600}; shift || true ;;
  *) echo "usage: $0 ci [seconds] | campaign [seconds] [target...]" >&2; exit 2 ;;
esac

scripts/build.sh fuzz fuzzers >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

out=build/fuzz
# The targets that write files (preferences, icon themes, packages) flush them; in memory that costs nothing.
# Their scratch folders live under the run's own folder, which goes at the end.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then work=$(mktemp -d -p /dev/shm); else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
# A finding stops the run at once; leaks count as findings.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

status=0
printf '%-16s %8s %12s %8s\n' target replayed executions seconds
for target in "${targets[@]}"; do
  program="$out/fuzz/fuzz_$target"
  [ -x "$program" ] && [ -d "fuzz/corpus/$target" ] || { echo "no fuzz target $target" >&2; exit 2; }
  # libFuzzer may write into the folders it reads: it reads a copy, so the tree's corpus changes only by hand.
  seeds="$work/seeds-$target"
  cp -r "fuzz/corpus/$target" "$seeds"
  log="$work/$target.log"
  # Every file of the corpus, whole, as a regression case.
  if ! "$program" -runs=0 "$seeds" >"$log" 2>&1; then
    echo "$target: a corpus file fails:" >&2; tail -40 "$log" >&2; status=1; continue
  fi
  replayed=$(find "$seeds" -type f | wc -l)
  if [ "$mode" = campaign ]; then
    kept="$out/corpus/$target"; findings="$out/findings/$target/"
    mkdir -p "$kept" "$findings"
  else
    kept="$work/corpus-$target"; findings="$work/findings-$target/"
    mkdir -p "$kept" "$findings"
  fi
  if ! "$program" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings" -print_final_stats=1 "$kept" "$seeds" >"$log" 2>&1; then
    echo "$target: fuzzing found a fault (input kept in $findings):" >&2; tail -60 "$log" >&2
    [ "$mode" = ci ] && mkdir -p "$out/findings" && cp -r "$findings" "$out/findings/$target" 2>/dev/null || true
    status=1; continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  printf '%-16s %8s %12s %8s\n' "$target" "$replayed" "${runs:-?}" "${took:-$seconds}"
done
exit $status
