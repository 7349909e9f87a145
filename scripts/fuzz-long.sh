#!/usr/bin/env bash
# Long fuzz runs, by hand: every fuzz target (or those whose CTest name matches the regex) runs
# for the given seconds from a copy of its seed corpus. The next scripts/test.sh returns the
# fuzz tree to the short runs. Long runs build every library at -O2, for more inputs a second.
#   scripts/fuzz-long.sh [seconds per target, default 600] [regex]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
"$top/scripts/install-deps.sh"
OV_FUZZ_SECONDS=$seconds OV_FUZZ_OPTIMIZE_ALL=ON "$top/scripts/build.sh" fuzz
cd "$top/build-fuzz"
ctest -L fuzz -j"$(nproc)" ${2:+-R "$2"}
