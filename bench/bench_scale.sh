#!/usr/bin/env bash
# Large collections: for each size, the warm start of `vorlane-cli arrange` (the
# thumbnail database and the sort cache warm: records, features and the stored
# arrangement read back), its peak resident memory per image, and the time of
# one offscreen frame of the whole collection in the real map view on the
# plane, the sphere and the grid (paint_frame, loaded through the worker from
# the same warm caches).
#
# Usage: bench/bench_scale.sh BUILD_DIR [SIZE...]
#   SIZE                        images per collection (default 2000, or $VORLANE_BENCH_SCALE_SIZES)
#   VORLANE_BENCH_SCALE_PHOTO   WxH of the photos (default 640x480; see photos.sh)
#   VORLANE_BENCH_RUNS          timed warm starts per size (default 3)
#   VORLANE_BENCH_MEMORY_MB     memory a run may take (default 60% of MemAvailable)
#   VORLANE_BENCH_PAINT         0 to leave out the frames
#   VORLANE_BENCH_CACHE, VORLANE_BENCH_PHOTOS: where the photos and the warm caches are kept (see photos.sh)
#
# The first run of a size writes its photos and loads them cold (both kept in
# the cache folder); later runs start warm at once. A size whose run would not
# fit in memory is skipped with a message: predicted from the smaller sizes
# measured before it, and cut short if its resident memory passes the limit.
set -euo pipefail

usage() {
    echo "usage: $0 BUILD_DIR [SIZE...]" >&2
    exit 2
}

[ $# -ge 1 ] || usage
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
shift
read -r -a sizes <<<"${*:-${VORLANE_BENCH_SCALE_SIZES:-2000}}"
photo=${VORLANE_BENCH_SCALE_PHOTO:-640x480}
runs=${VORLANE_BENCH_RUNS:-3}
paint=${VORLANE_BENCH_PAINT:-1}
cli=$build/bin/vorlane-cli
painter=$build/bin/paint_frame

for size in "${sizes[@]}"; do
    [[ $size =~ ^[1-9][0-9]*$ ]] || { echo "bench_scale: SIZE must be a positive number, not '$size'" >&2; exit 2; }
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench_scale: VORLANE_BENCH_RUNS must be a positive number" >&2; exit 2; }
[ -x "$cli" ] || { echo "bench_scale: $cli not found; build the project first" >&2; exit 1; }
[ "$paint" = 0 ] || [ -x "$painter" ] || { echo "bench_scale: $painter not found; build the project first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench_scale: /usr/bin/time is not installed (make deps)" >&2; exit 1; }

available_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
if [ -n "${VORLANE_BENCH_MEMORY_MB:-}" ]; then
    [[ $VORLANE_BENCH_MEMORY_MB =~ ^[1-9][0-9]*$ ]] || { echo "bench_scale: VORLANE_BENCH_MEMORY_MB must be a number" >&2; exit 2; }
    limit_kb=$((VORLANE_BENCH_MEMORY_MB * 1024))
else
    limit_kb=$((available_kb * 6 / 10))
fi
mapfile -t sizes < <(printf '%s\n' "${sizes[@]}" | sort -n -u)

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlane-bench-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$work/runtime"
mkfifo "$work/tick"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime # keeps Qt quiet
export QT_QPA_PLATFORM=offscreen

# guarded LOG COMMAND...: runs the command under /usr/bin/time (its peak
# resident memory in KB and its wall time in s end up in $work/usage) and ends
# it when its resident memory passes the limit (status 137, $work/over set).
guarded() {
    local log=$1 pid child key value rest
    shift
    rm -f "$work/over" "$work/usage"
    /usr/bin/time -f '%M %e %U %S' -o "$work/usage" "$@" >"$log" 2>&1 &
    pid=$!
    # Shell builtins only: the watch must not load the machine it measures.
    while kill -0 "$pid" 2>/dev/null; do
        child=
        read -r child rest <"/proc/$pid/task/$pid/children" 2>/dev/null || true
        if [ -n "$child" ]; then
            while read -r key value rest; do
                if [ "$key" = VmRSS: ] && ((value > limit_kb)); then
                    touch "$work/over"
                    kill -KILL "$child" 2>/dev/null || true
                fi
            done <"/proc/$child/status" 2>/dev/null || true
        fi
        read -r -t 0.1 rest <>"$work/tick" || true # a pause without a process
    done
    wait "$pid"
}
usage_kb() { awk 'END { print $1 }' "$work/usage"; }
usage_s() { awk 'END { print $2 }' "$work/usage"; }
usage_cpu() { awk 'END { print $3 + $4 }' "$work/usage"; }

median() {
    tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }

# Goals for the sizes that have them: warm start in s, frame in ms.
warm_goal() { case $1 in 10000) echo 1.5 ;; 100000) echo 5 ;; 1000000) echo 60 ;; *) echo - ;; esac; }
memory_goal() { case $1 in 100000 | 1000000) echo 10 ;; *) echo - ;; esac; } # KB per image
frame_goal() { case $1 in 10000) echo 30 ;; 100000) echo 50 ;; 1000000) echo 200 ;; *) echo - ;; esac; }
verdict() { # VALUE GOAL
    [ "$2" != - ] || { echo; return; }
    awk -v v="$1" -v g="$2" 'BEGIN { print (v < g ? "(goal < " g ": met)" : "(goal < " g ": not met)") }'
}

