#!/usr/bin/env bash
# Runs every benchmark of a build: the Google Benchmark programs (bin/bench_*),
# the cold folder load against its peers, the large collections (warm
# start, memory per image, frames of the map view) and the near-duplicate
# search against its peer.
#
# Usage: bench/run.sh [BUILD_DIR]   (default build/release; `make bench` passes its build)
# Settings: see bench_load.sh and bench_scale.sh. The collections default to
# 2,000 images; VORLANE_BENCH_SCALE_SIZES="10000 100000" (or
# `make bench BENCH_SIZES="10000 100000"`) measures the sizes of the goals.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_arg=${1:-$here/../build/release}
[ -d "$build_arg" ] || { echo "run.sh: no build folder $build_arg (make build)" >&2; exit 1; }
build=$(cd "$build_arg" && pwd)

failed=()
shopt -s nullglob
programs=("$build"/bin/bench_*)
shopt -u nullglob
if [ ${#programs[@]} -eq 0 ]; then
    echo "run.sh: no benchmark programs in $build/bin (Google Benchmark not found when configuring?)" >&2
fi
for program in "${programs[@]}"; do
    if [ ! -f "$program" ] || [ ! -x "$program" ]; then continue; fi
    echo
    echo "=== $(basename "$program")"
    "$program" || failed+=("$(basename "$program")")
done

echo
echo "=== folder load"
bash "$here/bench_load.sh" "$build" || failed+=(bench_load.sh)

echo
echo "=== formats through their libraries"
bash "$here/bench_formats.sh" "$build" || failed+=(bench_formats.sh)

echo
echo "=== large collections"
bash "$here/bench_scale.sh" "$build" || failed+=(bench_scale.sh)

echo
echo "=== near-duplicates"
bash "$here/duplicates.sh" "$build" || failed+=(duplicates.sh)

if [ ${#failed[@]} -gt 0 ]; then
    echo "run.sh: failed: ${failed[*]}" >&2
    exit 1
fi
