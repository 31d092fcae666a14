#!/usr/bin/env python3
"""BED: the binary value encoding of the cloud services, in plain Python.

A second, independent codec for test fixtures and cross-checks.

Values:
  int                     integer (fixed type 1)
  bool                    boolean (fixed type 3, 1-byte field)
  Time(ticks)             date-time, 100 ns ticks since 1601-01-01 UTC
  str                     string (variable type 0, or a back-reference)
  bytes                   byte string (variable type 1)
  dict (insertion order)  map (composite type 0)
  list                    sequence (composite type 1)
  Raw(bytes)              an element of an unknown type, kept whole
  Composite(type, list)   a composite of an unknown type (2-31)

Command line:
  bed.py gen SEED COUNT   COUNT random trees, one per line: "<hex> <dump>"
  bed.py check FILE       for each "<hex> <dump>" line: decode, compare the
                          dump, encode again and compare the bytes; prints
                          "ok N" or the first mismatch (exit status 1)
  bed.py dump HEX         the text dump of one encoded value
"""

import random
import struct
import sys

CONTENT_TYPE = "application/vnd.zezuvuz.bed"
DEFAULT_MAX_SIZE = 16777216
MAX_DEPTH = 32

TICKS_PER_SECOND = 10_000_000
TICKS_PER_MS = 10_000
TICKS_PER_MINUTE = 600_000_000
# Days from 1601-01-01 to 1970-01-01.
DAYS_1601_TO_1970 = 134774


class BedError(Exception):
    """A decoding or encoding failure; str() is the message."""


class Truncated(Exception):
    """The input ended inside an element."""


class Time:
    __slots__ = ("ticks",)

    def __init__(self, ticks):
        self.ticks = ticks

    def __eq__(self, other):
        return isinstance(other, Time) and other.ticks == self.ticks

    def __repr__(self):
        return "Time(%d)" % self.ticks


class Raw:
    __slots__ = ("data",)

    def __init__(self, data):
        self.data = bytes(data)

    def __eq__(self, other):
        return isinstance(other, Raw) and other.data == self.data

    def __repr__(self):
        return "Raw(%s)" % self.data.hex()


class Composite:
    __slots__ = ("type", "members")

    def __init__(self, type_, members):
        self.type = type_
        self.members = list(members)

    def __eq__(self, other):
        return (isinstance(other, Composite) and other.type == self.type
                and other.members == self.members)

    def __repr__(self):
        return "Composite(%d, %r)" % (self.type, self.members)


# ------------------------------------------------------------ calendar

def _days_from_civil(y, m, d):
    """Days since 1970-01-01 of a proleptic Gregorian date."""
    y -= m <= 2
    era = (y if y >= 0 else y - 399) // 400
    yoe = y - era * 400
    doy = (153 * (m + (-3 if m > 2 else 9)) + 2) // 5 + d - 1
    doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
    return era * 146097 + doe - 719468


def _civil_from_days(z):
    z += 719468
    era = (z if z >= 0 else z - 146096) // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    y = yoe + era * 400
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    d = doy - (153 * mp + 2) // 5 + 1
    m = mp + 3 if mp < 10 else mp - 9
    return y + (m <= 2), m, d


def _is_leap(y):
    return y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)


def _month_days(y, m):
    if m == 2:
        return 29 if _is_leap(y) else 28
    return 30 if m in (4, 6, 9, 11) else 31


def pack_time(ticks):
    """The 64-bit packed date-time of a time (UTC fields, offset 0)."""
    secs, sub = divmod(ticks, TICKS_PER_SECOND)
    days, rem = divmod(secs, 86400)
    year, month, day = _civil_from_days(days - DAYS_1601_TO_1970)
    if not 0 <= year <= 0x3FFF:
        raise BedError("BED time out of range")
    hour, rem = divmod(rem, 3600)
    minute, second = divmod(rem, 60)
    ms = sub // TICKS_PER_MS
    return (ms << 11 | second << 21 | minute << 27 | hour << 33 | day << 38
            | month << 43 | year << 47)


