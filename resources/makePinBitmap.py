#!/usr/bin/env python3
"""Writes pin.bmp: the popup's 6 x 6 monochrome pin glyph.

Set bits take the button-face colour when drawn and clear bits the text
colour, so the glyph is a face-coloured square with a 2 x 2 dark dot."""
import struct
import sys

SIZE = 6
rows = []
for y in range(SIZE):
    bits = 0
    for x in range(SIZE):
        dot = y in (2, 3) and x in (2, 3)
        if not dot:
            bits |= 0x80 >> x
    rows.append(bytes([bits, 0, 0, 0]))  # rows padded to 4 bytes
pixels = b"".join(reversed(rows))  # bottom-up
palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])  # index 0 black, 1 white
info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 1, 0, len(pixels), 2835, 2835, 2, 2)
offset = 14 + len(info) + len(palette)
header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
out = sys.argv[1] if len(sys.argv) > 1 else "pin.bmp"
with open(out, "wb") as f:
    f.write(header + info + palette + pixels)
