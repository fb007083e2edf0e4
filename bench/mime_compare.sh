#!/usr/bin/env bash
# Runs the MIME decoder benchmarks and their anchors (GMime 3, sabyenc3, binascii) on the same
# seeded data and prints the ratios. Both sides decode the same bytes and are checked against the
# same expected output. Usage: bench/mime_compare.sh [--ir] [BUILD_DIR]
#   RUNS=N (default 5): each figure is the best of N runs, with the range over the N runs.
#   VOSTREL_BENCH_WALL=1: wall-clock time instead of CPU time, on both sides.
#   --ir: also count instructions with callgrind for the base64 and quoted-printable stages
#         (GMime's decode_step calls against one pass of ours), which load on the machine cannot
#         change.
# Times are CPU time (user + system) of the process unless asked otherwise: the build machines
# are shared. With VOSTREL_COMPARE_ROWS=FILE each row is also appended to FILE as tab-separated
# fields (measure, ours, anchor name, anchor, unit, ratio, target, load), for bench/compare-all.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
ir=0
if [ "${1:-}" = --ir ]; then
    ir=1
    shift
fi
build=${1:-build}
runs=${RUNS:-5}
data="$build/bench/mime-data"
[ -f "$data/corpus.rec" ] && [ -f "$data/qp.bin" ] || /usr/bin/python3 bench/make_mime_bench_data.py "$data"
cmake --build "$build" --target bench_mime gmime_anchor -j2 >/dev/null
export VOSTREL_BENCH_DATA="$data"
# attachments go to memory for both sides, so disk write-back does not decide the figures
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export VOSTREL_BENCH_WALL=${VOSTREL_BENCH_WALL:-0}
clock=$([ "$VOSTREL_BENCH_WALL" = 1 ] && echo "wall-clock time" || echo "CPU time")
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; best of $runs runs, $clock"
ours=$("$build/bench/bench_mime" --benchmark_format=csv --benchmark_repetitions="$runs" 2>/dev/null)
gmime=$("$build/bench/gmime_anchor" "$data" "$runs")
py=$(/usr/bin/python3 bench/python_anchors.py "$data" "$runs")
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
# ours NAME COLUMN [SCALE]: "best min max" of a column over the repetitions (default: millions)
# (the library's rates are per CPU second; for wall-clock time they are scaled by cpu/real time)
ours() { echo "$ours" | awk -F, -v n="$1" -v col="$2" -v sc="${3:-1e6}" -v wall="$VOSTREL_BENCH_WALL" '
    NR==1 { for (i=1;i<=NF;i++) { if ($i==col) c=i; if ($i=="real_time") r=i; if ($i=="cpu_time") u=i }; next }
    { name=$1; gsub(/"/, "", name) }
    name ~ /_(mean|median|stddev|cv)$/ { next }
    name==n || index(name, n "/")==1 { v=$c/sc; if (wall==1) v=v*$u/$r; if (!k++ || v>hi) hi=v; if (k==1 || v<lo) lo=v }
    END { printf "%.1f %.1f %.1f", hi, lo, hi }'; }
# anchor OUTPUT NAME: "best min max" in MB/s
anchor() { echo "$1" | awk -v n="$2" 'index($0, n)==1 {
    for (i=1;i<=NF;i++) { if ($(i+1)=="MB/s" && !b) b=$i; if ($i=="range") r=$(i+1) }
    split(r, m, "-"); printf "%s %s %s", b, m[1], m[2]; exit }'; }
load=$(cut -d' ' -f1 /proc/loadavg)
# row MEASURE "OURS" ANCHOR "ANCHOR'S" TARGET (the least ratio wanted)
row() {
    read -r a amin amax <<<"$2"
    read -r b bmin bmax <<<"$4"
    local ratio
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a/b }')
    printf "%-32s %8s MB/s (%s-%s)  %-16s %8s MB/s (%s-%s)  ratio %s  (target: at least %s)\n" "$1" "$a" "$amin" \
        "$amax" "$3" "$b" "$bmin" "$bmax" "$ratio" "$5"
    [ -z "${VOSTREL_COMPARE_ROWS:-}" ] ||
        printf "%s\t%s\t%s\t%s\t%s\t%s\t>= %s\t%s\n" "$1" "$a" "$3" "$b" "MB/s" "$ratio" "$5" "$load" >>"$VOSTREL_COMPARE_ROWS"
}
row "pipeline (20,000 articles)" "$(ours Pipeline bytes_per_second)" "GMime 3" "$(anchor "$gmime" pipeline)" 1
read -r art _ <<<"$(ours Pipeline items_per_second 1)"
echo "  articles/s (best): ours ${art%.*}, GMime $(echo "$gmime" | sed -n 's/.*(\([0-9]*\) articles.*/\1/p')"
row "base64 stage" "$(ours Base64Stage bytes_per_second)" "GMime 3" "$(anchor "$gmime" base64)" 3
row "base64, line by line" "$(ours Base64Lines bytes_per_second)" "GMime 3" "$(anchor "$gmime" base64)" 3
row "quoted-printable, line by line" "$(ours QuotedPrintableLines bytes_per_second)" "GMime 3" "$(anchor "$gmime" quoted-printable)" 1.5
# yEnc with dot-unstuffing and CRC32, each post in 16 KiB reads, each output dropped after its call
row "yEnc, one 768 KB part in cache" "$(ours YencPartCached/path:-1 bytes_per_second)" "sabyenc3" "$(anchor "$py" sabyenc3.cached)" 1
row "yEnc, 52 MB set of 768 KB parts" "$(ours YencParts bytes_per_second)" "sabyenc3" "$(anchor "$py" sabyenc3.set)" 0.5
echo "  (yEnc loop on this processor: $(echo "$py" | sed -n 's/^# //p' | head -1) for the anchor;" \
    "ours by path, one part in cache: $(for p in 2 1 0; do printf '%s ' "$(ours YencPartCached/path:$p bytes_per_second | cut -d' ' -f1)"; done)MB/s for AVX-512, AVX2, portable)"
row "uudecode, line by line" "$(ours UudecodeLines bytes_per_second)" "binascii.a2b_uu" "$(anchor "$py" binascii)" 2

[ "$ir" = 1 ] || exit 0
command -v valgrind >/dev/null || { echo "--ir needs valgrind (scripts/install-deps.sh)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# one pass of each: a tiny minimum time makes the benchmark library stop after one iteration
valgrind --tool=callgrind --callgrind-out-file="$tmp/ours" --toggle-collect='*passBase64Stage*' \
    --toggle-collect='*passBase64Lines*' --toggle-collect='*passQpLines*' \
    "$build/bench/bench_mime" --benchmark_filter='Base64|Quoted' --benchmark_min_time=0.000001 >"$tmp/ours.out" 2>/dev/null
valgrind --tool=callgrind --callgrind-out-file="$tmp/gmime" --toggle-collect=g_mime_encoding_base64_decode_step \
    --toggle-collect=g_mime_encoding_quoted_decode_step "$build/bench/gmime_anchor" "$data" 1 stages >/dev/null 2>&1
irOf() { callgrind_annotate --inclusive=yes "$1" 2>/dev/null | awk -v f="$2" 'index($0, f) { gsub(/,/, "", $1); print $1; exit }'; }
b64=$(stat -c %s "$data/b64.txt")
qp=$(stat -c %s "$data/qp.txt")
irRow() {
    printf "%-32s %6.2f instructions/byte   GMime 3 %6.2f   ratio %.2f\n" "$1" "$(awk -v a="$2" -v n="$4" 'BEGIN { print a/n }')" \
        "$(awk -v a="$3" -v n="$4" 'BEGIN { print a/n }')" "$(awk -v a="$2" -v b="$3" 'BEGIN { print b/a }')"
}
echo "instruction counts (callgrind, one pass)"
irRow "base64 stage" "$(irOf "$tmp/ours" passBase64Stage)" "$(irOf "$tmp/gmime" g_mime_encoding_base64_decode_step)" "$b64"
irRow "base64, line by line" "$(irOf "$tmp/ours" passBase64Lines)" "$(irOf "$tmp/gmime" g_mime_encoding_base64_decode_step)" "$b64"
irRow "quoted-printable, line by line" "$(irOf "$tmp/ours" passQpLines)" "$(irOf "$tmp/gmime" g_mime_encoding_quoted_decode_step)" "$qp"
