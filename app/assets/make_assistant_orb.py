#!/usr/bin/env python3
"""Draws assistant_orb.png: the assistant's orb as a 12 x 10 atlas of 78 px frames.

Frame 0 is the orb at rest, frame 119 at the top of its breath: it swells a little, its warm
core brightens and a soft band of light turns slowly around it. The app plays the frames forward
and back, so the first and last frames need not meet. Pure Python (zlib only); run it again after
changing the artwork:  python3 make_assistant_orb.py assistant_orb.png
"""
import math
import struct
import sys
import zlib

CELL, COLS, ROWS = 78, 12, 10
FRAMES = COLS * ROWS

CORE = (255, 228, 170)
AMBER = (222, 160, 82)
BRONZE = (139, 107, 61)
DEEP = (96, 70, 36)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def smooth(t):
    t = max(0.0, min(1.0, t))
    return t * t * (3 - 2 * t)


def shade(f, x, y):
    """RGBA of pixel centre (x, y) of frame f, cell coordinates."""
    p = f / (FRAMES - 1)
    breath = smooth(p)
    c = CELL / 2.0
    radius = 30.0 + 3.5 * breath
    dx, dy = x - c, y - c
    d = math.hypot(dx, dy)
    # Soft halo outside the body.
    if d > radius + 0.5:
        halo = max(0.0, 1 - (d - radius) / (c - radius + 0.01))
        a = 0.28 * (0.6 + 0.4 * breath) * halo ** 2.2
        return AMBER + (a,)
    r = d / radius
    # Body: warm core that drifts up-left, amber middle, bronze rim.
    hx, hy = c - 7 - 2 * breath, c - 8 - 2 * breath
    core = max(0.0, 1 - math.hypot(x - hx, y - hy) / (radius * (1.05 + 0.15 * breath)))
    col = mix(BRONZE, AMBER, smooth(1 - r ** 1.6))
    col = mix(col, CORE, smooth(core) ** 1.3 * (0.75 + 0.25 * breath))
    # A slow band of light around the body.
    ang = math.atan2(dy, dx)
    band = 0.5 + 0.5 * math.sin(2 * ang + p * math.pi * 1.5)
    col = mix(col, CORE, 0.10 * band * r)
    # Rim shadow at the lower right, specular glint at the upper left.
    rim = smooth((r - 0.78) / 0.22) * (0.35 + 0.25 * max(0.0, (dx + dy) / (2 * radius)))
    col = mix(col, DEEP, rim)
    glint = max(0.0, 1 - math.hypot(x - (c - 11), y - (c - 13)) / 7.5)
    col = mix(col, (255, 250, 236), 0.55 * glint ** 2)
    edge = max(0.0, min(1.0, radius + 0.5 - d))  # anti-aliased rim
    if edge < 1:
        halo = 0.28 * (0.6 + 0.4 * breath)
        a = edge + (1 - edge) * halo
        return col + (a,)
    return col + (1.0,)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def best_filter(row, prev):
    n = len(row)
    left = bytes(4) + row[:-4]
    upleft = bytes(4) + prev[:-4]
    cands = [
        b"\x00" + row,
        b"\x01" + bytes((row[i] - left[i]) & 0xFF for i in range(n)),
        b"\x02" + bytes((row[i] - prev[i]) & 0xFF for i in range(n)),
        b"\x04" + bytes((row[i] - paeth(left[i], prev[i], upleft[i])) & 0xFF for i in range(n)),
    ]
    return min(cands, key=lambda c: sum(v if v < 128 else 256 - v for v in c[1:]))


def q(v):
    return min(255, int(v / 4 + 0.5) * 4)


def main(out):
    w, h = CELL * COLS, CELL * ROWS
    rows = []
    prev = bytes(w * 4)
    for y in range(h):
        row = bytearray()
        fy, cy = divmod(y, CELL)
        for x in range(w):
            fx, cx = divmod(x, CELL)
            f = fy * COLS + fx
            r, g, b, a = shade(f, cx + 0.5, cy + 0.5)
            # Channels in steps of four keep the file small; the orb is drawn at 34 px or less.
            row += bytes((q(r), q(g), q(b), q(a * 255)))
        # Each row with the PNG filter that leaves the smallest residue (the usual heuristic).
        rows.append(best_filter(bytes(row), prev))
        prev = bytes(row)
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "assistant_orb.png")
