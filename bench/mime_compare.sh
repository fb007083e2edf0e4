#!/usr/bin/env bash
# Runs the MIME decoder benchmarks and their anchors (GMime 3, sabyenc3, binascii) on the same
# seeded data and prints the ratios. Usage: bench/mime_compare.sh [BUILD_DIR]
# All figures are CPU time (user + system) of the process: the build machines are shared.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
data="$build/bench/mime-data"
[ -f "$data/corpus.rec" ] || /usr/bin/python3 bench/make_mime_bench_data.py "$data"
cmake --build "$build" --target bench_mime gmime_anchor -j2 >/dev/null
export VOSTREL_BENCH_DATA="$data"
# attachments go to memory for both sides, so disk write-back does not decide the figures
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
ours=$("$build/bench/bench_mime" --benchmark_format=csv 2>/dev/null)
gmime=$("$build/bench/gmime_anchor" "$data" 3)
py=$(/usr/bin/python3 bench/python_anchors.py "$data" 3)
mbs() { echo "$ours" | awk -F, -v n="\"$1\"" 'NR==1 { for (i=1;i<=NF;i++) if ($i=="bytes_per_second") c=i }
                                            $1==n || index($1, n)==1 || index($1, substr(n,1,length(n)-1) "/")==1 { printf "%.1f", $c/1e6; exit }'; }
anchor() { echo "$1" | awk -v n="$2" 'index($0, n)==1 { for (i=1;i<=NF;i++) if ($(i+1)=="MB/s") { print $i; exit } }'; }
row() { printf "%-34s %9s MB/s   anchor %-28s %9s MB/s   ratio %s\n" "$1" "$2" "$3" "$4" \
        "$(awk -v a="$2" -v b="$4" 'BEGIN { printf "%.2f", a/b }')"; }
row "pipeline (20,000 articles)" "$(mbs Pipeline)" "GMime 3" "$(anchor "$gmime" pipeline)"
echo "  articles/s: ours $(echo "$ours" | awk -F, 'NR==1 { for (i=1;i<=NF;i++) if ($i=="items_per_second") c=i } index($1, "\"Pipeline")==1 { printf "%.0f", $c }'), GMime: $(echo "$gmime" | sed -n 's/.*(\([0-9]*\) articles.*/\1/p')"
row "base64 stage" "$(mbs Base64Stage)" "GMime 3" "$(anchor "$gmime" base64)"
row "base64, line by line" "$(mbs Base64Lines)" "GMime 3" "$(anchor "$gmime" base64)"
row "quoted-printable, line by line" "$(mbs QuotedPrintableLines)" "GMime 3" "$(anchor "$gmime" quoted-printable)"
row "yEnc 750 KB parts (dots, CRC32)" "$(mbs YencParts)" "sabyenc3" "$(anchor "$py" sabyenc3)"
row "uudecode, line by line" "$(mbs UudecodeLines)" "binascii.a2b_uu" "$(anchor "$py" binascii)"