def unpack_time(packed):
    if packed >> 61:
        raise BedError("BED decode error")
    offset = packed & 0x7FF
    if offset >= 0x400:
        offset -= 0x800
    ms = packed >> 11 & 0x3FF
    second = packed >> 21 & 0x3F
    minute = packed >> 27 & 0x3F
    hour = packed >> 33 & 0x1F
    day = packed >> 38 & 0x1F
    month = packed >> 43 & 0xF
    year = packed >> 47 & 0x3FFF
    if (ms > 999 or not 1 <= month <= 12 or not 1 <= day <= _month_days(year, month)
            or hour > 23 or minute > 59 or second > 60):
        raise BedError("BED decode error")
    days = _days_from_civil(year, month, day) + DAYS_1601_TO_1970
    secs = days * 86400 + hour * 3600 + minute * 60 + second
    return secs * TICKS_PER_SECOND + ms * TICKS_PER_MS - offset * TICKS_PER_MINUTE


# ------------------------------------------------------------ encoding

def _signed_field(v):
    for width, code in ((1, 0), (2, 1), (4, 2), (8, 3)):
        if -(1 << (8 * width - 1)) <= v < (1 << (8 * width - 1)):
            return code, v.to_bytes(width, "big", signed=True)
    raise BedError("BED integer out of range")


def _unsigned_field(v):
    for width, code in ((1, 0), (2, 1), (4, 2), (8, 3)):
        if v < (1 << (8 * width)):
            return code, v.to_bytes(width, "big")
    raise BedError("BED integer out of range")


def _var_header(type_, n):
    if n <= 0xFF:
        return bytes([0x80 | type_, n])
    if n <= 0xFFFF:
        return bytes([0xA0 | type_]) + n.to_bytes(2, "big")
    return bytes([0xC0 | type_]) + n.to_bytes(4, "big")


class Encoder:
    def __init__(self):
        self.out = bytearray()
        self.table = {}

    def signed(self, type_, v):
        code, field = _signed_field(v)
        self.out.append(code << 5 | type_)
        self.out += field

    def string(self, s):
        data = s.encode("utf-8")
        index = self.table.get(data)
        if index is not None:
            code, field = _unsigned_field(index)
            self.out.append(code << 5)
            self.out += field
            return
        self.table[data] = len(self.table)
        self.out += _var_header(0, len(data)) + data

    def value(self, v):
        if isinstance(v, bool):
            self.out += bytes([0x03, 1 if v else 0])
        elif isinstance(v, int):
            self.signed(1, v)
        elif isinstance(v, Time):
            code, field = _unsigned_field(pack_time(v.ticks))
            self.out.append(code << 5 | 2)
            self.out += field
        elif isinstance(v, str):
            self.string(v)
        elif isinstance(v, (bytes, bytearray)):
            self.out += _var_header(1, len(v)) + bytes(v)
        elif isinstance(v, dict):
            self.out.append(0xE0)
            self.signed(1, 2 * len(v))
            for k, item in v.items():
                self.string(k)
                self.value(item)
        elif isinstance(v, list):
            self.out.append(0xE1)
            self.signed(1, len(v))
            for item in v:
                self.value(item)
        elif isinstance(v, Raw):
            self.out += v.data
        elif isinstance(v, Composite):
            self.out.append(0xE0 | v.type)
            self.signed(1, len(v.members))
            for item in v.members:
                self.value(item)
        else:
            raise BedError("not a BED value: %r" % (v,))


def encode(v):
    enc = Encoder()
    enc.value(v)
    return bytes(enc.out)


# ------------------------------------------------------------ decoding

