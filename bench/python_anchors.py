#!/usr/bin/python3
"""Benchmark anchors from Debian's Python modules, on the data of make_mime_bench_data.py:
sabyenc3 (SIMD yEnc with dot-unstuffing and CRC check) and binascii.a2b_uu (line by line).
Usage: /usr/bin/python3 bench/python_anchors.py DATA_DIR [RUNS]. Prints "name MB/s" lines.
Each anchor is used as its real users use it: every output is dropped after its call (as a
consumer that writes it to a file does), and checked against the expected bytes in a pass of its
own. yEnc is measured twice, as bench_mime measures it: the whole 52 MB set of posts, and one
768 KB post at a time with its bytes in cache (the middle post, decoded over and over)."""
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


def report(name, size, times):
    print("%s %.1f MB/s range %.1f-%.1f" % (name, size / min(times) / 1e6, size / max(times) / 1e6,
                                           size / min(times) / 1e6))


def timed(work):
    times = []
    for _ in range(runs):
        t = clock()
        work()
        times.append(clock() - t)
    return times


posts = records("yenc.rec")
total = sum(len(p) for p in posts)
# as a news client hands them over: each post in 16 KiB socket reads
chunked = [[p[i:i + 16384] for i in range(0, len(p), 16384)] for p in posts]
decode = sabyenc3.decode_usenet_chunks
with open(os.path.join(d, "yenc.bin"), "rb") as f:
    want = f.read()
at = 0
for c in chunked:
    data, name, crc_ok = decode(c)
    assert crc_ok and data == want[at:at + len(data)]
    at += len(data)
assert at == len(want)
del want


def whole_set():
    for c in chunked:
        decode(c)


middle = chunked[len(chunked) // 2]
middle_size = len(posts[len(posts) // 2])
repeats = max(1, int(200e6 // middle_size))


def cached_part():
    for _ in range(repeats):
        decode(middle)


print("# sabyenc3 %s: %s" % (sabyenc3.__version__, sabyenc3.simd))
report("sabyenc3.set", total, timed(whole_set))
report("sabyenc3.cached", middle_size * repeats, timed(cached_part))

with open(os.path.join(d, "uu.txt"), "rb") as f:
    uu = f.read()
lines = uu.split(b"\r\n")[:-1]
with open(os.path.join(d, "uu.bin"), "rb") as f:
    assert b"".join(binascii.a2b_uu(l) for l in lines) == f.read()
a2b_uu = binascii.a2b_uu


def uu_lines():
    for l in lines:
        a2b_uu(l)


report("binascii.a2b_uu", len(uu), timed(uu_lines))
