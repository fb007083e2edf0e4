#!/usr/bin/python3
"""Benchmark anchors from Debian's Python modules, on the data of make_mime_bench_data.py:
sabyenc3 (SIMD yEnc with dot-unstuffing and CRC check) and binascii.a2b_uu (line by line).
Usage: /usr/bin/python3 bench/python_anchors.py DATA_DIR [RUNS]. Prints "name MB/s" lines."""
import binascii
import os
import sys
import time

import sabyenc3

d = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
# CPU time, or wall-clock time with VOSTREL_BENCH_WALL=1
clock = time.perf_counter if os.environ.get("VOSTREL_BENCH_WALL") == "1" else time.process_time


def records(name):
    with open(os.path.join(d, name), "rb") as f:
        data = f.read()
    out, i = [], 0
    while i < len(data):
        nl = data.index(b"\n", i)
        n = int(data[i:nl])
        out.append(data[nl + 1:nl + 1 + n])
        i = nl + 1 + n
    return out


posts = records("yenc.rec")
total = sum(len(p) for p in posts)
# as a news client hands them over: each post in 16 KiB socket reads
chunked = [[p[i:i + 16384] for i in range(0, len(p), 16384)] for p in posts]
times = []
for _ in range(runs):
    t = clock()
    out = []
    for c in chunked:
        data, name, crc_ok = sabyenc3.decode_usenet_chunks(c)
        assert crc_ok
        out.append(data)
    times.append(clock() - t)
with open(os.path.join(d, "yenc.bin"), "rb") as f:
    assert b"".join(out) == f.read()
print("sabyenc3 %.1f MB/s range %.1f-%.1f (%s)" % (total / min(times) / 1e6, total / max(times) / 1e6,
                                                  total / min(times) / 1e6, sabyenc3.simd))

with open(os.path.join(d, "uu.txt"), "rb") as f:
    uu = f.read()
lines = uu.split(b"\r\n")[:-1]
times = []
for _ in range(runs):
    t = clock()
    out = [binascii.a2b_uu(l) for l in lines]
    times.append(clock() - t)
with open(os.path.join(d, "uu.bin"), "rb") as f:
    assert b"".join(out) == f.read()
print("binascii.a2b_uu %.1f MB/s range %.1f-%.1f" % (len(uu) / min(times) / 1e6, len(uu) / max(times) / 1e6,
                                                    len(uu) / min(times) / 1e6))
