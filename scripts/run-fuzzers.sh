#!/usr/bin/env bash
# Runs every fuzz target in DIR for SECONDS on its committed seed corpus (fuzz/corpus/NAME).
# New inputs go to a scratch folder, so the committed corpus is never changed by a run; the folder
# is removed after a clean run and kept, with the crashing input, after a failed one.
set -euo pipefail
dir=$1
seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$dir"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  scratch=$(mktemp -d)
  echo "== $name for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch" "$seeds"; then
    echo "$name failed; artifacts in $scratch"
    status=1
  else
    rm -rf "$scratch"
  fi
done
exit $status
