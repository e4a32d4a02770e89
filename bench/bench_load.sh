#!/usr/bin/env bash
# Cold folder load: how many camera-sized JPEG photos (12 megapixels) per second
# vorlane-cli turns into arranged thumbnails, cold (empty caches) and warm
# (thumbnail database and sort cache kept), and how fast the thumbnail + feature
# path alone is, against djpeg -scale 1/8 (decoding only, the floor) and
# vipsthumbnail (thumbnails at 128 pixels), both run on every core, over the same
# files in the same run. Also the peak resident memory of a cold and a warm load.
#
# Usage: bench/bench_load.sh BUILD_DIR [IMAGES]
#   IMAGES               photos in the test folder (default 200, or $VORLANE_BENCH_IMAGES)
#   VORLANE_BENCH_RUNS   timed rounds, every command once per round (default 5)
#   VORLANE_BENCH_CORES  processes the peers run at once (default: every core, nproc)
#   VORLANE_BENCH_CACHE, VORLANE_BENCH_PHOTOS: where the photos are kept and made from (see photos.sh)
set -euo pipefail

usage() {
    echo "usage: $0 BUILD_DIR [IMAGES]" >&2
    exit 2
}

if [ $# -lt 1 ] || [ $# -gt 2 ]; then usage; fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
images=${2:-${VORLANE_BENCH_IMAGES:-200}}
runs=${VORLANE_BENCH_RUNS:-5}
cores=${VORLANE_BENCH_CORES:-$(nproc)}
cli=$build/bin/vorlane-cli

[[ $images =~ ^[1-9][0-9]*$ ]] || { echo "bench_load: IMAGES must be a positive number, not '$images'" >&2; exit 2; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench_load: VORLANE_BENCH_RUNS must be a positive number" >&2; exit 2; }
[[ $cores =~ ^[1-9][0-9]*$ ]] || { echo "bench_load: VORLANE_BENCH_CORES must be a positive number" >&2; exit 2; }
[ -n "${EPOCHREALTIME:-}" ] || { echo "bench_load: needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }
[ -x "$cli" ] || { echo "bench_load: $cli not found; build the project first" >&2; exit 1; }
for tool in vipsthumbnail djpeg /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench_load: $tool is not installed (make deps)" >&2; exit 1; }
done

dir=$(bash "$here/photos.sh" "$build" "$images" camera)
files=("$dir"/*.jpg)
[ ${#files[@]} -eq "$images" ] || { echo "bench_load: ${#files[@]} photos in $dir, not $images" >&2; exit 1; }
megabytes=$(du -smL "$dir" | cut -f1)
echo "bench_load: $images photos of 12 megapixels, $megabytes MB, in $dir"

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlane-bench-load.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM # so that an interrupted run cleans up too
mkdir -p "$work/cold" "$work/warm" "$work/features" "$work/vips" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime # keeps Qt quiet

# --- check that cold and warm are what they claim ------------------------------
# expect_run CACHE DECODED computed|restored
expect_run() {
    local cache=$1 decoded=$2 arrangement=$3 log
    log=$(VORLANE_CACHE_DIR=$cache "$cli" arrange "$dir" 2>&1 >/dev/null) || { echo "$log" >&2; exit 1; }
    if ! grep -q "$images images, $decoded decoded" <<<"$log" || ! grep -q "arrangement $arrangement" <<<"$log"; then
        echo "bench_load: expected $images images, $decoded decoded, arrangement $arrangement from vorlane-cli, got:" >&2
        echo "$log" >&2
        exit 1
    fi
}
expect_run "$work/cold" "$images" computed
expect_run "$work/warm" "$images" computed
expect_run "$work/warm" 0 restored

# --- timing ------------------------------------------------------------------
# Rounds: every command once per round, one untimed round first. The load on a
# shared machine drifts; commands timed side by side in one round meet the same
# load, so each ratio is the median of the ratios within the rounds.
names=(cold warm features djpeg vips)
labels=("vorlane arrange, cold" "vorlane arrange, warm" "vorlane features (thumbnail+features)"
    "djpeg -scale 1/8, $cores at once" "vipsthumbnail --size 128, $cores at once")

run_cold() { VORLANE_CACHE_DIR=$work/cold "$cli" arrange "$dir" >/dev/null 2>&1; }
run_warm() { VORLANE_CACHE_DIR=$work/warm "$cli" arrange "$dir" >/dev/null 2>&1; }
run_features() { VORLANE_CACHE_DIR=$work/features "$cli" features "${files[@]}" >/dev/null 2>&1; }
# The peers on every core: djpeg takes one file per process; vipsthumbnail
# takes many, in batches that keep every core busy to the end.
batch=$(((images + cores * 4 - 1) / (cores * 4)))
run_djpeg() { printf '%s\0' "${files[@]}" | xargs -0 -P "$cores" -n 1 djpeg -scale 1/8 -outfile /dev/null; }
run_vips() {
    printf '%s\0' "${files[@]}" |
        VIPS_CONCURRENCY=1 xargs -0 -P "$cores" -n "$batch" vipsthumbnail --size 128 -o "$work/vips/%s.jpg"
}
prepare_cold() { rm -rf "$work/cold" && mkdir "$work/cold"; }

now_us() { echo "${EPOCHREALTIME/[.,]/}"; }

# Sets cpu_now to the CPU seconds (user + system) the shell's finished children
# used so far. Call it directly: in a subshell, `times` counts other children.
children_cpu() {
    times >"$work/times"
    cpu_now=$(awk 'END { for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } printf "%.3f", s }' "$work/times")
}

declare -A times # name -> seconds of each timed round, space separated
declare -A cpu   # name -> CPU seconds of each timed round
for ((round = 0; round <= runs; round++)); do
    if ((round == 0)); then
        echo "bench_load: warm-up round"
    else
        echo "bench_load: round $round of $runs"
    fi
    for name in "${names[@]}"; do
        [ "$name" != cold ] || prepare_cold
        children_cpu
        cpu_before=$cpu_now
        start=$(now_us)
        "run_$name"
        end=$(now_us)
        children_cpu
        if ((round > 0)); then
            times[$name]+="$(awk -v d=$((end - start)) 'BEGIN { printf "%.6f", d / 1e6 }') "
            cpu[$name]+="$(awk -v a="$cpu_before" -v b="$cpu_now" 'BEGIN { printf "%.3f", b - a }') "
        fi
    done
done

# --- figures -----------------------------------------------------------------
# median LIST: the median of whitespace-separated numbers.
median() {
    tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# ratios A B: the per-round quotients of A's and B's times.
ratios() {
    paste -d ' ' <(tr ' ' '\n' <<<"${times[$1]}" | grep .) <(tr ' ' '\n' <<<"${times[$2]}" | grep .) |
        awk '{ printf "%.6f ", $1 / $2 }'
}
# range LIST DECIMALS: the smallest and the largest number of the list.
range() {
    tr ' ' '\n' <<<"$1" | grep . | sort -g |
        awk -v d="$2" 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%." d "f..%." d "f", lo, hi }'
}

printf '\nfolder load, %d photos of 12 megapixels, %d rounds (median; process start included)\n' "$images" "$runs"
printf '  %-40s %10s %10s %12s   %s\n' "" "time" "images/s" "CPU/image" "fastest..slowest round"
for index in "${!names[@]}"; do
    name=${names[index]}
    m=$(median "${times[$name]}")
    printf '  %-40s %8.3f s %10.1f %9.1f ms   %s s\n' "${labels[index]}" "$m" \
        "$(awk -v n="$images" -v t="$m" 'BEGIN { print n / t }')" \
        "$(awk -v n="$images" -v c="$(median "${cpu[$name]}")" 'BEGIN { print c * 1000 / n }')" \
        "$(range "${times[$name]}" 3)"
done

printf 'throughput ratios within a round (median, range; vorlane images/s over the peer'"'"'s, 1 is as fast)\n'
ratio_line() {
    local label=$1 list
    list=$(ratios "$2" "$3")
    printf '  %-40s %10.2f   %s\n' "$label" "$(median "$list")" "$(range "$list" 2)"
}
ratio_line "vorlane cold / djpeg (goal >= 0.90)" djpeg cold
ratio_line "vorlane cold / vipsthumbnail" vips cold
ratio_line "vorlane features / djpeg" djpeg features
ratio_line "vorlane features / vipsthumbnail" vips features
ratio_line "warm speed-up (cold time / warm time)" cold warm
cpu_ratio_line() { # the peer's CPU per image over vorlane's: throughput per core
    printf '  %-40s %10.2f\n' "$1" "$(awk -v p="$(median "${cpu[$2]}")" -v v="$(median "${cpu[$3]}")" 'BEGIN { print p / v }')"
}
printf 'per core (CPU time per image of the peer over vorlane'"'"'s; what the ratios above become on an idle machine\n'
printf 'when vorlane, too, keeps every core busy)\n'
cpu_ratio_line "vorlane cold / djpeg" djpeg cold
cpu_ratio_line "vorlane cold / vipsthumbnail" vips cold

# --- memory ------------------------------------------------------------------
peak_kb() { # CACHE: the peak resident memory of one arrange, in KB
    /usr/bin/time -f '%M' -o "$work/peak" env VORLANE_CACHE_DIR="$1" "$cli" arrange "$dir" >/dev/null 2>&1
    tail -1 "$work/peak"
}
prepare_cold
printf 'peak resident memory (one run each)\n'
for which in cold warm; do
    kb=$(peak_kb "$work/$which")
    printf '  %-40s %8d MB %8.0f KB per image\n' "vorlane arrange, $which" $((kb / 1024)) \
        "$(awk -v k="$kb" -v n="$images" 'BEGIN { print k / n }')"
done