echo "bench_scale: photos of $photo; a run may use $(mb "$limit_kb") MB (of $(mb "$available_kb") MB available)"
per_image_kb= # the largest peak per image measured so far: predicts the next size
measured_at=
summary=()
for size in "${sizes[@]}"; do
    echo
    echo "=== $size images"
    if [ -n "$per_image_kb" ]; then
        predicted_kb=$(awk -v p="$per_image_kb" -v n="$size" 'BEGIN { printf "%.0f", p * n }')
        if ((predicted_kb > limit_kb)); then
            msg="skipped: about $(mb "$predicted_kb") MB needed ($per_image_kb KB per image at $measured_at images), more than the $(mb "$limit_kb") MB a run may use (VORLANE_BENCH_MEMORY_MB)"
            echo "bench_scale: $msg"
            summary+=("$(printf '%9d images  %s' "$size" "$msg")")
            continue
        fi
    fi
    dir=$(bash "$here/photos.sh" "$build" "$size" "$photo")
    cache=$dir.vorlane-cache
    mkdir -p "$cache"

    # Warm the caches: the first run of a size loads cold (and its figures are shown).
    if ! guarded "$work/log" env VORLANE_CACHE_DIR="$cache" "$cli" arrange "$dir"; then
        if [ -e "$work/over" ]; then
            msg="skipped: its load passed the $(mb "$limit_kb") MB a run may use (VORLANE_BENCH_MEMORY_MB)"
            echo "bench_scale: $msg"
            summary+=("$(printf '%9d images  %s' "$size" "$msg")")
            break
        fi
        cat "$work/log" >&2
        exit 1
    fi
    if grep -q "$size images, 0 decoded" "$work/log" && grep -q "arrangement restored" "$work/log"; then
        echo "bench_scale: caches already warm ($cache)"
    else
        echo "bench_scale: cold load $(usage_s) s, peak $(mb "$(usage_kb)") MB ($(tail -1 "$work/log"))"
    fi

    times=
    cpu_times=
    peak_kb=0
    for ((run = 1; run <= runs; run++)); do
        if ! guarded "$work/log" env VORLANE_CACHE_DIR="$cache" "$cli" arrange "$dir"; then
            cat "$work/log" >&2
            exit 1
        fi
        if ! grep -q "$size images, 0 decoded" "$work/log" || ! grep -q "arrangement restored" "$work/log"; then
            echo "bench_scale: the caches in $cache are not warm:" >&2
            cat "$work/log" >&2
            exit 1
        fi
        times+="$(usage_s) "
        cpu_times+="$(usage_cpu) "
        ((peak_kb >= $(usage_kb))) || peak_kb=$(usage_kb)
    done
    warm=$(median "$times")
    warm_cpu=$(median "$cpu_times")
    kb_per_image=$(awk -v k="$peak_kb" -v n="$size" 'BEGIN { printf "%.1f", k / n }')
    printf 'bench_scale: warm start %.2f s (median of %s s; CPU %.2f s) %s\n' "$warm" "${times% }" "$warm_cpu" \
        "$(verdict "$warm" "$(warm_goal "$size")")"
    printf 'bench_scale: peak resident memory %s MB, %s KB per image %s\n' "$(mb "$peak_kb")" "$kb_per_image" \
        "$(verdict "$kb_per_image" "$(memory_goal "$size")")"
    line=$(printf '%9d images  warm %6.2f s (CPU %6.2f s)  %6s MB %7s KB/image' "$size" "$warm" "$warm_cpu" \
        "$(mb "$peak_kb")" "$kb_per_image")
    per_image_kb=$(awk -v p="${per_image_kb:-0}" -v k="$kb_per_image" 'BEGIN { print (k > p ? k : p) }')
    measured_at=$size

    if [ "$paint" != 0 ]; then
        csv=$work/frames.csv
        if guarded "$work/paint.log" env VORLANE_CACHE_DIR="$cache" "$painter" --benchmark_out="$csv" \
            --benchmark_out_format=csv "$dir"; then
            grep -v '^\*\*\*WARNING' "$work/paint.log" || true
            for layout in plane sphere plane_zoomed_7x grid; do
                # name,iterations,real_time,cpu_time,time_unit,...
                ms=$(awk -F, -v l="\"frame/$layout/$size/real_time\"" '$1 == l { print $3 }' "$csv")
                [ -n "$ms" ] || ms=nan
                goal=$(frame_goal "$size")
                [ "$layout" != plane_zoomed_7x ] || goal=-
                printf 'bench_scale: frame, %-16s %8.2f ms %s\n' "$layout" "$ms" "$(verdict "$ms" "$goal")"
                line+=$(printf '  %s %6.1f ms' "${layout/plane_zoomed_7x/zoomed}" "$ms")
            done
            view_line=$(grep -o 'peak resident memory [0-9]* MB, [0-9.]* KB per image' "$work/paint.log" || true)
            [ -z "$view_line" ] || line+="  (view: ${view_line#peak resident memory })"
        elif [ -e "$work/over" ]; then
            echo "bench_scale: frames skipped: the view passed the $(mb "$limit_kb") MB a run may use"
            line+="  frames skipped (memory)"
        else
            cat "$work/paint.log" >&2
            exit 1
        fi
    fi
    summary+=("$line")
done

echo
echo "collections of $photo photos; warm = median wall time (and CPU time, user + system) of vorlane-cli arrange"
echo "with warm caches; MB = its peak resident memory; frames = wall time of one frame of the real view"
echo "(goals: warm < 1.5 s at 10,000, < 5 s at 100,000 and < 60 s at 1,000,000; < 10 KB per image at 100,000 and 1,000,000;"
echo " frame of the whole map < 30 ms at 10,000, < 50 ms at 100,000 and < 200 ms at 1,000,000; plane_zoomed is about 7x in, no goal)"
printf '%s\n' "${summary[@]}"
