#!/usr/bin/env bash
# Folder load: how many camera-sized JPEG photos per second vorlane-cli turns
# into arranged thumbnails, cold (empty caches) and warm (thumbnail database and
# sort cache kept), and how fast the thumbnail + feature path alone is, against
# vipsthumbnail (thumbnails at 128 pixels) and djpeg -scale 1/8 (decoding only,
# the floor) on the same files in the same run.
#
# Usage: bench/bench_load.sh BUILD_DIR [IMAGES]
#   IMAGES               photos in the test folder (default 60, or $VORLANE_BENCH_IMAGES)
#   VORLANE_BENCH_RUNS   timed rounds, every command once per round (default 5)
#   VORLANE_BENCH_PHOTOS folder of source photos (default: the shared folder the build was configured with)
#   VIPS_CONCURRENCY     threads vipsthumbnail uses (default 1: Vorlane loads on one worker thread)
set -euo pipefail

usage() {
    echo "usage: $0 BUILD_DIR [IMAGES]" >&2
    exit 2
}

if [ $# -lt 1 ] || [ $# -gt 2 ]; then usage; fi
build=$(cd "$1" && pwd)
images=${2:-${VORLANE_BENCH_IMAGES:-60}}
runs=${VORLANE_BENCH_RUNS:-5}
cli=$build/bin/vorlane-cli

[[ $images =~ ^[1-9][0-9]*$ ]] || { echo "bench_load: IMAGES must be a positive number, not '$images'" >&2; exit 2; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench_load: VORLANE_BENCH_RUNS must be a positive number" >&2; exit 2; }
[ -n "${EPOCHREALTIME:-}" ] || { echo "bench_load: needs bash 5 (EPOCHREALTIME)" >&2; exit 1; }
[ -x "$cli" ] || { echo "bench_load: $cli not found; build the project first" >&2; exit 1; }
for tool in convert jpegtran vipsthumbnail djpeg; do
    command -v "$tool" >/dev/null || { echo "bench_load: $tool is not installed (make deps)" >&2; exit 1; }
done

if [ -z "${VORLANE_BENCH_PHOTOS:-}" ]; then
    shared=$(sed -n 's/^VORLANE_SHARED_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
    VORLANE_BENCH_PHOTOS=${shared:-$(dirname "$0")/../../shared}/photos
fi
mapfile -t sources < <(find "$VORLANE_BENCH_PHOTOS" -maxdepth 1 -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | sort)
[ ${#sources[@]} -gt 0 ] || { echo "bench_load: no JPEG photos in $VORLANE_BENCH_PHOTOS" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlane-bench-load.XXXXXX")
cleanup() {
    local running pids pid
    running=$(jobs -p) # photo writers still busy when the script fails
    if [ -n "$running" ]; then
        mapfile -t pids <<<"$running"
        for pid in "${pids[@]}"; do
            kill -- "-$pid" 2>/dev/null || true # its process group: the writer and the converter it started
        done
    fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM # so that an interrupted run cleans up too
dir=$work/photos
mkdir -p "$dir" "$work/cold" "$work/warm" "$work/features" "$work/vips" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime # keeps Qt quiet
export VIPS_CONCURRENCY=${VIPS_CONCURRENCY:-1}

# --- the test folder ---------------------------------------------------------
# One photo per source: a crop blown up to 12 megapixels in landscape or
# portrait, with some grain so that the files are as large as a camera's (3 to
# 4 MB) and cost as much to decode. Beyond the sources, lossless flips and
# rotations of those photos (jpegtran is far cheaper than a resize): other files
# with other features at the same decoding cost.
make_photo() {
    local index=$1 source=$2 out=$3
    local gravities=(center northwest southeast northeast southwest)
    local crop=$((100 - (index * 7) % 35)) size=4000x3000
    ((index % 3 != 2)) || size=3000x4000
    convert "$source" -gravity "${gravities[index % 5]}" -crop "${crop}%x${crop}%+0+0" +repage \
        -attenuate 0.8 +noise Gaussian -filter Triangle -resize "${size}^" -gravity center -extent "$size" \
        -sampling-factor 2x1 -quality 90 "$out"
}

transform_photo() {
    local index=$1 original=$2 out=$3
    local transforms=("-flip horizontal" "-rotate 90" "-flip vertical" "-transpose" "-rotate 180" "-rotate 270")
    local round=$((index / ${#sources[@]}))
    # shellcheck disable=SC2086 # the transform is two words
    jpegtran -copy none -trim ${transforms[(round - 1) % ${#transforms[@]}]} -outfile "$out" "$original"
}

photo_name() {
    printf '%s/photo-%04d.jpg' "$dir" "$1"
}

# Runs "$@" in the background, at most two at a time.
jobs_running=0
throttled() {
    "$@" &
    if ((++jobs_running >= 2)); then
        wait -n
        jobs_running=$((jobs_running - 1))
    fi
}
wait_all() {
    while ((jobs_running > 0)); do
        wait -n
        jobs_running=$((jobs_running - 1))
    done
}

echo "bench_load: writing $images photos of 12 megapixels into $dir ..."
written_since=$SECONDS
set -m # every writer in a process group of its own, which cleanup can end as a whole
for ((i = 0; i < images && i < ${#sources[@]}; i++)); do
    throttled make_photo "$i" "${sources[i]}" "$(photo_name "$i")"
done
wait_all
for ((i = ${#sources[@]}; i < images; i++)); do
    throttled transform_photo "$i" "$(photo_name $((i % ${#sources[@]})))" "$(photo_name "$i")"
done
wait_all
set +m
files=("$dir"/photo-*.jpg)
[ ${#files[@]} -eq "$images" ] || { echo "bench_load: only ${#files[@]} of $images photos written" >&2; exit 1; }
megabytes=$(du -sm "$dir" | cut -f1)
echo "bench_load: $images photos, $megabytes MB, written in $((SECONDS - written_since)) s"

# --- check that cold and warm are what they claim ------------------------------
expect_run() {
    local cache=$1 expected=$2 log
    log=$(VORLANE_CACHE_DIR=$cache "$cli" arrange "$dir" 2>&1 >/dev/null) || { echo "$log" >&2; exit 1; }
    if ! grep -qF "$expected" <<<"$log"; then
        echo "bench_load: expected '$expected' from vorlane-cli, got:" >&2
        echo "$log" >&2
        exit 1
    fi
}
expect_run "$work/cold" "$images images, $images decoded, arrangement computed"
expect_run "$work/warm" "$images images, $images decoded, arrangement computed"
expect_run "$work/warm" "$images images, 0 decoded, arrangement restored"

# --- timing ------------------------------------------------------------------
# Rounds: every command once per round, one untimed round first. The load on a
# shared machine drifts; commands timed side by side in one round meet the same
# load, so each ratio is the median of the ratios within the rounds.
names=(cold warm features vips djpeg)
labels=("vorlane arrange, cold" "vorlane arrange, warm" "vorlane features (thumbnail+features)"
    "vipsthumbnail --size 128 ($VIPS_CONCURRENCY thread)" "djpeg -scale 1/8 (decode only)")

run_cold() { VORLANE_CACHE_DIR=$work/cold "$cli" arrange "$dir" >/dev/null 2>&1; }
run_warm() { VORLANE_CACHE_DIR=$work/warm "$cli" arrange "$dir" >/dev/null 2>&1; }
run_features() { VORLANE_CACHE_DIR=$work/features "$cli" features "${files[@]}" >/dev/null 2>&1; }
run_vips() { vipsthumbnail --size 128 -o "$work/vips/%s.jpg" "${files[@]}"; }
run_djpeg() {
    local f
    for f in "${files[@]}"; do djpeg -scale 1/8 -outfile /dev/null "$f"; done
}
prepare_cold() { rm -rf "$work/cold" && mkdir "$work/cold"; }

now_us() { echo "${EPOCHREALTIME/[.,]/}"; }

declare -A times # name -> seconds of each timed round, space separated
for ((round = 0; round <= runs; round++)); do
    if ((round == 0)); then
        echo "bench_load: warm-up round"
    else
        echo "bench_load: round $round of $runs"
    fi
    for name in "${names[@]}"; do
        [ "$name" != cold ] || prepare_cold
        start=$(now_us)
        "run_$name"
        end=$(now_us)
        ((round == 0)) || times[$name]+="$(awk -v d=$((end - start)) 'BEGIN { printf "%.6f", d / 1e6 }') "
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
printf '  %-40s %10s %10s   %s\n' "" "time" "images/s" "fastest..slowest round"
for index in "${!names[@]}"; do
    name=${names[index]}
    m=$(median "${times[$name]}")
    printf '  %-40s %8.3f s %10.1f   %s s\n' "${labels[index]}" "$m" \
        "$(awk -v n="$images" -v t="$m" 'BEGIN { print n / t }')" "$(range "${times[$name]}" 3)"
done

printf 'ratios of times within a round (median, range; against a peer, above 1 means vorlane takes longer)\n'
ratio_line() {
    local label=$1 list
    list=$(ratios "$2" "$3")
    printf '  %-40s %10.2f   %s\n' "$label" "$(median "$list")" "$(range "$list" 2)"
}
ratio_line "vorlane cold / vipsthumbnail" cold vips
ratio_line "vorlane cold / djpeg" cold djpeg
ratio_line "vorlane features / vipsthumbnail" features vips
ratio_line "vorlane features / djpeg" features djpeg
ratio_line "warm speed-up (cold / warm)" cold warm
