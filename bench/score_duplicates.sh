#!/usr/bin/env bash
# Scores groups of near-duplicates against a truth file of make_duplicates:
# pairwise precision, recall and F1 over all files, then per edit (the pairs
# a file of that edit takes part in).
#
# Usage: bench/score_duplicates.sh [--mirror] [--summary] TRUTH GROUPS
#   GROUPS   one group per line, paths separated by tabs or spaces (file
#            names are matched, folders ignored); files on no line stand alone
#   --mirror mirror images belong to their picture
#   --summary print only "precision recall F1" of all pairs
set -euo pipefail
mirror=0
summary=0
while [ $# -gt 0 ]; do
    case $1 in
    --mirror) mirror=1; shift ;;
    --summary) summary=1; shift ;;
    *) break ;;
    esac
done
[ $# -eq 2 ] || { echo "usage: $0 [--mirror] [--summary] TRUTH GROUPS" >&2; exit 2; }

awk -v mirror="$mirror" -v summary="$summary" -F'\t' '
function basename(p) { sub(/.*\//, "", p); return p }
function f1(p, r) { return p + r > 0 ? 2 * p * r / (p + r) : 0 }
FNR == NR {
    n++; name[n] = $1; edit[n] = $3
    picture[n] = ($3 == "mirror" && !mirror) ? $2 "~mirror" : $2
    if (!($3 in seenEdit)) { seenEdit[$3] = 1; edits[++editCount] = $3 }
    next
}
{
    line++
    count = split($0, files, /[ \t]+/)
    for (k = 1; k <= count; k++) if (files[k] != "") group[basename(files[k])] = line
}
END {
    for (i = 1; i <= n; i++) g[i] = (name[i] in group) ? group[name[i]] : "alone" i
    for (i = 1; i <= n; i++)
        for (j = i + 1; j <= n; j++) {
            t = picture[i] == picture[j]; p = g[i] == g[j]
            if (!t && !p) continue
            kind = t && p ? "tp" : p ? "fp" : "fn"
            all[kind]++
            per[edit[i], kind]++
            if (edit[j] != edit[i]) per[edit[j], kind]++
        }
    P = all["tp"] + all["fp"] ? all["tp"] / (all["tp"] + all["fp"]) : 1
    R = all["tp"] + all["fn"] ? all["tp"] / (all["tp"] + all["fn"]) : 1
    if (summary) { printf "%.4f %.4f %.4f\n", P, R, f1(P, R); exit }
    printf "%-16s %7s %7s %7s %9s %7s %7s\n", "edit", "pairs", "false", "missed", "precision", "recall", "F1"
    for (e = 1; e <= editCount; e++) {
        k = edits[e]; tp = per[k, "tp"]; fp = per[k, "fp"]; fn = per[k, "fn"]
        if (tp + fn == 0) {
            printf "%-16s %7d %7d %7d %9s %7s %7s   (another picture)\n", k, tp, fp, fn, tp + fp ? sprintf("%.3f", tp / (tp + fp)) : "-", "-", "-"
            continue
        }
        p = tp + fp ? tp / (tp + fp) : 1; r = tp / (tp + fn)
        printf "%-16s %7d %7d %7d %9.3f %7.3f %7.3f\n", k, tp, fp, fn, p, r, f1(p, r)
    }
    printf "%-16s %7d %7d %7d %9.3f %7.3f %7.3f\n", "all pairs", all["tp"], all["fp"], all["fn"], P, R, f1(P, R)
}' "$1" "$2"
