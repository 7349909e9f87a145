#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh              release build: unit tests, then the short fuzz runs
#   scripts/test.sh --sanitize   the unit tests under ASan and UBSan
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

if [ "${1:-}" = "--sanitize" ]; then
  "$top/scripts/build.sh" sanitize
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cd "$top/build-sanitize" && ctest -j"$jobs" --timeout 600
  exit
fi

"$top/scripts/build.sh" fuzz
"$top/scripts/build.sh" release
(cd "$top/build-fuzz" && ctest -L fuzz -j"$jobs")
cd "$top/build" && ctest -j"$jobs"
