#!/usr/bin/env python3
"""Writes the image tests' PNG files into a directory.

    mkpng.py OUTDIR          the decoder and named-image fixtures below
    mkpng.py --ui OUTDIR     the named images of the element tests (UI SET)
    mkpng.py --ui-names      prints the UI set's file names, one a line

The PNG writer is self-contained: chunks and their CRC-32, and the zlib
stream (stored deflate blocks with an Adler-32 trailer), are made here by
hand, so the decoder under test never reads a file made by the library it
runs on.

Beside every decodable NAME.png lies NAME.bgra: the pixels the decoder
must give, four bytes a pixel, rows top to bottom, in memory order blue,
green, red, then alpha (or 0 for an image without alpha), not
premultiplied. 16-bit channels keep their high byte, grey gives
red = green = blue.

Files:
  pal8, pal8t, pal4, pal4t  palette, 8 and 4 bits, without and with tRNS
  grey8, ga8                grey, grey with alpha
  rgb8, rgba8, rgba16       true colour 8 bits, with alpha, 16 bits
  adam7                     RGB, interlaced
  premul                    RGBA 2x1: (255,128,0,128), (10,20,30,255)
  truncated                 rgba8 cut inside its image data
  shortheader               rgba8 cut inside its header chunk
  badcrc                    rgba8 with a damaged image-data checksum
  huge                      header of a 20000 x 20000 image
  x, x@2x, x16x16           48x48, 96x96 and 16x16 variants of one name
  only2x@2x                 96x96 made of 2x2 blocks (halves exactly)
  only1x                    48x48
  odd, odd@2x               48x48 beside 90x90
  small                     30x30
  wrong, wrong16x16         48x48 beside a 20x20 "16x16" variant
  nine                      12x10 RGBA for the nine-slice tests
  wide, wide4095            4096x1 and 4095x1 of one colour

UI SET: opaque pictures at their natural size for "ppmm" 4, each made of
flat colours so that a test can tell on screen which one is shown (read
the colours from the decoded image rather than copying them):
  infoframe_success, infoframe_warning, infoframe_error, infoframe_locked,
  infoframe_default, infoframe_preference, infoframe_notify
                            16x16: a 2-pixel rim darker than the inside,
                            a different inside colour for each
  custom_face, custom_face_over, custom_face_pressed
                            16x16 button faces with a 4-pixel border (the
                            same dark grey in all three) around an inside
                            of a different colour for each state
  test_icon                 12x12: left half red, right half blue
  off-testcheck, on-testcheck, ind-testcheck
                            14x14 check-box pictures: a grey frame around
                            white, green and orange
"""

import os
import struct
import sys

# --- checksums -------------------------------------------------------------

CRC_TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (0xEDB88320 ^ (c >> 1)) if c & 1 else (c >> 1)
    CRC_TABLE.append(c)


def crc32(data, crc=0):
    crc ^= 0xFFFFFFFF
    for b in data:
        crc = CRC_TABLE[(crc ^ b) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFF


def adler32(data):
    a, b = 1, 0
    for x in data:
        a = (a + x) % 65521
        b = (b + a) % 65521
    return (b << 16) | a


def zlib_stored(data):
    """A zlib stream of stored deflate blocks."""
    out = bytearray(b"\x78\x01")
    pos = 0
    while True:
        block = data[pos:pos + 65535]
        pos += len(block)
        final = 1 if pos >= len(data) else 0
        out.append(final)
        out += struct.pack("<HH", len(block), len(block) ^ 0xFFFF)
        out += block
        if final:
            break
    out += struct.pack(">I", adler32(data))
    return bytes(out)


def chunk(kind, body):
    head = kind.encode("ascii")
    return struct.pack(">I", len(body)) + head + body + struct.pack(">I", crc32(head + body))


# --- pixels ----------------------------------------------------------------


class Rng:
    """A small linear congruential generator: the same pictures every run."""

    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFF

    def next(self):
        self.s = (self.s * 1103515245 + 12345) & 0xFFFFFFFF
        return self.s >> 8

    def byte(self):
        return self.next() & 0xFF


def pack_bits(values, depth):
    """One row of samples below 8 bits, packed most significant first."""
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(values), per):
        b = 0
        for j in range(per):
            v = values[i + j] if i + j < len(values) else 0
            b |= v << (8 - depth * (j + 1))
        out.append(b)
    return bytes(out)