class Decoder:
    def __init__(self, data, max_size=DEFAULT_MAX_SIZE):
        self.data = bytes(data)
        self.pos = 0
        self.table = []
        self.max_size = max_size
        self.depth = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Truncated()
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def element(self):
        self.depth += 1
        try:
            if self.depth > MAX_DEPTH:
                raise BedError("Unsupported nesting")
            if self.pos >= self.max_size:
                raise BedError("BED data too large")
            h = self.take(1)[0]
            type_ = h & 0x1F
            if h & 0xE0 == 0xE0:
                return self.composite(type_)
            width = h >> 5 & 3
            if h & 0x80:
                return self.variable(h, type_, width)
            return self.fixed(h, type_, width)
        finally:
            self.depth -= 1

    def fixed(self, h, type_, width):
        raw = self.take(1 << width)
        v = int.from_bytes(raw, "big")
        if type_ == 0:
            if v >= len(self.table):
                raise BedError("BED decode error")
            return self.table[v]
        if type_ == 1:
            return int.from_bytes(raw, "big", signed=True)
        if type_ == 2 and width == 3:
            return Time(unpack_time(v))
        if type_ == 3 and width == 0:
            if v > 1:
                raise BedError("BED decode error")
            return v == 1
        return Raw(bytes([h]) + raw)

    def variable(self, h, type_, width):
        raw_len = self.take(1 << width)
        n = int.from_bytes(raw_len, "big")
        if n >= self.max_size or n + self.pos >= self.max_size:
            raise BedError("BED variable data too large")
        body = self.take(n)
        if type_ == 0:
            text = body.split(b"\0", 1)[0]
            try:
                s = text.decode("utf-8")
            except UnicodeDecodeError:
                raise BedError("BED decode error") from None
            if any(0xFDD0 <= ord(c) <= 0xFDEF or ord(c) & 0xFFFE == 0xFFFE for c in s):
                raise BedError("BED decode error")  # non-characters
            self.table.append(s)
            return s
        if type_ == 1:
            return body
        return Raw(bytes([h]) + raw_len + body)

    def composite(self, type_):
        count = self.element()
        if isinstance(count, bool) or not isinstance(count, int):
            raise BedError("Unexpected BED type")
        if (not 0 <= count <= 2147483646 or count * 8 >= self.max_size
                or count * 8 + self.pos >= self.max_size):
            raise BedError("BED composite bad length")
        if type_ == 0:
            if count % 2:
                raise BedError("BED map bad length")
            m = {}
            for _ in range(count // 2):
                k = self.element()
                if not isinstance(k, str):
                    raise BedError("Unexpected BED type")
                if k in m:
                    raise BedError("BED decode error")
                m[k] = self.element()
            return m
        members = [self.element() for _ in range(count)]
        return members if type_ == 1 else Composite(type_, members)


def _content_type_ok(ct):
    allowed = (CONTENT_TYPE, "application/octet-stream")
    return ct in allowed or ct.strip(" \t\r\n").lower() in allowed


def decode(data, require_map=False, content_type=None, max_size=DEFAULT_MAX_SIZE):
    """The value of one whole message; BedError on any failure."""
    if content_type is not None and not _content_type_ok(content_type):
        raise BedError("Unknown Content-Type")
    dec = Decoder(data, max_size)
    try:
        v = dec.element()
    except Truncated:
        raise BedError("Truncated BED") from None
    if require_map and not isinstance(v, dict):
        raise BedError("Unexpected BED type")
    if dec.pos != len(dec.data):
        raise BedError("Trailing bytes after BED")
    return v


def find_in_map(data, key):
    """(offset, length) of the encoded value under key in an encoded map."""
    if not data:
        raise Truncated()
    if data[0] != 0xE0:
        raise BedError("BED data not a map")
    dec = Decoder(data[1:])
    count = dec.element()
    if isinstance(count, bool) or not isinstance(count, int):
        raise BedError("Unexpected BED type")
    if count < 0 or count % 2:
        raise BedError("BED decode error")
    for _ in range(count // 2):
        k = dec.element()
        if not isinstance(k, str):
            raise BedError("Unexpected BED type")
        start = dec.pos
        dec.element()
        if k == key:
            return 1 + start, dec.pos - start
    raise BedError("BED key '%s' not found" % key)


# ------------------------------------------------------------ dumps

def dump(v):
    """One-line canonical form, shared with the C++ tests."""
    if isinstance(v, bool):
        return "bool:%d" % v
    if isinstance(v, int):
        return "int:%d" % v
    if isinstance(v, Time):
        return "time:%d" % v.ticks
    if isinstance(v, str):
        return "str:" + v.encode("utf-8").hex().upper()
    if isinstance(v, (bytes, bytearray)):
        return "bin:" + bytes(v).hex().upper()
    if isinstance(v, dict):
        return "{" + ",".join(k.encode("utf-8").hex().upper() + "=" + dump(x)
                              for k, x in v.items()) + "}"
    if isinstance(v, list):
        return "[" + ",".join(dump(x) for x in v) + "]"
    if isinstance(v, Raw):
        return "raw:" + v.data.hex().upper()
    if isinstance(v, Composite):
        return "u%d[" % v.type + ",".join(dump(x) for x in v.members) + "]"
    raise BedError("not a BED value: %r" % (v,))


# ------------------------------------------------------------ random trees

WORDS = ["id", "name", "tags", "a", "", "caf\u00e9", "\u65e5\u672c", "x" * 300,
         "cloud/my-id", "any/ip-address", "\U0001F600", "tab\tquote\""]


def random_raw(rnd):
    """An element of an unknown type, fixed or variable."""
    if rnd.random() < 0.5:
        width = rnd.randrange(4)
        type_ = rnd.choice([t for t in range(32)
                            if t not in (0, 1) and not (t == 2 and width == 3)
                            and not (t == 3 and width == 0)])
        return Raw(bytes([width << 5 | type_]) + rnd.randbytes(1 << width))
    width = rnd.randrange(3)
    type_ = rnd.randrange(2, 32)
    n = rnd.choice([0, 1, 5, 300])
    if width == 0:
        n = min(n, 255)
    return Raw(bytes([0x80 | width << 5 | type_]) + n.to_bytes(1 << width, "big")
               + rnd.randbytes(n))


def random_time(rnd):
    # Whole milliseconds from year 0 to year 16383.
    lo = (_days_from_civil(0, 1, 1) + DAYS_1601_TO_1970) * 86400 * 1000
    hi = (_days_from_civil(16384, 1, 1) + DAYS_1601_TO_1970) * 86400 * 1000 - 1
    return Time(rnd.randint(lo, hi) * TICKS_PER_MS)


def random_value(rnd, depth=0):
    kinds = ["int", "bool", "time", "str", "bin", "raw"]
    if depth < 5:
        kinds += ["map", "seq", "comp"] * 2
    kind = rnd.choice(kinds)
    if kind == "int":
        bits = rnd.choice([7, 8, 15, 16, 31, 32, 63])
        return rnd.randint(-(1 << bits), (1 << bits) - 1)
    if kind == "bool":
        return rnd.random() < 0.5
    if kind == "time":
        return random_time(rnd)
    if kind == "str":
        return rnd.choice(WORDS) if rnd.random() < 0.7 else "s%d" % rnd.randrange(400)
    if kind == "bin":
        return rnd.randbytes(rnd.choice([0, 4, 16, 70]))
    if kind == "raw":
        return random_raw(rnd)
    n = rnd.randrange(0, 6)
    if kind == "map":
        return {rnd.choice(WORDS + ["k%d" % i for i in range(8)]): random_value(rnd, depth + 1)
                for _ in range(n)}
    members = [random_value(rnd, depth + 1) for _ in range(n)]
    return members if kind == "seq" else Composite(rnd.randrange(2, 32), members)


def main(argv):
    if len(argv) == 4 and argv[1] == "gen":
        rnd = random.Random(int(argv[2]))
        for _ in range(int(argv[3])):
            v = random_value(rnd)
            print(encode(v).hex().upper(), dump(v))
        return 0
    if len(argv) == 3 and argv[1] == "check":
        n = 0
        with open(argv[2]) as f:
            for line in f:
                line = line.strip()
                if not line:
                    continue
                hexbytes, expected = line.split(" ", 1)
                data = bytes.fromhex(hexbytes)
                try:
                    v = decode(data)
                except BedError as e:
                    print("line %d: %s" % (n + 1, e))
                    return 1
                if dump(v) != expected:
                    print("line %d: tree differs:\n  got  %s\n  want %s" % (n + 1, dump(v), expected))
                    return 1
                again = encode(v)
                if again != data:
                    print("line %d: bytes differ:\n  got  %s\n  want %s"
                          % (n + 1, again.hex().upper(), hexbytes))
                    return 1
                n += 1
        print("ok %d" % n)
        return 0
    if len(argv) == 3 and argv[1] == "dump":
        print(dump(decode(bytes.fromhex(argv[2]))))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
