#!/usr/bin/env bash
# Every comparison of bench/ in one table, so that a regression shows at a glance: the MIME
# decoder against GMime 3, sabyenc3 and binascii (mime_compare.sh), the article to HTML against
# cmark-gfm (html_compare.sh), the overview reader against a client that only reads and discards
# the same bytes (bench_nntp_overview), and the forum store against its own targets (bench_forum).
# Each row: our figure, the anchor's, the ratio, the target and the 1-minute load when it was
# measured (2 cores are shared: a high load makes every figure lower, ratios less so).
# Usage: bench/compare-all.sh [BUILD_DIR]   RUNS=N is passed on to the comparison scripts.
# The full output of each part is kept in BUILD_DIR/bench/compare-all/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
logs="$build/bench/compare-all"
mkdir -p "$logs"
rows="$logs/rows.tsv"
: >"$rows"
export VOSTREL_COMPARE_ROWS="$PWD/$rows"
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

bench/mime_compare.sh "$build" >"$logs/mime.txt"
bench/html_compare.sh "$build" >"$logs/html.txt"

cmake --build "$build" --target bench_nntp_overview bench_forum -j2 >/dev/null
load=$(cut -d' ' -f1 /proc/loadavg)
# (its reporter colours its lines whatever it is told: the colour codes are taken out)
"$build/bench/bench_nntp_overview" --benchmark_filter='chunked:1.*onecore:0' 2>&1 |
    sed 's/\x1b\[[0-9;]*m//g' >"$logs/overview.txt"
# "overview (chunks of 500, reused memory): parse 6.82 M lines/s (best ...) ...; read-and-discard 6.15 M lines/s ...; ratio 1.11 (best runs 1.05)"
sed -n 's/^overview (chunks of 500, \([a-z]*\) memory): parse \([0-9.]*\) M lines\/s.*read-and-discard \([0-9.]*\) M lines\/s.*; ratio \([0-9.]*\) (best runs \([0-9.]*\)).*/\1 \2 \3 \4 \5/p' \
    "$logs/overview.txt" | while read -r mem parse discard ratio best; do
    printf "overview into records, %s memory (best runs: %s)\t%s\tread-and-discard\t%s\tM lines/s\t%s\t>= 0.5\t%s\n" \
        "$mem" "$best" "$parse" "$discard" "$ratio" "$load" >>"$rows"
done

load=$(cut -d' ' -f1 /proc/loadavg)
"$build/bench/bench_forum" --benchmark_filter=Ouvrir --benchmark_format=csv >"$logs/forum.csv" 2>/dev/null
/usr/bin/python3 - "$logs/forum.csv" "$load" >>"$rows" <<'PY'
import csv, sys
lines = [l for l in open(sys.argv[1]) if l.startswith(("name,", '"BM_'))]
for r in csv.DictReader(lines):
    n = int(float(r["messages"]))
    scale = {"ms": 1, "us": 1e-3, "ns": 1e-6}[r["time_unit"]]
    print(f"forum store, {n:,} messages: memory\t{float(r['octets_par_message']):.1f}\t-\t-\tbytes/message\t-\t< 200\t{sys.argv[2]}")
    print(f"forum store, {n:,} messages: open\t{float(r['cpu_time']) * scale:.0f}\t-\t-\tms CPU\t-\t"
          f"<= {100 if n <= 100000 else 1500}\t{sys.argv[2]}")
PY

echo "load at end:   $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 - "$rows" <<'PY'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
head = ["measure", "ours", "anchor", "anchor's", "unit", "ratio", "target", "load"]
width = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
line = lambda r: "  ".join(c.ljust(w) if i in (0, 2, 4) else c.rjust(w) for i, (c, w) in enumerate(zip(r, width)))
print(line(head))
print("  ".join("-" * w for w in width))
for r in rows:
    print(line(r))
PY
