#!/usr/bin/env bash
# Article to HTML against cmark-gfm with its autolink extension (the library Debian's
# "cmark-gfm --extension autolink" runs), on the same 20,000 generated articles, in one run.
# Prints, for each side, the throughput on the CPU clock and on the wall clock (median of RUNS
# repetitions), the ratio, and the 64 KB article's percentiles; the load before and after.
# Usage: bench/html_compare.sh [--ir] [BUILD_DIR]
#   --ir: also count the instructions each side spends on the whole corpus (callgrind, counting
#         only the per-article functions), which load on the machine cannot change.
#   RUNS=N (default 5).
#   VOSTREL_COMPARE_ROWS=FILE: the ratio and the 64 KB percentile are also appended to FILE as
#   tab-separated rows (measure, ours, anchor name, anchor, unit, ratio, target, load) for
#   bench/compare-all.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
ir=0
if [ "${1:-}" = --ir ]; then
    ir=1
    shift
fi
build=${1:-build}
runs=${RUNS:-5}
cmake --build "$build" --target bench_html -j2 >/dev/null
bin="$build/bench/bench_html"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; median of $runs runs"
# Repetitions of the two sides are interleaved, so a change of load touches both alike.
"$bin" --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 - "$out" "${VOSTREL_COMPARE_ROWS:-}" "$(cut -d' ' -f1 /proc/loadavg)" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
rows = open(sys.argv[2], "a") if sys.argv[2] else None
load = sys.argv[3]
med = {b["run_name"]: b for b in data["benchmarks"] if b.get("aggregate_name") == "median"}
if not med:  # one run (RUNS=1): no aggregates are reported, the run stands for itself
    med = {b["run_name"]: b for b in data["benchmarks"] if b.get("run_type") == "iteration"}
def rates(name):
    b = med[name]
    scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
    total = b["bytes_per_second"] * b["cpu_time"] * scale      # bytes per pass over the corpus
    return b["bytes_per_second"] / 1e6, total / (b["real_time"] * scale) / 1e6
ours = next(k for k in med if k.startswith("convertAll"))
cmark = next(k for k in med if k.startswith("cmarkAll"))
(oc, ow), (cc, cw) = rates(ours), rates(cmark)
print(f"display     {oc:7.1f} MB/s CPU  {ow:7.1f} MB/s wall")
print(f"cmark-gfm   {cc:7.1f} MB/s CPU  {cw:7.1f} MB/s wall")
print(f"ratio       {oc / cc:7.2f} CPU       {ow / cw:7.2f} wall   (target: at least 2)")
if rows:
    rows.write(f"article to HTML (20,000 articles)\t{oc:.1f}\tcmark-gfm\t{cc:.1f}\tMB/s\t{oc / cc:.2f}\t>= 2\t{load}\n")
for k, b in sorted(med.items()):
    if k.startswith("article64k"):
        what = "default options" if "/0" in k else "enrichment forced"
        print(f"64 KB ({what}): p50 {b['p50_ms']:.3f} ms wall, {b['p50_cpu_ms']:.3f} ms CPU;"
              f" p99 {b['p99_ms']:.3f} ms wall, {b['p99_cpu_ms']:.3f} ms CPU (target: p99 at most 1 ms)")
        if rows:
            rows.write(f"64 KB article, p99 ({what})\t{b['p99_cpu_ms']:.3f}\t-\t-\tms CPU\t-\t<= 1\t{load}\n")
PY
if [ "$ir" = 1 ]; then
    count() {
        valgrind --tool=callgrind --callgrind-out-file=/dev/null --collect-atstart=no \
            --toggle-collect="$1" "$bin" --benchmark_filter="$2" --benchmark_min_time=0.0001 2>&1 |
            sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
    }
    o=$(count '*convertOne*' '^convertAll')
    c=$(count '*cmarkOne*' '^cmarkAll')
    /usr/bin/python3 -c "o, c = $o, $c; print(f'instructions for the corpus: display {o/1e9:.2f} G, cmark-gfm {c/1e9:.2f} G, ratio {c/o:.2f}')"
fi
