#!/usr/bin/env bash
# The near-duplicate benchmark: makes the edited copies of the test photos
# (make_duplicates), finds them with `vorlane-cli duplicates` and with the
# peer findimagedupes, and prints the pairwise scores of both and the time ratio.
#
# Usage: bench/duplicates.sh [BUILD_DIR]   (default build/release)
#   VORLANE_BENCH_PHOTOS       source photos (default tests/data/photos)
#   VORLANE_BENCH_DUPES_LEAVE  edits left out of the set, comma-separated
#                              (default none)
#   VORLANE_BENCH_RUNS         timed rounds (default 3, median)
#   VORLANE_BENCH_DUPES_SCALE  size of the stored-signature collection that
#                              is grouped last (default 100000; 0 skips it)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
photos=${VORLANE_BENCH_PHOTOS:-$here/../tests/data/photos}
leave=${VORLANE_BENCH_DUPES_LEAVE-}
runs=${VORLANE_BENCH_RUNS:-3}
cli=$build/bin/vorlane-cli
score=$here/score_duplicates.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlane-dupes.XXXXXX")
trap 'rm -rf "$work"' EXIT
set=$work/set
"$build/bin/make_duplicates" ${leave:+--without "$leave"} "$photos" "$set" 2>/dev/null
files=$(($(wc -l <"$set/truth.tsv")))
echo "set: $files files made from $(ls "$photos" | wc -l) photos (left out: ${leave:-nothing})"

# Wall seconds of one command, its output in $2.
timed() {
    local out=$1
    shift
    /usr/bin/time -o "$work/time" -f "%e" "$@" >"$out" 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        return 1
    }
    tail -n 1 "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Vorlane, cold (empty caches) and warm, at the default strictness.
cold=()
for ((r = 0; r < runs; r++)); do
    rm -rf "$work/cache"
    cold+=("$(VORLANE_CACHE_DIR=$work/cache timed "$work/ours.tsv" "$cli" duplicates "$set")")
done
ours_summary=$(tail -n 1 "$work/stderr")
warm=()
for ((r = 0; r < runs; r++)); do
    warm+=("$(VORLANE_CACHE_DIR=$work/cache timed "$work/warm.tsv" "$cli" duplicates "$set")")
done
cmp -s "$work/ours.tsv" "$work/warm.tsv" || echo "duplicates.sh: the warm run grouped differently" >&2
ours_cold=$(printf '%s\n' "${cold[@]}" | median)
ours_warm=$(printf '%s\n' "${warm[@]}" | median)

echo
echo "Vorlane at the default strictness ($ours_summary):"
"$score" "$set/truth.tsv" "$work/ours.tsv"
read -r ours_p ours_r ours_f1 < <("$score" --summary "$set/truth.tsv" "$work/ours.tsv")

echo
echo "strictness  precision  recall  F1"
for s in 1 2 3 4 5; do
    VORLANE_CACHE_DIR=$work/cache "$cli" duplicates --strictness "$s" "$set" >"$work/s$s.tsv" 2>/dev/null
    read -r p r f < <("$score" --summary "$set/truth.tsv" "$work/s$s.tsv")
    printf '%10s  %9s  %6s  %s\n' "$s" "$p" "$r" "$f"
done

VORLANE_CACHE_DIR=$work/cache "$cli" duplicates --mirror "$set" >"$work/mirror.tsv" 2>/dev/null
echo
echo "with --mirror (mirror images belong to their picture):"
"$score" --mirror "$set/truth.tsv" "$work/mirror.tsv" | awk 'NR == 1 || /^mirror|^all pairs/'
read -r _ _ mirror_f1 < <("$score" --mirror --summary "$set/truth.tsv" "$work/mirror.tsv")

if ! command -v findimagedupes >/dev/null; then
    echo "duplicates.sh: findimagedupes is not installed (make deps); no peer" >&2
    exit 1
fi
# The peer, cold, at its default threshold; the same rounds.
peer=()
for ((r = 0; r < runs; r++)); do
    peer+=("$(timed "$work/peer.txt" findimagedupes -q -- "$set")")
