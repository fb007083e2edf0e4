#!/usr/bin/env python3
"""Draws the default smiley pictures (data/Smileys/*.png) and writes the smiley list
(data/Config/Smileys-std.vrx). Pure standard library: faces are drawn on a pixel grid and
written as PNG with zlib. Run from the repository root; the output is committed."""
import math
import struct
import zlib
from pathlib import Path

SIZE = 19


def png(pixels, path):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9))
                           + chunk(b"IEND", b""))


def face(mouth, eyes="dots", colour=(255, 214, 51)):
    c = (SIZE - 1) / 2
    r = c - 0.5
    img = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    ink = (60, 40, 0, 255)
    for y in range(SIZE):
        for x in range(SIZE):
            d = math.hypot(x - c, y - c)
            if d <= r - 1:
                img[y][x] = colour + (255,)
            elif d <= r:
                img[y][x] = ink

    def put(x, y):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            img[y][x] = ink

    # eyes
    if eyes == "dots":
        for ex in (6, 12):
            put(ex, 6); put(ex, 7)
    elif eyes == "wink":
        put(6, 6); put(6, 7)
        for ex in (11, 12, 13):
            put(ex, 7)
    elif eyes == "glasses":
        for ex in range(4, 15):
            put(ex, 6)
        for ex in (5, 6, 7, 11, 12, 13):
            put(ex, 7); put(ex, 8)
    # mouth
    if mouth == "smile":
        for x in range(5, 14):
            put(x, 12 + (1 if 7 <= x <= 11 else 0))
    elif mouth == "sad":
        for x in range(5, 14):
            put(x, 14 - (1 if 7 <= x <= 11 else 0))
    elif mouth == "grin":
        for y in (11, 12, 13):
            for x in range(5 + (y - 11), 14 - (y - 11)):
                put(x, y)
    elif mouth == "open":
        for y in (11, 12, 13, 14):
            for x in (8, 9, 10):
                put(x, y)
    elif mouth == "tongue":
        for x in range(5, 14):
            put(x, 12)
        for y in (13, 14):
            for x in (9, 10, 11):
                img[y][x] = (220, 40, 60, 255)
    elif mouth == "flat":
        for x in range(6, 13):
            put(x, 13)
    return img


SMILEYS = [
    # code, in the bar, file, mouth, eyes
    (":-)", 1, "sourire.png", "smile", "dots"),
    (":)", 0, "sourire.png", "smile", "dots"),
    (":-(", 1, "triste.png", "sad", "dots"),
    (":(", 0, "triste.png", "sad", "dots"),
    (";-)", 1, "clin.png", "smile", "wink"),
    (";)", 0, "clin.png", "smile", "wink"),
    (":-D", 1, "rire.png", "grin", "dots"),
    (":D", 0, "rire.png", "grin", "dots"),
    (":-P", 1, "langue.png", "tongue", "dots"),
    (":-p", 0, "langue.png", "tongue", "dots"),
    (":-O", 1, "surpris.png", "open", "dots"),
    (":-|", 1, "neutre.png", "flat", "dots"),
    ("8-)", 1, "lunettes.png", "smile", "glasses"),
]


def main():
    root = Path(__file__).resolve().parent.parent
    drawn = set()
    lines = ["#COLLECTION#Standard"]
    for code, bar, name, mouth, eyes in SMILEYS:
        if name not in drawn:
            png(face(mouth, eyes), root / "data" / "Smileys" / name)
            drawn.add(name)
        lines.append(f"{code}\t{bar}\t../Smileys/{name}")
    (root / "data" / "Config" / "Smileys-std.vrx").write_bytes(("\r\n".join(lines) + "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