def png(width, height, colour_type, depth, rows, palette=None, trns=None, interlace=False):
    """rows: the raw bytes of each row (without filter bytes)."""
    sig = b"\x89PNG\r\n\x1a\n"
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlace else 0)
    body = chunk("IHDR", ihdr)
    if palette is not None:
        body += chunk("PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        body += chunk("tRNS", bytes(trns))
    raw = bytearray()
    if interlace:
        raw += adam7(width, height, rows, colour_type, depth)
    else:
        for i, r in enumerate(rows):
            raw += filtered(r, i, rows, colour_type, depth)
    body += chunk("IDAT", zlib_stored(bytes(raw)))
    body += chunk("IEND", b"")
    return sig + body


def bytes_per_pixel(colour_type, depth):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    return max(1, channels * depth // 8)


def filtered(row, i, rows, colour_type, depth):
    """Rows take turns over the five filter types, so every one is read."""
    bpp = bytes_per_pixel(colour_type, depth)
    prev = rows[i - 1] if i > 0 else bytes(len(row))
    kind = i % 5
    out = bytearray([kind])
    for x, v in enumerate(row):
        a = row[x - bpp] if x >= bpp else 0
        b = prev[x]
        c = prev[x - bpp] if x >= bpp else 0
        if kind == 0:
            p = 0
        elif kind == 1:
            p = a
        elif kind == 2:
            p = b
        elif kind == 3:
            p = (a + b) // 2
        else:
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        out.append((v - p) & 0xFF)
    return bytes(out)


def adam7(width, height, rows, colour_type, depth):
    """Interlaced image data (8-bit samples only), unfiltered passes."""
    bpp = bytes_per_pixel(colour_type, depth)
    out = bytearray()
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
                           (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            out.append(0)
            for x in xs:
                out += rows[y][x * bpp:(x + 1) * bpp]
    return bytes(out)


def write(outdir, name, data, expected=None):
    with open(os.path.join(outdir, name + ".png"), "wb") as f:
        f.write(data)
    if expected is not None:
        with open(os.path.join(outdir, name + ".bgra"), "wb") as f:
            f.write(bytes(expected))


def rgba_image(width, height, pixel, alpha=True, depth=8, interlace=False):
    """pixel(x, y) -> (r, g, b, a) in 8 bits (16-bit images get a low byte
    that differs from the high one)."""
    rows, expected = [], bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r, g, b, a = pixel(x, y)
            chans = (r, g, b, a) if alpha else (r, g, b)
            for v in chans:
                if depth == 16:
                    row += bytes((v, (v * 7 + 3) & 0xFF))
                else:
                    row.append(v)
            expected += bytes((b, g, r, a if alpha else 0))
        rows.append(bytes(row))
    data = png(width, height, 6 if alpha else 2, depth, rows, interlace=interlace)
    return data, expected


def random_pixel(seed, alpha=True):
    rng = Rng(seed)
    cache = {}

    def pixel(x, y):
        if (x, y) not in cache:
            cache[(x, y)] = (rng.byte(), rng.byte(), rng.byte(), rng.byte() if alpha else 255)
        return cache[(x, y)]

    return pixel


def block_pixel(seed, block):
    """Random colours constant over block x block squares."""
    inner = random_pixel(seed)
    return lambda x, y: inner(x // block, y // block)


def palette_image(width, depth, trns, seed):
    rng = Rng(seed)
    count = 1 << depth if depth < 8 else 200
    palette = [(rng.byte(), rng.byte(), rng.byte()) for _ in range(count)]
    alphas = [rng.byte() for _ in range(count // 2)] if trns else None
    height = 5
    rows, expected = [], bytearray()
    for y in range(height):
        idx = [rng.next() % count for _ in range(width)]
        rows.append(pack_bits(idx, depth) if depth < 8 else bytes(idx))
        for i in idx:
            r, g, b = palette[i]
            a = (alphas[i] if i < len(alphas) else 255) if trns else 0
            expected += bytes((b, g, r, a))
    return png(width, height, 3, depth, rows, palette=palette, trns=alphas), expected


def grey_image(width, height, alpha, seed):
    rng = Rng(seed)
    rows, expected = [], bytearray()
    for _ in range(height):
        row = bytearray()
        for _ in range(width):
            v, a = rng.byte(), rng.byte()
            row += bytes((v, a)) if alpha else bytes((v,))
            expected += bytes((v, v, v, a if alpha else 0))
        rows.append(bytes(row))
    return png(width, height, 4 if alpha else 0, 8, rows), expected


def framed(width, height, rim, outer, inner):
    """A rectangle of colour inner inside a rim pixels wide border of outer."""
    def pixel(x, y):
        edge = x < rim or y < rim or x >= width - rim or y >= height - rim
        return (*(outer if edge else inner), 255)
    return rgba_image(width, height, pixel)


def shade(colour, factor):
    return tuple(int(c * factor) for c in colour)


INFOFRAME_COLOURS = {
    "success": (40, 170, 60),
    "warning": (240, 170, 20),
    "error": (210, 40, 40),
    "locked": (110, 110, 180),
    "default": (140, 90, 160),
    "preference": (30, 150, 160),
    "notify": (40, 110, 220),
}

FACE_INSIDES = {"": (200, 220, 250), "_over": (150, 190, 250), "_pressed": (90, 140, 230)}
FACE_BORDER = (70, 70, 70)

CHECK_INSIDES = {"off": (255, 255, 255), "on": (30, 160, 30), "ind": (240, 150, 20)}

# The password element's buttons: (border, inside) of each 16 x 16 image.
PASSWORD_BUTTONS = {
    "eyeClosed": ((60, 60, 60), (150, 150, 150)),
    "eyeOpen": ((60, 60, 60), (60, 170, 230)),
    "copyToClipboard": ((120, 80, 20), (250, 210, 120)),
    "copiedToClipboard": ((20, 110, 40), (120, 220, 130)),
}


def ui_images():
    """(name, (png, expected)) of the UI set."""
    for kind, colour in INFOFRAME_COLOURS.items():
        yield "infoframe_" + kind, framed(16, 16, 2, shade(colour, 0.6), colour)
    for suffix, inside in FACE_INSIDES.items():
        yield "custom_face" + suffix, framed(16, 16, 4, FACE_BORDER, inside)
    yield "test_icon", rgba_image(
        12, 12, lambda x, y: (220, 30, 30, 255) if x < 6 else (30, 30, 220, 255))
    for state, inside in CHECK_INSIDES.items():
        yield state + "-testcheck", framed(14, 14, 1, (100, 100, 100), inside)
    for name, (border, inside) in PASSWORD_BUTTONS.items():
        yield name, framed(16, 16, 2, border, inside)


def main():
    if sys.argv[1] == "--ui-names":
        for name, _ in ui_images():
            print(name + ".png")
        return
    if sys.argv[1] == "--ui":
        outdir = sys.argv[2]
        os.makedirs(outdir, exist_ok=True)
        for name, (data, _) in ui_images():
            write(outdir, name, data)
        return
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)

    write(outdir, "pal8", *palette_image(13, 8, False, 1))
    write(outdir, "pal8t", *palette_image(13, 8, True, 2))
    write(outdir, "pal4", *palette_image(7, 4, False, 3))
    write(outdir, "pal4t", *palette_image(7, 4, True, 4))
    write(outdir, "grey8", *grey_image(9, 4, False, 5))
    write(outdir, "ga8", *grey_image(9, 4, True, 6))
    write(outdir, "rgb8", *rgba_image(11, 6, random_pixel(7, False), alpha=False))
    write(outdir, "rgba8", *rgba_image(11, 6, random_pixel(8)))
    write(outdir, "rgba16", *rgba_image(10, 3, random_pixel(9), depth=16))
    write(outdir, "adam7", *rgba_image(19, 13, random_pixel(10, False), alpha=False,
                                       interlace=True))
    premul = [(255, 128, 0, 128), (10, 20, 30, 255)]
    write(outdir, "premul", *rgba_image(2, 1, lambda x, y: premul[x]))

    good, _ = rgba_image(11, 6, random_pixel(8))
    idat = good.index(b"IDAT")
    write(outdir, "truncated", good[:idat + 60])
    write(outdir, "shortheader", good[:20])
    bad = bytearray(good)
    length = struct.unpack(">I", bad[idat - 4:idat])[0]
    bad[idat + 4 + length] ^= 0x5A
    write(outdir, "badcrc", bytes(bad))
    huge = bytearray(good[:33])
    huge[16:24] = struct.pack(">II", 20000, 20000)
    huge[29:33] = struct.pack(">I", crc32(bytes(huge[12:29])))
    write(outdir, "huge", bytes(huge) + good[33:])

    write(outdir, "x", *rgba_image(48, 48, random_pixel(20)))
    write(outdir, "x@2x", *rgba_image(96, 96, random_pixel(21)))
    write(outdir, "x16x16", *rgba_image(16, 16, random_pixel(22)))
    write(outdir, "only2x@2x", *rgba_image(96, 96, block_pixel(23, 2)))
    write(outdir, "only1x", *rgba_image(48, 48, random_pixel(24)))
    write(outdir, "odd", *rgba_image(48, 48, random_pixel(25)))
    write(outdir, "odd@2x", *rgba_image(90, 90, random_pixel(26)))
    write(outdir, "small", *rgba_image(30, 30, random_pixel(27)))
    write(outdir, "wrong", *rgba_image(48, 48, random_pixel(28)))
    write(outdir, "wrong16x16", *rgba_image(20, 20, random_pixel(29)))
    write(outdir, "nine", *rgba_image(12, 10, random_pixel(30)))
    flat = lambda x, y: (10, 20, 30, 255)
    write(outdir, "wide", *rgba_image(4096, 1, flat))
    write(outdir, "wide4095", *rgba_image(4095, 1, flat))


if __name__ == "__main__":
    main()
