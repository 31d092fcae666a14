#!/usr/bin/env python3
"""Converts an X11 PCF bitmap font (plain or gzip-compressed) into the
program's gzip-compressed bitmap font format.

Usage: pcf2zizbm.py [--max-code N] input.pcf[.gz] output.gz

Output (after gzip; integers big-endian):
  u32 magic 0x7CCF0C72, u16 ascent, u16 descent, u16 pageCount,
  pageCount x u32 first code point of each extra page (multiple of 128),
  (pageCount + 1) x 128 glyph records of 10 bytes
      (u32 bitmapOffset, u16 advance, i8 xOffset, i8 yOffset, u8 width,
       u8 height),
  then the bitmap bytes: rows of ceil(width / 8) bytes, MSB first.
Record 0 is the font's default glyph, and so is every record of a code
point the font has no glyph for, except the control characters
(U+0001-U+001F, U+007F-U+009F), which are blank: no bitmap, no advance.
Extra pages are the 128-code-point blocks above 127 that hold at least one
glyph, in ascending order.
"""

import argparse
import gzip
import struct
import sys

PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8

MAGIC = 0x7CCF0C72
MAX_BITMAP = 0x400000


class Table:
    def __init__(self, data, offset):
        self.data = data
        (self.format,) = struct.unpack_from('<I', data, offset)
        self.big = bool(self.format & 4)
        self.pos = offset + 4

    def _read(self, fmt_char, size):
        fmt = ('>' if self.big else '<') + fmt_char
        (v,) = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return v

    def u8(self):
        v = self.data[self.pos]
        self.pos += 1
        return v

    def i16(self):
        return self._read('h', 2)

    def u16(self):
        return self._read('H', 2)

    def i32(self):
        return self._read('i', 4)

    def u32(self):
        return self._read('I', 4)


def read_pcf(path):
    raw = open(path, 'rb').read()
    if raw[:2] == b'\x1f\x8b':
        raw = gzip.decompress(raw)
    if raw[:4] != b'\x01fcp':
        raise SystemExit('%s: not a PCF font' % path)
    (count,) = struct.unpack_from('<I', raw, 4)
    tables = {}
    for i in range(count):
        ttype, _fmt, _size, offset = struct.unpack_from('<IIII', raw, 8 + 16 * i)
        tables[ttype] = offset
    return raw, tables


