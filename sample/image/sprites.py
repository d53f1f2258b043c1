#!/usr/bin/env python3
"""Draws sample/image/sprites.png, the scene's sprite sheet (texture slot 32, 512 x 512): the
sprite objects' cells of 64 x 64 (eight a row: 0 a falling leaf, 1 a moth), and in the fourth row
the flare's glow (64), ring (128) and ghost (192) and point field B's mote (256), then the
drifting sprites' two leaves at texels (405, 214), 22 across, and (454, 199), 49 across. The
title tints them all, so their own colours show. Run it from the repository's root; the PNG is
committed."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_write import write_png  # noqa: E402

W = H = 512
CLEAR = (0, 0, 0, 0)


def leaf(x, y, cx, cy, size, turn, rgb):
    """A leaf of `size` across about (cx, cy), its stem along `turn` radians, with a darker vein."""
    dx, dy = x + 0.5 - cx, y + 0.5 - cy
    c, s = math.cos(turn), math.sin(turn)
    a, b = (dx * c + dy * s) / (size / 2), (-dx * s + dy * c) / (size / 2)  # along, across
    if a < -1 or a > 1:
        return None
    width = 0.45 * math.sin(math.pi * (a + 1) / 2) ** 0.8
    if abs(b) > width:
        return None
    edge = 1 - abs(b) / width if width else 0
    shade = 0.8 if abs(b) < 0.04 else 1.0  # the vein
    alpha = int(255 * min(1.0, edge * 6))
    return (int(rgb[0] * shade), int(rgb[1] * shade), int(rgb[2] * shade), alpha)


def moth(x, y, cx, cy):
    dx, dy = abs(x + 0.5 - cx), y + 0.5 - cy
    if dx < 3 and abs(dy) < 14:
        return (80, 70, 60, 255)  # the body
    for wy, rx, ry in ((-7, 18, 11), (9, 12, 8)):  # the fore and hind wings
        d = ((dx - rx * 0.6) / rx) ** 2 + ((dy - wy) / ry) ** 2
        if d <= 1:
            return (236, 224, 196, int(255 * min(1.0, (1 - d) * 5)))
    return None


def soft(d, r, power):
    return max(0.0, 1 - d / r) ** power


def pixel(x, y):
    # Sprite objects: cell 0 a falling leaf, cell 1 a moth.
    if y < 64 and x < 64:
        return leaf(x, y, 32, 32, 54, 0.7, (214, 120, 40)) or CLEAR
    if y < 64 and x < 128:
        return moth(x, y, 96, 32) or CLEAR
    if 192 <= y < 256:
        u, v = x % 64 + 0.5 - 32, y - 192 + 0.5 - 32
        d = math.hypot(u, v)
        if 64 <= x < 128:  # the glow: white, fading to its edge
            return (255, 255, 255, int(255 * soft(d, 32, 2)))
        if 128 <= x < 192:  # the ring
            return (255, 255, 255, int(255 * max(0.0, 1 - abs(d - 24) / 6) ** 1.5))
        if 192 <= x < 256:  # a ghost: a faint hexagonal disc
            hexd = max(abs(u) * 0.866 + abs(v) * 0.5, abs(v))
            return (255, 255, 255, int(140 * min(1.0, max(0.0, 28 - hexd) / 4)))
        if 256 <= x < 320:  # point field B's mote: a bright core in a soft halo
            return (255, 255, 240, int(255 * max(soft(d, 10, 1), 0.5 * soft(d, 30, 2))))
        if 405 <= x < 427 and 214 <= y < 236:
            return leaf(x, y, 416, 225, 19, 2.2, (190, 150, 50)) or CLEAR
        if 454 <= x < 503 and 199 <= y < 248:
            return leaf(x, y, 478.5, 223.5, 44, 0.9, (200, 96, 36)) or CLEAR
    return CLEAR


write_png("sample/image/sprites.png", W, H, pixel)
