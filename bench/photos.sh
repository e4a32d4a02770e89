#!/usr/bin/env bash
# A folder of COUNT distinct JPEG photos for the benchmarks, made by make_photos
# from the test photos (crops, flips and colour shifts, always the same files)
# and kept in a cache folder, so that it is written only once. Prints the
# folder's path.
#
# Usage: bench/photos.sh BUILD_DIR COUNT [SIZE]
#   SIZE                  WxH of the landscape photos (every third is portrait),
#                         default 640x480 at quality 85; "camera": 4000x3000 at
#                         quality 90 with grain, about 2.7 MB each, as a camera's
#   VORLANE_BENCH_CACHE   where the photos are kept (default ~/.cache/vorlane-bench)
#   VORLANE_BENCH_PHOTOS  folder of source photos (default tests/data/photos)
#
# Every collection of one size is a prefix of the same numbered series: the
# photos are written once into <cache>/<kind>/all and each collection folder
# holds hard links to the first COUNT of them.
set -euo pipefail

usage() {
    echo "usage: $0 BUILD_DIR COUNT [WxH|camera]" >&2
    exit 2
}
if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage; fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
count=$2
size=${3:-640x480}
generator=$build/bin/make_photos

if ! [[ $count =~ ^[1-9][0-9]*$ ]] || ((count > 1000000)); then
    echo "photos.sh: COUNT must be a number from 1 to 1000000, not '$count'" >&2
    exit 2
fi
quality=85
grain=0
if [ "$size" = camera ]; then
    size=4000x3000
    quality=90
    grain=10
fi
[[ $size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || usage
[ -x "$generator" ] || { echo "photos.sh: $generator not found; build the project first" >&2; exit 1; }

sources=${VORLANE_BENCH_PHOTOS:-$here/../tests/data/photos}
[ -d "$sources" ] || { echo "photos.sh: no folder $sources" >&2; exit 1; }
sources=$(cd "$sources" && pwd)
root=${VORLANE_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlane-bench}
# Other sources or another version of the recipe give other photos.
fingerprint=$( (echo recipe-1 && cd "$sources" && find . -maxdepth 1 -type f -printf '%f %s %T@\n' | sort) | md5sum | cut -c1-8)
kind=$root/${size}-q${quality}-g${grain}-${fingerprint}
set_dir=$kind/n$count

if [ -f "$set_dir.done" ] && [ -d "$set_dir" ]; then
    echo "$set_dir"
    exit 0
fi

mkdir -p "$kind/all"
echo "photos.sh: writing the photos of $size not yet in $kind/all (of $count) ..." >&2
started=$SECONDS
"$generator" --size "$size" --quality "$quality" --grain "$grain" "$sources" "$kind/all" "$count"
echo "photos.sh: done in $((SECONDS - started)) s" >&2
rm -rf "$set_dir" "$set_dir.done"
mkdir -p "$set_dir"
seq -f "$kind/all/photo-%06.0f.jpg" 0 $((count - 1)) | xargs -d '\n' ln -t "$set_dir"
touch "$set_dir.done"
echo "$set_dir"
