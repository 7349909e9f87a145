#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh              install, the fuzz tree (build-fuzz/), the release tree (build/),
#                                the short fuzz runs, then the unit tests of the release tree
#   scripts/test.sh --sanitize   install, the sanitizer tree (build-sanitize/), then its unit tests
#                                under ASan and UBSan
# A failing stage ends the run, so the unit tests do not run after a failed fuzz run.
# Each stage prints its time, and the end prints ccache's counts for this run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

jobs=$(nproc)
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
trap summary EXIT

stage install "$top/scripts/install-deps.sh"

# The three build trees fit in the cache together (they take a few GB, ccache's default is 5 GB).
max_kb=$(ccache -k max_size | awk '{ v = $1 + 0; u = substr($1, length($1)); if (u == "i") u = substr($1, length($1) - 1, 1);
  print int(v * (u == "T" ? 1024^3 : u == "G" ? 1024^2 : u == "M" ? 1024 : 1)) }')
if [ "$max_kb" -lt $((10 * 1024 * 1024)) ]; then export CCACHE_MAXSIZE=10G; fi

if [ "${1:-}" = "--sanitize" ]; then
  stage build-sanitize "$top/scripts/build.sh" sanitize
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  stage unit-tests bash -c 'set -o pipefail; cd "$1" && ctest -j"$2" --timeout 600 | tee "$ctest_log"' _ "$top/build-sanitize" "$jobs"
  exit
fi

stage build-fuzz "$top/scripts/build.sh" fuzz
stage build-release "$top/scripts/build.sh" release
stage fuzz-runs bash -c 'cd "$1" && ctest -L fuzz -j"$2"' _ "$top/build-fuzz" "$jobs"
# Most cases wait (on child processes, sockets and timers) rather than compute, so four times as
# many run at once as there are cores.
stage unit-tests bash -c 'set -o pipefail; cd "$1" && ctest -j"$2" | tee "$ctest_log"' _ "$top/build" $((jobs * 4))