def parse(path):
    raw, tables = read_pcf(path)

    acc = Table(raw, tables.get(PCF_BDF_ACCELERATORS, tables.get(PCF_ACCELERATORS)))
    acc.pos += 8  # eight one-byte flags
    font_ascent = acc.i32()
    font_descent = acc.i32()

    t = Table(raw, tables[PCF_METRICS])
    metrics = []
    if t.format & 0x100:
        n = t.u16()
        for _ in range(n):
            lsb, rsb, width, asc, desc = (t.u8() - 0x80 for _ in range(5))
            metrics.append((lsb, rsb, width, asc, desc))
    else:
        n = t.u32()
        for _ in range(n):
            lsb, rsb, width, asc, desc, _attr = (t.i16() for _ in range(6))
            metrics.append((lsb, rsb, width, asc, desc))

    t = Table(raw, tables[PCF_BITMAPS])
    n = t.u32()
    offsets = [t.u32() for _ in range(n)]
    sizes = [t.u32() for _ in range(4)]
    pad = 1 << (t.format & 3)
    msb_bit = bool(t.format & 8)
    unit = 1 << ((t.format >> 4) & 3)
    base = t.pos
    bitmap_data = raw[base:base + sizes[t.format & 3]]

    t = Table(raw, tables[PCF_BDF_ENCODINGS])
    min2, max2, min1, max1, default_char = (t.u16() for _ in range(5))
    encoding = {}
    for b1 in range(min1, max1 + 1):
        for b2 in range(min2, max2 + 1):
            idx = t.u16()
            if idx != 0xFFFF:
                encoding[(b1 << 8) | b2] = idx
    default_glyph = encoding.get(default_char)

    def glyph(idx):
        lsb, rsb, width, asc, desc = metrics[idx]
        w = rsb - lsb
        h = asc + desc
        stride = (((w + 7) // 8) + pad - 1) // pad * pad
        out_stride = (w + 7) // 8
        rows = []
        start = offsets[idx]
        for y in range(h):
            row = bytearray(bitmap_data[start + y * stride:start + y * stride + stride])
            if not msb_bit:
                row = bytearray(int('{:08b}'.format(b)[::-1], 2) for b in row)
            if (t.format & 4) == 0 and unit > 1:
                # Little-endian scan units: bytes within each unit swapped.
                for u in range(0, len(row), unit):
                    row[u:u + unit] = row[u:u + unit][::-1]
            row = row[:out_stride]
            if w % 8:
                row[-1] &= (0xFF << (8 - w % 8)) & 0xFF
            rows.append(bytes(row))
        if w < 0 or h < 0 or w > 255 or h > 255:
            raise SystemExit('%s: glyph %d does not fit the format' % (path, idx))
        x_off = lsb
        y_off = font_ascent - asc
        if not (-128 <= x_off < 128 and -128 <= y_off < 128 and 0 <= width < 65536):
            raise SystemExit('%s: glyph %d does not fit the format' % (path, idx))
        return (width, x_off, y_off, w, h, b''.join(rows))

    return font_ascent, font_descent, encoding, default_glyph, glyph


def encode(ascent, descent, pages, records, bitmap):
    """The uncompressed font file: records are (bitmapOffset, advance,
    xOffset, yOffset, width, height), (len(pages) + 1) * 128 of them."""
    out = bytearray(struct.pack('>IHHH', MAGIC, ascent, descent, len(pages)))
    for p in pages:
        out += struct.pack('>I', p)
    for r in records:
        out += struct.pack('>IHbbBB', *r)
    out += bitmap
    return bytes(out)


def write_gz(path, data):
    # mtime 0 keeps the output byte-identical from build to build.
    with open(path, 'wb') as f:
        with gzip.GzipFile(filename='', mode='wb', fileobj=f, mtime=0, compresslevel=9) as gz:
            gz.write(data)


def is_control(c):
    return 0 < c < 0x20 or 0x7F <= c < 0xA0


def convert(src, max_code):
    ascent, descent, encoding, default_glyph, glyph = parse(src)
    codes = {c: i for c, i in encoding.items() if c <= max_code}
    pages = sorted({c & ~127 for c in codes if c >= 128})
    if len(pages) >= 1024:
        raise SystemExit('%s: too many pages' % src)
    bitmap = bytearray()
    records = []

    def record(idx):
        if idx is None:
            return (len(bitmap), 0, 0, 0, 0, 0)
        adv, x_off, y_off, w, h, bits = glyph(idx)
        off = len(bitmap)
        bitmap.extend(bits)
        return (off, adv, x_off, y_off, w, h)

    records.append(record(codes.get(0, default_glyph)))
    for page in [0] + pages:
        for c in range(page, page + 128):
            if c == 0:
                continue
            # Control characters draw nothing (text layout gives tabs and
            # line ends their meaning); another code point without a glyph
            # shows the default glyph, as one in a page the font does not
            # have does.
            if is_control(c):
                records.append(record(None))
            else:
                records.append(record(codes[c]) if c in codes else records[0])
    if len(bitmap) > MAX_BITMAP:
        raise SystemExit('%s: bitmap area too large' % src)
    return encode(ascent, descent, pages, records, bitmap), len(codes), len(pages)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--max-code', type=lambda s: int(s, 0), default=0xFFFF,
                    help='highest code point kept (default 0xFFFF)')
    ap.add_argument('--stats', action='store_true',
                    help='print glyph and page counts and the line height')
    ap.add_argument('input')
    ap.add_argument('output')
    args = ap.parse_args()
    data, nglyphs, npages = convert(args.input, args.max_code)
    write_gz(args.output, data)
    if args.stats:
        asc, desc = struct.unpack_from('>HH', data, 4)
        print('%s: %d glyphs, %d extra pages, line height %d' %
              (args.output, nglyphs, npages, asc + desc))


if __name__ == '__main__':
    sys.exit(main())
