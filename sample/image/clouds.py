#!/usr/bin/env python3
"""Draws sample/image/clouds.png: soft white clouds on a clear ground, 1024 x 256, for the
story's scroll layer over the night sky. Run it from the repository's root; the PNG is committed."""
import math
import random
import struct
import zlib

W, H = 1024, 256
rng = random.Random(36)
# Each cloud is a row of round puffs; the picture wraps left to right so that it scrolls on.
puffs = []
for c in range(7):
    cx, cy = rng.uniform(0, W), rng.uniform(70, 190)
    for p in range(rng.randint(5, 9)):
        puffs.append((cx + rng.uniform(-110, 110), cy + rng.uniform(-25, 20), rng.uniform(28, 60)))

rows = []
for y in range(H):
    row = bytearray([0])  # filter: none
    for x in range(W):
        a = 0.0
        for px, py, r in puffs:
            dx = min(abs(x - px), W - abs(x - px))
            d2 = (dx * dx + (y - py) ** 2) / (r * r)
            if d2 < 4.0:
                a += math.exp(-d2 * 1.6)
        a = min(1.0, a) * 0.85
        shade = int(225 + 30 * (1 - y / H))
        row += bytes((shade, shade, min(255, shade + 10), int(a * 255)))
    rows.append(bytes(row))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
with open("sample/image/clouds.png", "wb") as f:
    f.write(png)
