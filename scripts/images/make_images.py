#!/usr/bin/env python3
"""Draws the setup program's images (our own artwork) as RGBA PNG files.

    make_images.py OUTDIR

Every image is built from a few shapes given as signed distance functions
(negative inside), with one pixel of linear anti-aliasing at their edges,
composited source-over onto a transparent canvas. Names ending in "@2x"
are the double-resolution variants the image loader scales down.
"""

import math
import os
import struct
import sys
import zlib

BLUE = (0x1f, 0x6f, 0xd6)
DARK_BLUE = (0x15, 0x4f, 0x9e)
GREEN = (0x2e, 0x9d, 0x4f)
ORANGE = (0xe8, 0x8f, 0x1a)
RED = (0xd2, 0x3a, 0x2f)
GREY = (0x8a, 0x8f, 0x96)
LIGHT_GREY = (0xe4, 0xe6, 0xe9)
WHITE = (0xff, 0xff, 0xff)
INK = (0x2b, 0x2f, 0x36)
PURPLE = (0x6d, 0x4a, 0xc4)


# --- PNG ------------------------------------------------------------------

def png_bytes(width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    stride = width * 4
    for y in range(height):
        raw.append(0)
        raw += rgba[y * stride:(y + 1) * stride]
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


# --- canvas and shapes ------------------------------------------------------

class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # premultiplied

    def fill(self, sdf, colour, alpha=1.0):
        r, g, b = (c / 255.0 for c in colour)
        for y in range(self.h):
            for x in range(self.w):
                d = sdf(x + 0.5, y + 0.5)
                cov = min(1.0, max(0.0, 0.5 - d)) * alpha
                if cov <= 0.0:
                    continue
                p = self.px[y * self.w + x]
                k = 1.0 - cov
                p[0] = r * cov + p[0] * k
                p[1] = g * cov + p[1] * k
                p[2] = b * cov + p[2] * k
                p[3] = cov + p[3] * k

    def rgba(self):
        out = bytearray()
        for p in self.px:
            a = p[3]
            if a <= 0.0:
                out += b"\0\0\0\0"
                continue
            out += bytes(min(255, int(round(c / a * 255))) for c in p[:3])
            out.append(min(255, int(round(a * 255))))
        return out


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2.0


def rounded_rect(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hw, hh = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius

    def sdf(x, y):
        qx, qy = abs(x - cx) - hw, abs(y - cy) - hh
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return sdf


def frame(outer, inner):
    return lambda x, y: max(outer(x, y), -inner(x, y))


def segment(ax, ay, bx, by, width):
    def sdf(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - vx * t, py - vy * t) - width / 2.0
    return sdf


def polyline(points, width):
    parts = [segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: min(p(x, y) for p in parts)


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def ellipse(cx, cy, rx, ry):
    # Approximate distance: good enough for one-pixel edges.
    def sdf(x, y):
        k = math.hypot((x - cx) / rx, (y - cy) / ry)
        return (k - 1.0) * min(rx, ry)
    return sdf


def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


# --- the images -------------------------------------------------------------

def eye(s, closed):
    c = Canvas(s, s)
    u = s / 48.0
    outline = frame(intersect(circle(24 * u, 40 * u, 26 * u), circle(24 * u, 8 * u, 26 * u)),
                    intersect(circle(24 * u, 40 * u, 23 * u), circle(24 * u, 8 * u, 23 * u)))
    c.fill(outline, INK)
    c.fill(circle(24 * u, 24 * u, 7 * u), INK)
    if closed:
        c.fill(segment(8 * u, 40 * u, 40 * u, 8 * u, 3.5 * u), WHITE)
        c.fill(segment(9 * u, 39 * u, 39 * u, 9 * u, 2.5 * u), INK)
    return c


def clipboard(s, copied):
    c = Canvas(s, s)
    u = s / 48.0
    c.fill(frame(rounded_rect(14 * u, 6 * u, 38 * u, 34 * u, 4 * u),
                 rounded_rect(17 * u, 9 * u, 35 * u, 31 * u, 2 * u)), GREY)
    c.fill(rounded_rect(8 * u, 14 * u, 32 * u, 42 * u, 4 * u), WHITE)
    c.fill(frame(rounded_rect(8 * u, 14 * u, 32 * u, 42 * u, 4 * u),
                 rounded_rect(11 * u, 17 * u, 29 * u, 39 * u, 2 * u)), INK)
    if copied:
        c.fill(circle(34 * u, 34 * u, 11 * u), GREEN)
        c.fill(polyline([(29 * u, 34 * u), (33 * u, 38 * u), (40 * u, 30 * u)], 3 * u), WHITE)
    return c


def app_icon(s, colour, kind):
    c = Canvas(s, s)
    u = s / 96.0
    c.fill(rounded_rect(4 * u, 4 * u, 92 * u, 92 * u, 18 * u), colour)
    if kind in ("setup", "connect"):
        # Two linked screens.
        c.fill(frame(rounded_rect(16 * u, 22 * u, 56 * u, 52 * u, 4 * u),
                     rounded_rect(21 * u, 27 * u, 51 * u, 47 * u, 1 * u)), WHITE)
        c.fill(frame(rounded_rect(40 * u, 44 * u, 80 * u, 74 * u, 4 * u),
                     rounded_rect(45 * u, 49 * u, 75 * u, 69 * u, 1 * u)), WHITE)
        if kind == "setup":
            c.fill(polyline([(60 * u, 20 * u), (74 * u, 20 * u), (74 * u, 34 * u)], 5 * u), WHITE)
            c.fill(segment(60 * u, 34 * u, 74 * u, 20 * u, 5 * u), WHITE)
    elif kind == "server":
        for i in range(3):
            y = 20 + i * 20
            c.fill(frame(rounded_rect(22 * u, y * u, 74 * u, (y + 16) * u, 3 * u),
                         rounded_rect(26 * u, (y + 4) * u, 70 * u, (y + 12) * u, 1 * u)), WHITE)
            c.fill(circle(62 * u, (y + 8) * u, 2.5 * u), WHITE)
    else:  # viewer
        c.fill(frame(rounded_rect(16 * u, 20 * u, 80 * u, 64 * u, 5 * u),
                     rounded_rect(22 * u, 26 * u, 74 * u, 58 * u, 1 * u)), WHITE)
        c.fill(rounded_rect(40 * u, 64 * u, 56 * u, 72 * u, 1 * u), WHITE)
        c.fill(rounded_rect(30 * u, 72 * u, 66 * u, 77 * u, 2 * u), WHITE)
        c.fill(polyline([(38 * u, 36 * u), (50 * u, 42 * u), (38 * u, 48 * u)], 4 * u), WHITE)
    return c


def banner(w, h):
    c = Canvas(w, h)
    u = h / 80.0
    c.fill(circle(40 * u, 40 * u, 30 * u), BLUE)
    c.fill(frame(circle(40 * u, 40 * u, 20 * u), circle(40 * u, 40 * u, 14 * u)), WHITE)
    c.fill(segment(40 * u, 40 * u, 64 * u, 16 * u, 6 * u), WHITE)
    # A row of widening bars: the connection.
    for i in range(7):
        x = 86 * u + i * 40 * u
        bar = rounded_rect(x, (40 - 4 - i * 2) * u, x + 28 * u, (40 + 4 + i * 2) * u, (4 + i) * u)
        c.fill(bar, DARK_BLUE if i % 2 else BLUE)
    return c


def button_bg(w, h, fill, border):
    # Drawn as a nine-slice picture behind the label: the sides must stay
    # wider than the wizard button's insets (30 by 10 eighths of a mm).
    c = Canvas(w, h)
    u = h / 48.0
    c.fill(rounded_rect(1 * u, 1 * u, w - 1 * u, 47 * u, 10 * u), border)
    c.fill(rounded_rect(3 * u, 3 * u, w - 3 * u, 45 * u, 8 * u), fill)
    return c


def checkbox(s, on):
    c = Canvas(s, s)
    u = s / 40.0
    if on:
        c.fill(rounded_rect(2 * u, 2 * u, 38 * u, 38 * u, 7 * u), BLUE)
        c.fill(polyline([(10 * u, 20 * u), (17 * u, 27 * u), (30 * u, 13 * u)], 4.5 * u), WHITE)
    else:
        c.fill(rounded_rect(2 * u, 2 * u, 38 * u, 38 * u, 7 * u), GREY)
        c.fill(rounded_rect(5 * u, 5 * u, 35 * u, 35 * u, 5 * u), WHITE)
    return c


def radio(s, on):
    # The round sibling of the check box, in the same colours and widths.
    c = Canvas(s, s)
    u = s / 40.0
    if on:
        c.fill(circle(20 * u, 20 * u, 18 * u), BLUE)
        c.fill(circle(20 * u, 20 * u, 7 * u), WHITE)
    else:
        c.fill(circle(20 * u, 20 * u, 18 * u), GREY)
        c.fill(circle(20 * u, 20 * u, 15 * u), WHITE)
    return c


def status(s, kind):
    c = Canvas(s, s)
    u = s / 64.0
    if kind == "Warning":
        # A triangle with rounded corners: the filled triangle plus its
        # thick outline.
        a, b, d = (32 * u, 10 * u), (56 * u, 52 * u), (8 * u, 52 * u)

        def half(p, q):
            # Distance to the line p-q, negative on the triangle's side.
            nx, ny = q[1] - p[1], p[0] - q[0]
            n = math.hypot(nx, ny)
            return lambda x, y: ((x - p[0]) * nx + (y - p[1]) * ny) / n
        inside = lambda x, y: max(half(a, b)(x, y), half(b, d)(x, y), half(d, a)(x, y))
        c.fill(union(inside, polyline([a, b, d, a], 8 * u)), ORANGE)
        c.fill(segment(32 * u, 25 * u, 32 * u, 39 * u, 5 * u), WHITE)
        c.fill(circle(32 * u, 47 * u, 3 * u), WHITE)
        return c
    colour = {"Error": RED, "Info": BLUE, "Question": BLUE, "Private": PURPLE}[kind]
    c.fill(circle(32 * u, 32 * u, 28 * u), colour)
    if kind == "Error":
        c.fill(segment(22 * u, 22 * u, 42 * u, 42 * u, 6 * u), WHITE)
        c.fill(segment(42 * u, 22 * u, 22 * u, 42 * u, 6 * u), WHITE)
    elif kind == "Info":
        c.fill(circle(32 * u, 19 * u, 4 * u), WHITE)
        c.fill(segment(32 * u, 29 * u, 32 * u, 46 * u, 6 * u), WHITE)
    elif kind == "Question":
        # The hook: a ring without its lower-left quarter.
        arc = intersect(ring(32 * u, 24 * u, 8 * u, 5 * u),
                        lambda x, y: -max(x - 32 * u, 24 * u - y))
        c.fill(arc, WHITE)
        c.fill(segment(32 * u, 32 * u, 32 * u, 38 * u, 5 * u), WHITE)
        c.fill(circle(32 * u, 46 * u, 3 * u), WHITE)
    else:  # Private: a padlock
        c.fill(frame(rounded_rect(23 * u, 14 * u, 41 * u, 36 * u, 9 * u),
                     rounded_rect(27 * u, 18 * u, 37 * u, 36 * u, 5 * u)), WHITE)
        c.fill(rounded_rect(19 * u, 30 * u, 45 * u, 50 * u, 3 * u), WHITE)
        c.fill(circle(32 * u, 39 * u, 3 * u), colour)
    return c


def spinner(s, frame_no, colour):
    c = Canvas(s, s)
    centre = s / 2.0
    for i in range(12):
        age = (frame_no - i) % 12
        alpha = 1.0 - age / 13.0
        ang = 2 * math.pi * i / 12 - math.pi / 2
        ax = centre + math.cos(ang) * s * 0.22
        ay = centre + math.sin(ang) * s * 0.22
        bx = centre + math.cos(ang) * s * 0.40
        by = centre + math.sin(ang) * s * 0.40
        c.fill(segment(ax, ay, bx, by, s * 0.09), colour, alpha)
    return c


def infoframe(s, kind, colour, light):
    # A tinted tile with a border and the kind's sign in the border colour.
    c = Canvas(s, s)
    u = s / 48.0
    c.fill(rounded_rect(0.5 * u, 0.5 * u, 47.5 * u, 47.5 * u, 8 * u), colour)
    c.fill(rounded_rect(2.5 * u, 2.5 * u, 45.5 * u, 45.5 * u, 6 * u), light)
    if kind == "success":
        c.fill(polyline([(14 * u, 25 * u), (21 * u, 32 * u), (35 * u, 16 * u)], 5 * u), colour)
    elif kind == "warning":
        c.fill(segment(24 * u, 12 * u, 24 * u, 27 * u, 5 * u), colour)
        c.fill(circle(24 * u, 35 * u, 3 * u), colour)
    elif kind == "error":
        c.fill(segment(16 * u, 16 * u, 32 * u, 32 * u, 5 * u), colour)
        c.fill(segment(32 * u, 16 * u, 16 * u, 32 * u, 5 * u), colour)
    elif kind == "locked":
        c.fill(frame(rounded_rect(17 * u, 10 * u, 31 * u, 27 * u, 7 * u),
                     rounded_rect(20.5 * u, 13.5 * u, 27.5 * u, 27 * u, 3.5 * u)), colour)
        c.fill(rounded_rect(14 * u, 23 * u, 34 * u, 38 * u, 2.5 * u), colour)
        c.fill(circle(24 * u, 30 * u, 2.5 * u), light)
    elif kind == "preference":
        # A slider: a line with a knob.
        c.fill(segment(12 * u, 18 * u, 36 * u, 18 * u, 3 * u), colour)
        c.fill(segment(12 * u, 30 * u, 36 * u, 30 * u, 3 * u), colour)
        c.fill(circle(19 * u, 18 * u, 4.5 * u), colour)
        c.fill(circle(29 * u, 30 * u, 4.5 * u), colour)
    else:  # notify, default: an "i"
        c.fill(circle(24 * u, 14 * u, 3 * u), colour)
        c.fill(segment(24 * u, 22 * u, 24 * u, 35 * u, 5 * u), colour)
    return c


def tint(colour, amount):
    return tuple(int(round(v + (255 - v) * amount)) for v in colour)


def images():
    yield "eyeOpen@2x.png", eye(48, False)
    yield "eyeClosed@2x.png", eye(48, True)
    yield "copyToClipboard@2x.png", clipboard(48, False)
    yield "copiedToClipboard@2x.png", clipboard(48, True)
    yield "ravazidedoraror.png", app_icon(64, BLUE, "setup")
    yield "quzconnectbanner@2x.png", banner(360, 80)
    yield "vuzozudor@2x.png", app_icon(96, DARK_BLUE, "server")
    yield "quzviewer@2x.png", app_icon(96, GREEN, "viewer")
    yield "quzconnect@2x.png", app_icon(96, BLUE, "connect")
    yield "bluebtnbg@2x.png", button_bg(96, 48, BLUE, DARK_BLUE)
    yield "graybtnbg@2x.png", button_bg(96, 48, LIGHT_GREY, GREY)
    yield "whitebtnbg@2x.png", button_bg(96, 48, WHITE, LIGHT_GREY)
    yield "off-checkbox@2x.png", checkbox(40, False)
    yield "on-checkbox@2x.png", checkbox(40, True)
    yield "off-radio@2x.png", radio(40, False)
    yield "on-radio@2x.png", radio(40, True)
    for kind in ("Error", "Warning", "Info", "Question", "Private"):
        yield "status%s@2x.png" % kind, status(64, kind)
    for i in range(12):
        yield "spinner%02d.png" % i, spinner(32, i, BLUE)
        yield "spinnerblack%02d.png" % i, spinner(32, i, INK)
    frames = {"success": GREEN, "warning": ORANGE, "error": RED, "locked": PURPLE,
              "notify": BLUE, "preference": DARK_BLUE, "default": GREY}
    for name, colour in frames.items():
        yield "infoframe_%s@2x.png" % name, infoframe(48, name, colour, tint(colour, 0.88))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_images.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, canvas in images():
        data = png_bytes(canvas.w, canvas.h, canvas.rgba())
        tmp = os.path.join(out, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, os.path.join(out, name))


if __name__ == "__main__":
    main()
