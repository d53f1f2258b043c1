#!/usr/bin/env python3
"""Draws Ben, the sample's second character: sample/image/ben.png, his sheet (a figure of 12 x 28
cells of 16 pixels, each cell 18 texels apart with a one-texel border, as Ada's), and
sample/parts/ben.txt, its part list (the figure's cells, two blink frames, three talk frames).
Hard edges and few colours, so the sheet is stored as a palette picture. Run it from the
repository's root; both files are committed."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_write import write_png  # noqa: E402

CELL, STEP, COLS, ROWS = 16, 18, 12, 28
FW, FH = COLS * CELL, ROWS * CELL  # the figure: 192 x 448 pixels, its feet at the bottom centre
CLEAR = (0, 0, 0, 0)
SKIN, HAIR, BEARD = (226, 184, 150, 255), (70, 60, 52, 255), (96, 84, 74, 255)
COAT, COAT_EDGE, SCARF = (58, 92, 70, 255), (40, 66, 50, 255), (170, 48, 40, 255)
EYE, LID, LIP, MOUTH = (30, 30, 36, 255), (190, 150, 120, 255), (150, 80, 70, 255), (90, 30, 30, 255)


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def figure(x, y):
    """Ben as he stands: cap of hair, a bearded face, a scarf and a long coat."""
    if inside_ellipse(x, y, 96, 66, 50, 54) and y < 70:
        return HAIR
    if inside_ellipse(x, y, 96, 104, 42, 52):
        if y > 124 and not inside_ellipse(x, y, 96, 118, 22, 16):
            return BEARD
        return SKIN
    if 84 <= x < 108 and 150 <= y < 176:
        return SKIN  # the neck
    if 60 <= y < 196 and 168 <= y and 50 <= x < 142:
        return SCARF
    if 176 <= y < 448:
        half = 46 + (y - 176) * 44 // 272  # the coat widens to its hem
        if abs(x + 0.5 - 96) <= half:
            return COAT_EDGE if abs(x + 0.5 - 96) > half - 5 or abs(x + 0.5 - 96) < 2 else COAT
    return CLEAR


# The eyes (cells 4 to 7 of row 6) and the mouth (cells 5, 6 of row 8), as Ada's part list has them.
def eyes(x, y, frame):
    """frame 0 open (the figure's own), 1 half shut, 2 shut; x, y within the 64 x 16 strip."""
    base = SKIN
    for cx in (22, 42):
        if frame == 2 and abs(x - cx) <= 5 and y == 8:
            return LID
        if inside_ellipse(x, y, cx, 8, 5, 4 if frame == 0 else 2):
            return EYE if frame == 0 or y >= 8 else LID
    return base


def mouth(x, y, frame):
    """frame 0 shut (the figure's own), 1 to 3 opening wider; x, y within the 32 x 16 strip."""
    if frame == 0:
        return LIP if 10 <= x < 22 and y == 9 else SKIN
    if inside_ellipse(x, y, 16, 9, 5 + frame, frame + 0.5):
        return MOUTH
    return SKIN


def own_figure(x, y):
    if 64 <= x < 128 and 96 <= y < 112:
        return eyes(x - 64, y - 96, 0)
    if 80 <= x < 112 and 128 <= y < 144:
        return mouth(x - 80, y - 128, 0)
    return figure(x, y)


# The sheet: the figure's cells at columns 0 to 11; the blink strips at column 12 of rows 0 and 1,
# the talk strips at column 12 of rows 2 to 4 (each strip's cells side by side).
strips = {(12, 0): (eyes, 1, 4), (12, 1): (eyes, 2, 4)}
for f in (1, 2, 3):
    strips[(12, 1 + f)] = (mouth, f, 2)


def cell_pixel(col, row, px, py):
    for (c0, r0), (draw, frame, width) in strips.items():
        if r0 == row and c0 <= col < c0 + width:
            return draw((col - c0) * CELL + px, py, frame)
    if col < COLS:
        return own_figure(col * CELL + px, row * CELL + py)
    return CLEAR


SW, SH = 16 * STEP, ROWS * STEP  # 288 x 504, as Ada's


def sheet(x, y):
    col, row = x // STEP, y // STEP
    px = min(max(x % STEP - 1, 0), CELL - 1)  # the border repeats the cell's edge
    py = min(max(y % STEP - 1, 0), CELL - 1)
    return cell_pixel(col, row, px, py)


def used(col, row):
    return any(own_figure(col * CELL + x, row * CELL + y)[3] for y in range(CELL) for x in range(CELL))


write_png("sample/image/ben.png", SW, SH, sheet)
cells = " ".join(f"{c},{r}" if used(c, r) else "-" for r in range(ROWS) for c in range(COLS))
with open("sample/parts/ben.txt", "w") as f:
    f.write("# Ben, drawn by sample/image/ben.py (which writes this file): his figure always; eye rows for\n")
    f.write("# blink frames 1 and 2 and mouths for talk frames 1 to 3 over it, all in pose 0.\n")
    f.write("pivot 96 448\n")
    f.write(f"part 1 0 0 {COLS} {ROWS}\n")
    f.write(f"cells {cells}\n")
    f.write("part 0x30000001 4 6 4 1\ncells 12,0 13,0 14,0 15,0\n")
    f.write("part 0x30000002 4 6 4 1\ncells 12,1 13,1 14,1 15,1\n")
    for t in (1, 2, 3):
        f.write(f"part 0x4000000{t} 5 8 2 1\ncells 12,{1 + t} 13,{1 + t}\n")
