#!/usr/bin/env bash
# Runs every target of the fuzz tree once over each of its seeds and prints, per target, the
# slowest seed and its time for one execution. Check it before adding a seed: the short runs
# give an input 10 s (libFuzzer's -timeout), and a seed should take at most a fifth of that on
# a loaded machine, so the bound is 2000 ms; the script exits 1 when a seed takes longer.
#   scripts/fuzz-seed-times.sh [regex of target names]
# Uses the fuzz tree as scripts/build.sh fuzz leaves it (build it first). Each seed runs in a
# process of its own, with the environment of the short runs, pinned to one core (the last
# one this shell may use; OV_SEED_CORE picks another, empty for none). The time is libFuzzer's
# own ("Executed ... in N ms"), without the process start, of one execution: the short runs
# execute an input a second time when it left memory allocated (their leak check), and
# -timeout times each execution apart, so that second one is left out here. OV_SEED_BOUND_MS
# sets the bound.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree=$top/build-fuzz
filter=${1:-}
bound=${OV_SEED_BOUND_MS:-2000}
manifest=$tree/fuzz/seeds.txt
if [ ! -f "$manifest" ]; then
  echo "no fuzz tree at $tree: run scripts/build.sh fuzz first" >&2
  exit 2
fi

pin=()
if command -v taskset >/dev/null; then
  core=${OV_SEED_CORE-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
  if [ -n "$core" ]; then pin=(taskset -c "$core"); fi
fi
# The environment of the short runs (CMake's fuzz runs and cmake/run_fuzzer.sh).
export ASAN_OPTIONS=detect_leaks=1 OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ov-seed-times.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(getconf _NPROCESSORS_ONLN), pinned: ${pin[*]:-no}, bound: $bound ms"
printf '%-42s %6s %9s  %s\n' target seeds "slowest" seed
over=0
while IFS=$'\t' read -r name seeds; do
  if [ -n "$filter" ] && ! [[ $name =~ $filter ]]; then continue; fi
  fuzzer=$tree/fuzz/$name
  if [ ! -x "$fuzzer" ]; then
    printf '%-42s %6s %9s  %s\n' "$name" - - "not built"
    over=1
    continue
  fi
  count=0 slowest=-1 which="(no seeds)"
  if [ -n "$seeds" ] && [ -d "$seeds" ]; then
    while IFS= read -r -d '' seed; do
      count=$((count + 1))
      log=$scratch/run.log
      # A crash or time-out counts as over the bound; its output is kept for the reader.
      if ! (cd "$scratch" && TMPDIR=$scratch "${pin[@]}" "$fuzzer" -timeout=10 -rss_limit_mb=2048 \
            -detect_leaks=0 "$seed") >"$log" 2>&1; then
        echo "$name: $seed failed:" >&2
        tail -n 20 "$log" >&2
        ms=999999
      else
        ms=$(sed -n 's/.*Executed .* in \([0-9]*\) ms$/\1/p' "$log" | tail -n 1)
        ms=${ms:-999999}
      fi
      if [ "$ms" -gt "$slowest" ]; then slowest=$ms which=${seed#"$top"/}; fi
    done < <(find "$seeds" -type f -print0 | sort -z)
  fi
  if [ "$slowest" -gt "$bound" ]; then over=1; which="$which  OVER ${bound} ms"; fi
  printf '%-42s %6d %6s ms  %s\n' "$name" "$count" "$([ "$slowest" -ge 0 ] && echo "$slowest" || echo -)" "$which"
done < "$manifest"
exit $over
