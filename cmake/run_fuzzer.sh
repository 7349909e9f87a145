#!/usr/bin/env bash
# Short fuzz run for CTest: fuzzer binary, work corpus folder, seconds, optional seed folder.
set -eu
fuzzer=$1 work=$2 seconds=$3 seeds=${4:-}
rm -rf "$work"; mkdir -p "$work"
if [ -n "$seeds" ] && [ -d "$seeds" ]; then cp -r "$seeds"/. "$work"/; fi
exec "$fuzzer" -artifact_prefix="$work.crash-" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "$work"
