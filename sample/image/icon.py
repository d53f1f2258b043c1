#!/usr/bin/env python3
"""Draws sample/image/icon.png: the save package's icon, the lighthouse lit against the night,
64 x 64. The sample stores the PNG file itself in bank 2 (entry 2), which `loadthumb 2` reads
as the package thumbnail each save write gives the storage device. Run it from the repository's
root; the PNG is committed."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_write import write_png  # noqa: E402

S = 64


def pixel(x, y):
    sky = (12 + y // 4, 20 + y // 3, 52 + y // 2, 255)
    # The beam: a pale wedge from the lamp to the right.
    lx, ly = 32, 14
    if x > lx and abs((y - ly) - 0.35 * (x - lx)) < 0.18 * (x - lx):
        sky = (200, 190, 120, 255)
    # The point: a dark rock under the tower.
    if y >= 54 - abs(x - 32) // 6:
        return (22, 22, 28, 255)
    half = 6 + (y - 16) // 8  # the tower widens towards its foot
    if 16 <= y < 54 and abs(x - 32) <= half:
        return (200, 50, 45, 255) if (y - 16) // 8 % 2 else (235, 232, 222, 255)
    if 9 <= y < 16 and abs(x - 32) <= 5:
        return (255, 236, 140, 255)  # the lamp room, lit
    if 6 <= y < 9 and abs(x - 32) <= 7 - (y - 6):
        return (60, 62, 72, 255)
    if math.hypot(x - 32, y - 12) < 9 and sky[3]:
        glow = int(90 * (1 - math.hypot(x - 32, y - 12) / 9))
        return (min(255, sky[0] + glow), min(255, sky[1] + glow), sky[2], 255)
    return sky


write_png("sample/image/icon.png", S, S, pixel)
