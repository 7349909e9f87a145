#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh              install, the release tree (build/) and its unit tests with the fuzz
#                                tree (build-fuzz/) building beside them, then the short fuzz runs
#   scripts/test.sh --sanitize   install, the sanitizer tree (build-sanitize/), then its unit tests
#                                under ASan and UBSan
# OV_JOBS in the environment sets the build jobs and the test runner's base count (default: the
# cores this may use).
# A failing stage ends the run, so the fuzz runs do not run after failed unit tests.
# Each stage prints its time, and the end prints ccache's counts for this run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

jobs=${OV_JOBS:-$(nproc)}
export CTEST_OUTPUT_ON_FAILURE=1
export CCACHE_BASEDIR=$top
# This run's own ccache counts, whatever else shares the cache.
CCACHE_STATSLOG=$(mktemp "${TMPDIR:-/tmp}/ov-ccache-stats.XXXXXX")
export CCACHE_STATSLOG

stages=()
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  stages+=("$(printf '%-14s %5d s' "$name" $((SECONDS - start)))")
  echo "== $name took $((SECONDS - start)) s"
}
summary() {
  echo "== stage times"
  printf '   %s\n' "${stages[@]}"
  echo "== ccache, this run"
  # ccache 4.7 crashes on an empty log (nothing went through it, e.g. with CCACHE_DISABLE).
  if [ -s "$CCACHE_STATSLOG" ]; then
    ccache --show-log-stats | sed 's/^/   /' || true
  else
    echo "   no compilation went through ccache"
  fi
  rm -f "$CCACHE_STATSLOG"
  # The test runner's closing line stays the last line of the run.
  if [ -s "$ctest_log" ]; then grep -E 'tests passed|tests failed' "$ctest_log" | tail -n 1 || true; fi
  rm -f "$ctest_log"
}
ctest_log=$(mktemp "${TMPDIR:-/tmp}/ov-ctest.XXXXXX")
export ctest_log
fuzz_pid=
fuzz_log=
# A run that ends early stops the fuzz tree's build that goes on beside it.
stop_fuzz_build() {
  if [ -n "$fuzz_pid" ]; then
    kill -- -"$fuzz_pid" 2>/dev/null || true
    wait "$fuzz_pid" 2>/dev/null || true
  fi
  if [ -n "$fuzz_log" ]; then rm -f "$fuzz_log"; fi
}
trap 'stop_fuzz_build; summary' EXIT

# The slowest cases start first, so that none of them is the last minutes of the unit tests: a
# tree without a history of its own starts from scripts/test-costs.txt (CTest's cost file). The
# file is a test run's Testing/Temporary/CTestCostData.txt, cases of 2 s and more, e.g.
#   awk '$0 == "---" { exit } NF == 3 && $3 >= 2 { printf "%s 1 %.1f\n", $1, $3 }' <that file>
seed_test_costs() {
  local costs=$1/Testing/Temporary/CTestCostData.txt
  if [ ! -e "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "$top/scripts/test-costs.txt" "$costs"
  fi
}

stage install "$top/scripts/install-deps.sh"

# The three build trees fit in the cache together (they take a few GB, ccache's default is 5 GB).
max_kb=$(ccache -k max_size | awk '{ v = $1 + 0; u = substr($1, length($1)); if (u == "i") u = substr($1, length($1) - 1, 1);
  print int(v * (u == "T" ? 1024^3 : u == "G" ? 1024^2 : u == "M" ? 1024 : 1)) }')
if [ "$max_kb" -lt $((10 * 1024 * 1024)) ]; then export CCACHE_MAXSIZE=10G; fi

if [ "${1:-}" = "--sanitize" ]; then
  stage build-sanitize "$top/scripts/build.sh" sanitize
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  seed_test_costs "$top/build-sanitize"
  stage unit-tests bash -c 'set -o pipefail; cd "$1" && ctest -j"$2" --timeout 600 | tee "$ctest_log"' _ "$top/build-sanitize" "$jobs"
  exit
fi

# The fuzz tree builds beside the release tree and its unit tests at the lowest priority: it takes
# the processor time they leave (the release tree's configuration and last links, the unit tests'
# waits on child processes, sockets and timers) and slows neither. It stays in this session (the
# scheduler weighs each session's group of processes apart, and nice works only inside a group)
# in a process group of its own, so that an early end stops all of it; its output follows once
# it is done.
fuzz_log=$(mktemp "${TMPDIR:-/tmp}/ov-build-fuzz.XXXXXX")
fuzz_start=$SECONDS
set -m
nice -n 19 "$top/scripts/build.sh" fuzz </dev/null >"$fuzz_log" 2>&1 &
fuzz_pid=$!
set +m
finish_fuzz_build() {
  local status=0
  wait "$fuzz_pid" || status=$?
  fuzz_pid=
  cat "$fuzz_log"
  stages+=("$(printf '%-14s %5d s in all, beside build-release and unit-tests' fuzz-tree $((SECONDS - fuzz_start)))")
  return "$status"
}

stage build-release "$top/scripts/build.sh" release
seed_test_costs "$top/build"
# Most cases wait (on child processes, sockets and timers) rather than compute, so four times as
# many run at once as there are cores.
stage unit-tests bash -c 'set -o pipefail; cd "$1" && ctest -j"$2" | tee "$ctest_log"' _ "$top/build" $((jobs * 4))
stage build-fuzz finish_fuzz_build
stage fuzz-runs bash -c 'cd "$1" && ctest -L fuzz -j"$2"' _ "$top/build-fuzz" "$jobs"
