#!/usr/bin/env python3
"""Draws the tray's state icons and the program icon into .ico files.

  icon1.ico  filter active: three linked monitors (a local network)
  icon2.ico  Internet open: a globe with a network cable
  icon3.ico  not bound: a grey globe with a red question mark
  icon0.ico  the program file's icon, the same picture as icon 2

Each file holds 32-bit images with alpha in 16, 20, 24, 32, 40 and 48 pixels
(the small-icon sizes of 100 to 300 % and the large ones), and 8-bit images
in 16 and 32 for displays without 32-bit colour. The pictures are drawn on a
16-unit grid and rendered with 4x4 supersampling, so 16x16 stays crisp.

  makeIcons.py [OUTDIR]            writes the four .ico files (default: here)
  makeIcons.py --preview FILE.png  writes an enlarged sheet to look at
"""
import math
import os
import struct
import sys
import zlib

SUPER = 4


# ---- shapes: each is inside(x, y) on the 16-unit grid ----------------------

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse_ring(cx, cy, rx, ry, width):
    def inside(x, y):
        if rx <= 0:
            return abs(x - cx) <= width / 2 and abs(y - cy) <= ry
        d = math.hypot((x - cx) / rx, (y - cy) / ry)
        # Distance in units, roughly, for a thin stroke.
        return abs(d - 1) * min(rx, ry) <= width / 2
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def segment(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = 0 if length2 == 0 else max(0, min(1, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def arc(cx, cy, r, width, start_deg, end_deg):
    """Stroke of a circle from start to end angle (degrees, 0 = right, clockwise on screen)."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > width / 2:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        s, e = start_deg % 360, end_deg % 360
        return s <= a <= e if s <= e else (a >= s or a <= e)
    return inside


def clip(shape, mask):
    return lambda x, y: shape(x, y) and mask(x, y)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


# ---- colours ----------------------------------------------------------------

def rgb(hexcode):
    return tuple(int(hexcode[i:i + 2], 16) for i in (0, 2, 4))


FRAME = rgb("3a4658")
SCREEN = rgb("3c8ce6")
SCREEN_HI = rgb("a8d4ff")
LINK = rgb("ffb020")
OCEAN = rgb("1e6fd0")
OCEAN_EDGE = rgb("0b3d80")
GRID = rgb("9fd0ff")
LAND = rgb("3cb44a")
CABLE = rgb("f2c230")
CABLE_EDGE = rgb("6b4a00")
PLUG = rgb("d8dde4")
PLUG_EDGE = rgb("3a4350")
GREY_OCEAN = rgb("8a96a6")
GREY_EDGE = rgb("4a5260")
GREY_GRID = rgb("c8d0da")
RED = rgb("e01010")
RED_EDGE = rgb("6a0000")
WHITE = rgb("ffffff")


# ---- pictures: lists of (shape, colour), painted in order -------------------

def monitor(x, y):
    """A 7x6 monitor whose top-left corner is at (x, y)."""
    return [
        (rect(x, y, x + 7, y + 5), FRAME),
        (rect(x + 1, y + 1, x + 6, y + 4), SCREEN),
        (rect(x + 1, y + 1, x + 3, y + 2), SCREEN_HI),
        (rect(x + 2.5, y + 5, x + 4.5, y + 6.2), FRAME),
    ]


def network():
    layers = [
        # The links first, so the monitors sit on top of them.
        (segment(8, 6, 8, 10.5, 1.6), LINK),
        (segment(3.5, 10.5, 12.5, 10.5, 1.6), LINK),
    ]
    layers += monitor(4.5, 0)
    layers += monitor(0, 8.5)
    layers += monitor(9, 8.5)
    return layers


def globe(cx, cy, r, ocean, edge, grid, land):
    inside = circle(cx, cy, r - 0.6)
    layers = [(circle(cx, cy, r), edge), (inside, ocean)]
    if land:
        layers += [
            (clip(union(circle(cx - 2.6, cy - 2.2, 2.2), circle(cx - 1.2, cy + 2.6, 1.7)), inside), land),
            (clip(union(circle(cx + 2.8, cy - 0.6, 1.9), circle(cx + 1.5, cy - 3.8, 1.2)), inside), land),
        ]
    layers += [
        (clip(ellipse_ring(cx, cy, r * 0.45, r, 0.7), inside), grid),
        (clip(segment(cx, cy - r, cx, cy + r, 0.7), inside), grid),
        (clip(segment(cx - r, cy, cx + r, cy, 0.7), inside), grid),
    ]
    return layers


def globe_with_cable():
    layers = globe(6.6, 6.4, 6.3, OCEAN, OCEAN_EDGE, GRID, LAND)
    # The cable leaves the globe at the bottom and ends in a plug, bottom right.
    cable = union(segment(6.6, 12.0, 6.6, 13.4, 1.3), arc(8.4, 13.4, 1.8, 1.3, 90, 180),
                  segment(8.4, 15.2, 10.4, 15.2, 1.3))
    cable_edge = union(segment(6.6, 12.0, 6.6, 13.4, 2.5), arc(8.4, 13.4, 1.8, 2.5, 90, 180),
                       segment(8.4, 15.2, 10.4, 15.2, 2.5))
    layers += [
        (cable_edge, CABLE_EDGE),
        (cable, CABLE),
        (rect(10.0, 11.6, 16.0, 16.0), PLUG_EDGE),
        (rect(11.0, 12.6, 15.0, 15.0), PLUG),
        (rect(15.0, 12.6, 16.0, 15.0), CABLE),
        (rect(12.0, 13.4, 14.2, 14.2), PLUG_EDGE),
    ]
    return layers


def globe_with_question():
    layers = globe(6.8, 7.2, 6.6, GREY_OCEAN, GREY_EDGE, GREY_GRID, None)
    # A bold question mark, outlined so it reads on the globe.
    hook = union(arc(11.0, 5.0, 2.6, 2.4, 180, 90),
                 segment(11.0, 7.6, 11.0, 10.0, 2.4))
    hook_edge = union(arc(11.0, 5.0, 2.6, 4.0, 180, 90),
                      segment(11.0, 7.6, 11.0, 10.0, 4.0))
    dot = circle(11.0, 13.6, 1.5)
    dot_edge = circle(11.0, 13.6, 2.3)
    layers += [
        (union(hook_edge, dot_edge), WHITE),
        (union(hook, dot), RED),
    ]
    return layers


# ---- rendering --------------------------------------------------------------

def render(layers, size):
    """Returns rows of (r, g, b, a) tuples, straight (not premultiplied) alpha."""
    scale = 16.0 / size
    n = SUPER * SUPER
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            # Premultiplied accumulation over the subsamples.
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPER):
                for sx in range(SUPER):
                    x = (px + (sx + 0.5) / SUPER) * scale
                    y = (py + (sy + 0.5) / SUPER) * scale
                    c = (0.0, 0.0, 0.0, 0.0)
                    for shape, colour in layers:
                        if shape(x, y):
                            c = (colour[0], colour[1], colour[2], 1.0)
                    acc[0] += c[0] * c[3]
                    acc[1] += c[1] * c[3]
                    acc[2] += c[2] * c[3]
                    acc[3] += c[3]
            a = acc[3] / n
            if a <= 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(a * 255)),))
        pixels.append(row)
    return pixels


# ---- .ico writing -----------------------------------------------------------

def and_mask(pixels, size):
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(pixels):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bits
    return bytes(out)


def dib_header(size, bpp, colours):
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, 0, 0, 0, colours, 0)


def image32(pixels, size):
    data = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            data += bytes((b, g, r, a))
    return dib_header(size, 32, 0) + bytes(data) + and_mask(pixels, size)


def palette_for(pixels):
    colours = {p[:3] for row in pixels for p in row if p[3] >= 128}
    shift = 0
    while len({(r >> shift, g >> shift, b >> shift) for r, g, b in colours}) > 255:
        shift += 1
    reduced = {}
    for r, g, b in colours:
        key = (r >> shift, g >> shift, b >> shift)
        reduced.setdefault(key, []).append((r, g, b))
    palette = [(0, 0, 0)]  # index 0: the transparent pixels
    lookup = {}
    for key, members in sorted(reduced.items()):
        mean = tuple(sum(m[i] for m in members) // len(members) for i in range(3))
        for m in members:
            lookup[m] = len(palette)
        palette.append(mean)
    return palette, lookup


def image8(pixels, size):
    palette, lookup = palette_for(pixels)
    table = bytearray()
    for i in range(256):
        r, g, b = palette[i] if i < len(palette) else (0, 0, 0)
        table += bytes((b, g, r, 0))
    stride = (size + 3) // 4 * 4
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray(stride)
        for x, p in enumerate(row):
            line[x] = lookup[p[:3]] if p[3] >= 128 else 0
        data += line
    return dib_header(size, 8, 256) + bytes(table) + bytes(data) + and_mask(pixels, size)


def write_ico(path, picture, sizes):
    images = []
    for size in sizes:
        pixels = render(picture, size)
        if size in PALETTE_SIZES:
            images.append((size, 8, image8(pixels, size)))
        images.append((size, 32, image32(pixels, size)))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = bytearray()
    body = bytearray()
    for size, bpp, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bpp, len(data), offset + len(body))
        body += data
    with open(path, "wb") as f:
        f.write(header + bytes(entries) + bytes(body))


SIZES = (16, 20, 24, 32, 40, 48)
PALETTE_SIZES = (16, 32)
ICONS = {
    "icon0.ico": (globe_with_cable, SIZES),
    "icon1.ico": (network, SIZES),
    "icon2.ico": (globe_with_cable, SIZES),
    "icon3.ico": (globe_with_question, SIZES),
}


# ---- preview ----------------------------------------------------------------

def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def preview(path):
    """Each icon at every size, enlarged 4 times, on light and dark grounds."""
    zoom, gap = 4, 8
    cells = []
    for name in ("icon1.ico", "icon2.ico", "icon3.ico"):
        for size in SIZES:
            cells.append(render(ICONS[name][0](), size))
    width = sum(len(c) * zoom + gap for c in cells) + gap
    height = 2 * (max(SIZES) * zoom + gap) + gap
    rows = [[(128, 128, 128)] * width for _ in range(height)]
    for band, ground in enumerate(((240, 240, 240), (40, 40, 48))):
        x0 = gap
        y0 = gap + band * (max(SIZES) * zoom + gap)
        for cell in cells:
            size = len(cell)
            for y in range(size * zoom):
                for x in range(size * zoom):
                    r, g, b, a = cell[y // zoom][x // zoom]
                    rows[y0 + y][x0 + x] = tuple((c * a + k * (255 - a)) // 255 for c, k in zip((r, g, b), ground))
            x0 += size * zoom + gap
    write_png(path, rows)


def main(argv):
    if len(argv) == 3 and argv[1] == "--preview":
        preview(argv[2])
        return 0
    outdir = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, (picture, sizes) in ICONS.items():
        write_ico(os.path.join(outdir, name), picture(), sizes)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
