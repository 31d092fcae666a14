#!/usr/bin/env python3
"""Writes the PNG fuzz target's seed corpus into the directory given as the
only argument: one small picture for every colour type and bit depth that
PNG allows (grey 1/2/4/8/16, RGB 8/16, palette 1/2/4/8, grey with alpha
8/16, RGBA 8/16), each plain and Adam7-interlaced, and those with a tRNS
chunk (grey, RGB, palette). Rows use all five filter types, so that every
unfiltering path starts covered. Deterministic: the same files every run."""

import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 11, 7  # odd sizes leave Adam7 passes partly empty

# colour type: (name, channels, allowed bit depths)
TYPES = {
    0: ("grey", 1, (1, 2, 4, 8, 16)),
    2: ("rgb", 3, (8, 16)),
    3: ("pal", 1, (1, 2, 4, 8)),
    4: ("ga", 2, (8, 16)),
    6: ("rgba", 4, (8, 16)),
}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def chunk(kind, body):
    crc = zlib.crc32(kind + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)


def sample(x, y, c, depth):
    """A pattern value in [0, 2^depth) for pixel (x, y), channel c."""
    top = (1 << depth) - 1
    return ((x * 37 + y * 101 + c * 53 + x * y * 7) * 2654435761 >> 7) % (top + 1)


def pack_row(xs, y, channels, depth):
    """The raw bytes of the pixels at columns xs of row y."""
    if depth < 8:
        bits, n = 0, 0
        out = bytearray()
        for x in xs:
            bits = (bits << depth) | sample(x, y, 0, depth)
            n += depth
            if n == 8:
                out.append(bits)
                bits, n = 0, 0
        if n:
            out.append(bits << (8 - n))
        return bytes(out)
    out = bytearray()
    for x in xs:
        for c in range(channels):
            v = sample(x, y, c, depth)
            out += struct.pack(">H", v) if depth == 16 else bytes([v])
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp):
    """Each row with its filter byte; the filter type cycles 0..4."""
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for i, row in enumerate(rows):
        f = i % 5
        line = bytearray()
        for j, v in enumerate(row):
            a = row[j - bpp] if j >= bpp else 0
            b = prev[j]
            c = prev[j - bpp] if j >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[f]
            line.append((v - pred) & 255)
        out += bytes([f]) + line
        prev = row
    return bytes(out)


def image_data(channels, depth, interlace):
    bpp = max(1, channels * depth // 8)
    if not interlace:
        rows = [pack_row(range(WIDTH), y, channels, depth) for y in range(HEIGHT)]
        return filter_rows(rows, bpp)
    out = b""
    for x0, y0, dx, dy in ADAM7:
        xs = list(range(x0, WIDTH, dx))
        ys = list(range(y0, HEIGHT, dy))
        if not xs or not ys:
            continue
        out += filter_rows([pack_row(xs, y, channels, depth) for y in ys], bpp)
    return out


def png(ctype, depth, interlace, trns):
    _, channels, _ = TYPES[ctype]
    parts = [b"\x89PNG\r\n\x1a\n",
             chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, depth, ctype, 0, 0, interlace))]
    if ctype == 3:
        entries = 1 << depth
        pal = bytes((i * 67 + k * 91) & 255 for i in range(entries) for k in range(3))
        parts.append(chunk(b"PLTE", pal))
        if trns:
            parts.append(chunk(b"tRNS", bytes((i * 97) & 255 for i in range(entries // 2 + 1))))
    elif trns and ctype == 0:
        parts.append(chunk(b"tRNS", struct.pack(">H", sample(0, 0, 0, depth))))
    elif trns and ctype == 2:
        parts.append(chunk(b"tRNS", struct.pack(">HHH", *(sample(0, 0, c, depth) for c in range(3)))))
    data = zlib.compress(image_data(channels, depth, interlace), 9)
    # Two IDAT chunks: the decoder must join them.
    half = len(data) // 2
    parts += [chunk(b"IDAT", data[:half]), chunk(b"IDAT", data[half:]), chunk(b"IEND", b"")]
    return b"".join(parts)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for ctype, (name, _, depths) in TYPES.items():
        for depth in depths:
            for interlace in (0, 1):
                for trns in ((False, True) if ctype in (0, 2, 3) else (False,)):
                    file = "gen-%s%d%s%s.png" % (name, depth, "-adam7" if interlace else "",
                                             "-trns" if trns else "")
                    with open(os.path.join(out, file), "wb") as f:
                        f.write(png(ctype, depth, interlace, trns))


if __name__ == "__main__":
    main()
