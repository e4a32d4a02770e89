#!/usr/bin/env bash
# Thumbnails per second of the formats read through their own libraries (HEIC,
# AVIF, JPEG XL; WebP through Qt's plug-in), measured with vorlane-cli features
# (decode, upright, 128-pixel thumbnail, colour features), against the command-
# line decoder of the same library decoding the same files to raw pixels:
# heif-convert (.y4m; for AVIF too, which Vorlane reads through libheif),
# avifdec (.y4m, one job) and djxl (.ppm, one thread). Both
# sides run one file at a time on one core; the best of the rounds counts.
#
# Usage: bench/bench_formats.sh BUILD_DIR [IMAGES [WxH]]
#   IMAGES               photos per format (default 12, or $VORLANE_BENCH_FORMAT_IMAGES)
#   WxH                  their size (default 4032x3024, a phone's 12 megapixels)
#   VORLANE_BENCH_RUNS   timed rounds (default 3)
#   VORLANE_BENCH_CACHE  where the encoded files are kept (default ~/.cache/vorlane-bench)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -ge 1 ] && [ $# -le 3 ] || { echo "usage: $0 BUILD_DIR [IMAGES [WxH]]" >&2; exit 2; }
build=$(cd "$1" && pwd)
images=${2:-${VORLANE_BENCH_FORMAT_IMAGES:-12}}
size=${3:-4032x3024}
runs=${VORLANE_BENCH_RUNS:-3}
cli=$build/bin/vorlane-cli
[[ $images =~ ^[1-9][0-9]*$ ]] || { echo "bench_formats: IMAGES must be a positive number" >&2; exit 2; }
[[ $size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "bench_formats: size must be WxH" >&2; exit 2; }
[ -x "$cli" ] || { echo "bench_formats: $cli not found; build the project first" >&2; exit 1; }
for tool in heif-enc heif-convert avifenc avifdec cjxl djxl convert; do
    command -v "$tool" >/dev/null || { echo "bench_formats: $tool is not installed (make deps)" >&2; exit 1; }
done

# The encoded collections are kept: encoding 12 megapixels to AVIF takes a while.
jpegs=$(bash "$here/photos.sh" "$build" "$images" "$size")
store=${VORLANE_BENCH_CACHE:-$HOME/.cache/vorlane-bench}/formats/$size-n$images
mkdir -p "$store"/{heic,avif,jxl,webp}
for jpeg in "$jpegs"/*.jpg; do
    name=$(basename "$jpeg" .jpg)
    [ -s "$store/heic/$name.heic" ] || heif-enc -q 60 -o "$store/heic/$name.heic" "$jpeg" >/dev/null
    [ -s "$store/avif/$name.avif" ] || avifenc -s 8 -j all --min 20 --max 30 "$jpeg" "$store/avif/$name.avif" >/dev/null
    # Pixels, not a recompressed JPEG: what a camera or an editor writes.
    [ -s "$store/jxl/$name.jxl" ] || cjxl "$jpeg" "$store/jxl/$name.jxl" --lossless_jpeg=0 -d 1 -e 3 --quiet
    [ -s "$store/webp/$name.webp" ] || convert "$jpeg" -quality 80 "$store/webp/$name.webp"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlane-bench-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime

# best SECONDS of `runs` rounds of a command line
best() {
    local best_time= start end t
    for ((r = 0; r < runs; r++)); do
        start=$EPOCHREALTIME
        "$@" >/dev/null 2>&1 || { echo "bench_formats: failed: $*" >&2; exit 1; }
        end=$EPOCHREALTIME
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        if [ -z "$best_time" ] || awk -v a="$t" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then best_time=$t; fi
    done
    echo "$best_time"
}

ours() { VORLANE_CACHE_DIR=$work/cache "$cli" features --size 128 "$@"; }
each() {
    local tool=$1 suffix=$2 file
    shift 2
    for file in "$@"; do
        case $tool in
        heif-convert) heif-convert --quiet "$file" "$work/out.$suffix" ;;
        avifdec) avifdec -j 1 "$file" "$work/out.$suffix" ;;
        djxl) djxl "$file" "$work/out.$suffix" --num_threads=1 ;;
        esac
    done
}

echo "bench_formats: $images photos of $size per format, best of $runs rounds, one file at a time"
printf '%-6s %14s %14s %-14s %8s\n' format "vorlane th/s" "peer img/s" peer ratio
for format in heic avif jxl webp; do
    files=("$store/$format"/*."$format")
    # Every file must load: a failure would make a fast figure meaningless.
    lines=$(ours "${files[@]}" 2>/dev/null | wc -l)
    [ "$lines" -eq "${#files[@]}" ] || { echo "bench_formats: vorlane-cli loaded $lines of ${#files[@]} $format files" >&2; exit 1; }
    t_ours=$(best ours "${files[@]}")
    ours_rate=$(awk -v n="${#files[@]}" -v t="$t_ours" 'BEGIN { printf "%.2f", n / t }')
    # AVIF is decoded through libheif: its own tool is the peer of the same
    # library, libavif's the format's reference decoder.
    case $format in
    heic) peers=("heif-convert y4m") ;;
    avif) peers=("heif-convert y4m" "avifdec y4m") ;;
    jxl) peers=("djxl ppm") ;;
    *) peers=() ;;
    esac
    if [ ${#peers[@]} -eq 0 ]; then
        printf '%-6s %14s %14s %-14s %8s\n' "$format" "$ours_rate" - - -
    fi
    for peer in "${peers[@]}"; do
        read -r tool suffix <<<"$peer"
        t_peer=$(best each "$tool" "$suffix" "${files[@]}")
        peer_rate=$(awk -v n="${#files[@]}" -v t="$t_peer" 'BEGIN { printf "%.2f", n / t }')
        ratio=$(awk -v a="$t_peer" -v b="$t_ours" 'BEGIN { printf "%.2f", a / b }')
        printf '%-6s %14s %14s %-14s %8s\n' "$format" "$ours_rate" "$peer_rate" "$tool" "$ratio"
    done
done
echo "ratio: peer time / vorlane time (above 1: vorlane makes thumbnails faster than the peer decodes)"