done
peer_time=$(printf '%s\n' "${peer[@]}" | median)
read -r peer_p peer_r peer_f1 < <("$score" --summary "$set/truth.tsv" "$work/peer.txt")
# Its best threshold: fingerprints once, then every threshold in bits.
findimagedupes -q -n -f "$work/peer.db" -- "$set" 2>/dev/null
best_f1=0
best_bits=0
best_line=
for bits in $(seq 0 64); do
    findimagedupes -q -f "$work/peer.db" -t "${bits}b" -- "$set" >"$work/peer-t.txt" 2>/dev/null
    read -r p r f < <("$score" --summary "$set/truth.tsv" "$work/peer-t.txt")
    if awk -v f="$f" -v b="$best_f1" 'BEGIN { exit !(f > b) }'; then
        best_f1=$f
        best_bits=$bits
        best_line="$p $r $f"
    fi
done

echo
printf '%-34s %9s %7s %7s %9s\n' "" precision recall F1 "seconds"
printf '%-34s %9s %7s %7s %9s\n' "vorlane-cli duplicates, cold" "$ours_p" "$ours_r" "$ours_f1" "$ours_cold"
printf '%-34s %9s %7s %7s %9s\n' "vorlane-cli duplicates, warm" "" "" "" "$ours_warm"
printf '%-34s %9s %7s %7s %9s\n' "findimagedupes, default (25 bits)" "$peer_p" "$peer_r" "$peer_f1" "$peer_time"
read -r bp br bf <<<"$best_line"
printf '%-34s %9s %7s %7s\n' "findimagedupes, best ($best_bits bits)" "$bp" "$br" "$bf"
ratio=$(awk -v a="$ours_cold" -v b="$peer_time" 'BEGIN { printf "%.3f", a / b }')
echo "time ratio (Vorlane cold / findimagedupes): $ratio"
echo "F1 with --mirror: $mirror_f1"

# Grouping a large collection whose signatures are stored: wall and CPU
# seconds and the peak memory of the whole process (reading the signature
# cache included).
scale=${VORLANE_BENCH_DUPES_SCALE:-100000}
scale_wall=0
scale_kb=0
if [ "$scale" -gt 0 ]; then
    "$build/bin/duplicates_scale" write "$work/scale" "$scale" "$photos" >/dev/null 2>&1
    /usr/bin/time -o "$work/scale-time" -f "%e %U %S %M" "$build/bin/duplicates_scale" group "$work/scale" "$scale" \
        >"$work/scale-out" 2>/dev/null
    read -r scale_wall user sys rss <"$work/scale-time"
    scale_kb=$(awk -v r="$rss" -v n="$scale" 'BEGIN { printf "%.2f", r / n }')
    echo
    echo "stored signatures: $(cat "$work/scale-out")"
    printf 'process: %s s wall, %.2f s CPU, peak %d MB, %s KB per image\n' "$scale_wall" \
        "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" $((rss / 1024)) "$scale_kb"
fi

awk -v f="$ours_f1" -v pb="$best_f1" -v t="$ratio" -v m="$mirror_f1" -v w="$scale_wall" -v k="$scale_kb" \
    -v n="$scale" 'BEGIN {
    printf "goals: F1 >= 0.95 %s, above the peer'"'"'s best %s, time ratio <= 0.5 %s, mirror F1 >= 0.95 %s",
        (f >= 0.95) ? "met" : "MISSED", (f > pb) ? "met" : "MISSED", (t <= 0.5) ? "met" : "MISSED", (m >= 0.95) ? "met" : "MISSED"
    if (n >= 100000)
        printf ", %d images grouped under 10 s %s, under 80 KB each %s", n, (w < 10) ? "met" : "MISSED", (k < 80) ? "met" : "MISSED"
    printf "\n"
    exit !(f >= 0.95 && f > pb && t <= 0.5 && m >= 0.95 && (n < 100000 || (w < 10 && k < 80)))
}'
