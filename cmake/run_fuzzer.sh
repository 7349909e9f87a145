#!/usr/bin/env bash
# Short fuzz run for CTest: fuzzer binary, work corpus folder, limit, optional seed folder.
# The limit is seconds, or "seeds" to replay the seed corpus without searching.
set -eu
fuzzer=$1 work=$2 limit=$3 seeds=${4:-}
rm -rf "$work"; mkdir -p "$work"
if [ -n "$seeds" ] && [ -d "$seeds" ]; then cp -r "$seeds"/. "$work"/; fi
case "$limit" in
  seeds) bound=(-runs=0) ;;
  *) bound=(-max_total_time="$limit") ;;
esac
# The files a target writes go to a folder of this run's own, removed afterwards: a target that
# dies or is stopped leaves nothing behind in the system's temporary folder.
scratch=$(mktemp -d "$work.tmp.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
TMPDIR=$scratch "$fuzzer" -artifact_prefix="$work.crash-" "${bound[@]}" -rss_limit_mb=2048 -timeout=10 \
  -print_final_stats=1 "$work"
