#!/usr/bin/env python3
"""Makes the bitmap-font fixtures of the font tests with the build's font
converter (scripts/fonts/pcf2zizbm.py).

Usage: make_fonts.py <output dir>

Writes, gzip-compressed unless said otherwise:
  latin.gz      a real font cut to code points 0-127 (no extra pages)
  mono.gz       every glyph of code points 0-127 and U+2000-U+207F advances
                10 and inks its whole 8x10 box; glyph 0 advances 6;
                'A' is empty (width 0) and advances 4; 'B' starts 3 rows
                above the line (yOffset -3); ascent 8, descent 2
  duppage.gz    page U+0100 listed twice: the first listing advances 7,
                the second 9
  maxarea.gz    a bitmap area of exactly 0x400000 bytes
  overarea.gz   a bitmap area of 0x400001 bytes
  badmagic.gz   a wrong magic number
  pages1024.gz  1024 extra pages
  truncated.gz  the bitmap area cut short
  corrupt.gz    mono.gz with its compressed bytes damaged
  mono.raw      mono.gz uncompressed
"""
import gzip
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'scripts', 'fonts'))
import pcf2zizbm as conv  # noqa: E402

XFONTS = '/usr/share/fonts/X11/75dpi'


def empty_records(pages):
    return [(0, 0, 0, 0, 0, 0)] * (128 * (len(pages) + 1))


def mono():
    pages = [0x2000]
    bitmap = bytearray(b'\xff' * 10)  # one 8x10 box shared by every glyph
    recs = [(0, 10, 0, 0, 8, 10)] * (128 * 2)
    recs[0] = (0, 6, 0, 0, 8, 10)
    recs[ord('A')] = (0, 4, 0, 0, 0, 5)
    recs[ord('B')] = (0, 10, 0, -3, 8, 10)
    return conv.encode(8, 2, pages, recs, bytes(bitmap))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def put(name, data):
        conv.write_gz(os.path.join(out, name), data)

    latin, _, _ = conv.convert(os.path.join(XFONTS, 'helvR12.pcf.gz'), 127)
    put('latin.gz', latin)

    m = mono()
    put('mono.gz', m)
    with open(os.path.join(out, 'mono.raw'), 'wb') as f:
        f.write(m)

    pages = [0x100, 0x100]
    recs = empty_records(pages)
    recs[128] = (0, 7, 0, 0, 1, 1)
    recs[256] = (0, 9, 0, 0, 1, 1)
    put('duppage.gz', conv.encode(10, 3, pages, recs, b'\x80'))

    recs = empty_records([])
    recs[ord('x')] = (0x3FFFFF, 8, 0, 0, 8, 1)
    put('maxarea.gz', conv.encode(10, 3, [], recs, b'\0' * 0x3FFFFF + b'\xff'))
    recs[ord('x')] = (0x400000, 8, 0, 0, 8, 1)
    put('overarea.gz', conv.encode(10, 3, [], recs, b'\0' * 0x400001))

    bad = bytearray(m)
    bad[0] ^= 1
    put('badmagic.gz', bytes(bad))
    put('pages1024.gz', conv.encode(10, 3, [0x100 + 128 * i for i in range(1024)], [], b''))
    put('truncated.gz', m[:-4])

    z = bytearray(gzip.compress(m, mtime=0))
    for i in range(12, len(z) - 8):
        z[i] ^= 0x5A
    with open(os.path.join(out, 'corrupt.gz'), 'wb') as f:
        f.write(z)


if __name__ == '__main__':
    main()
