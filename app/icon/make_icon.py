#!/usr/bin/env python3
"""Draws the program's window icon, k5_icon.png (538 x 461, 8-bit RGBA).

A rounded dark tile with a perspective floor grid, a virtual screen and the
letters "K5". Shapes are distance fields, so edges come out anti-aliased
without supersampling. Run it again after changing the drawing; the build
embeds the PNG it writes.
"""
import math
import os
import struct
import zlib

W, H = 538, 461


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    ex, ey = px - (ax + t * dx), py - (ay + t * dy)
    return math.hypot(ex, ey)


def rounded_box(px, py, cx, cy, hw, hh, r):
    qx, qy = abs(px - cx) - hw + r, abs(py - cy) - hh + r
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r


def coverage(d):
    return max(0.0, min(1.0, 0.5 - d))


def over(dst, src, a):
    return tuple(s * a + d * (1.0 - a) for s, d in zip(src, dst))


# The letters as strokes: K, then a 5 whose bowl is an arc.
STROKE = 17.0
K = [((150, 150), (150, 330)), ((150, 245), (236, 150)), ((178, 218), (240, 330))]
FIVE = [((390, 150), (298, 150))]
arc = []
cx, cy, r = 322, 268, 66
start, end = math.radians(-125), math.radians(140)
steps = 24
for i in range(steps):
    a0 = start + (end - start) * i / steps
    a1 = start + (end - start) * (i + 1) / steps
    arc.append(((cx + r * math.cos(a0), cy + r * math.sin(a0)), (cx + r * math.cos(a1), cy + r * math.sin(a1))))
FIVE += [((298, 150), arc[0][0])] + arc
LETTERS = K + FIVE


def letters_dist(px, py):
    return min(seg_dist(px, py, a[0], a[1], b[0], b[1]) for a, b in LETTERS) - STROKE / 2


def grid_intensity(px, py):
    horizon, floor_top = 300.0, 318.0
    if py < floor_top:
        return 0.0
    depth = (py - horizon)
    # Lines of constant depth and lines through the vanishing point.
    z = 4000.0 / depth
    fz = abs((z % 40.0) - 20.0) / 20.0
    x = (px - W / 2) / depth * 60.0
    fx = abs((x % 40.0) - 20.0) / 20.0
    line = max(max(0.0, 1.0 - fz * 12.0), max(0.0, 1.0 - fx * 10.0))
    fade = min(1.0, (py - floor_top) / 90.0)
    return line * fade * 0.55


def pixel(px, py):
    tile = rounded_box(px, py, W / 2, H / 2, W / 2 - 6, H / 2 - 6, 64)
    a_tile = coverage(tile)
    if a_tile <= 0.0:
        return (0, 0, 0, 0)
    t = py / H
    col = (18 + 10 * (1 - t), 28 + 14 * (1 - t), 52 + 30 * (1 - t))
    # Floor grid.
    g = grid_intensity(px, py)
    if g > 0:
        col = over(col, (70, 200, 230), g)
    # Virtual screen behind the letters, with a soft glow.
    scr = rounded_box(px, py, 270, 238, 200, 128, 14)
    glow = max(0.0, 1.0 - max(scr, 0.0) / 26.0) ** 2 * 0.35
    col = over(col, (255, 150, 60), glow)
    col = over(col, (30, 46, 84), coverage(scr))
    col = over(col, (255, 170, 80), coverage(abs(scr) - 3.0))
    # Letters with a dark outline.
    d = letters_dist(px, py)
    col = over(col, (8, 12, 24), coverage(d - 4.0) * 0.8)
    col = over(col, (235, 245, 255), coverage(d))
    return (round(col[0]), round(col[1]), round(col[2]), round(255 * a_tile))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = bytearray()
    for y in range(H):
        rows.append(0)
        for x in range(W):
            rows.extend(pixel(x + 0.5, y + 0.5))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"pHYs", struct.pack(">IIB", 3780, 3780, 1))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "k5_icon.png")
    with open(out, "wb") as f:
        f.write(png)
    print(out, len(png), "bytes")


if __name__ == "__main__":
    main()
