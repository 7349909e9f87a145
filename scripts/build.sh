#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [release|bench|sanitize|fuzz] [extra ninja targets...]
# release  -> build/          (GCC, -O2): libraries, programs and tests
# bench    -> build/bench/    the benchmark programs of the release tree, which its default
#                             build leaves out
# sanitize -> build-sanitize/ (GCC, AddressSanitizer + UndefinedBehaviorSanitizer)
# fuzz     -> build-fuzz/     (clang, libFuzzer targets with ASan + UBSan); OV_FUZZ_SECONDS in
#                             the environment sets each run's seconds, else they share a budget;
#                             most libraries at -O0 unless OV_FUZZ_OPTIMIZE_ALL=ON
# OV_JOBS in the environment sets the number of build jobs (default: the cores this may use).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
shift || true

jobs=${OV_JOBS:-$(nproc)}
# Paths below the top folder reach ccache relative to it, so another clone of the same commit
# in another folder is served from the cache.
export CCACHE_BASEDIR=$top
case "$kind" in
  release)  dir=build;          args=(-DCMAKE_BUILD_TYPE=Release) ;;
  bench)    dir=build;          args=(-DCMAKE_BUILD_TYPE=Release -DOV_BUILD_BENCHMARKS=ON) ;;
  sanitize) dir=build-sanitize; args=(-DCMAKE_BUILD_TYPE=Sanitize -DOV_BUILD_BENCHMARKS=OFF) ;;
  fuzz)     dir=build-fuzz;     args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_FUZZ=ON
                                      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                                      "-DOV_FUZZ_SECONDS=${OV_FUZZ_SECONDS:-}"
                                      "-DOV_FUZZ_OPTIMIZE_ALL=${OV_FUZZ_OPTIMIZE_ALL:-OFF}") ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac

cmake -S "$top" -B "$top/$dir" -G Ninja "${args[@]}" >/dev/null
if [ "$kind" = fuzz ]; then
  cmake --build "$top/$dir" --target fuzzers "$@" -- -j"$jobs"
elif [ "$kind" = bench ]; then
  cmake --build "$top/$dir" --target benchmarks "$@" -- -j"$jobs"
else
  cmake --build "$top/$dir" -- -j"$jobs" "$@"
fi
