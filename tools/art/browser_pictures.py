#!/usr/bin/env python3
"""Writes the pictures of the OLE class browser tree (vm/ole/ctl/res/):
20 x 19 pixels, 24-bit, magenta where the tree's background shows.

    tools/art/browser_pictures.py
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'vm', 'ole', 'ctl', 'res')
W, H = 20, 19
MAGENTA = (255, 0, 255)
GREY = (192, 192, 192)

# File name, fill colour and shape of each picture.
PICTURES = [
    ('insertable.bmp', (0, 0, 160), 'box'),
    ('controls.bmp', (0, 128, 0), 'box'),
    ('programmable.bmp', (160, 0, 0), 'box'),
    ('functions.bmp', (128, 0, 128), 'diamond'),
    ('events.bmp', (200, 160, 0), 'diamond'),
    ('properties.bmp', (0, 128, 128), 'diamond'),
    ('classinfo.bmp', (96, 96, 96), 'diamond'),
    ('member.bmp', (0, 0, 0), 'dot'),
    ('spare1.bmp', (128, 128, 128), 'dot'),
    ('spare2.bmp', (192, 192, 192), 'dot'),
]


def inside(shape, x, y):
    if shape == 'box':
        return 3 <= x <= 16 and 3 <= y <= 15
    if shape == 'diamond':
        return abs(x - 9.5) + abs(y - 9) <= 7
    return (x - 9.5) ** 2 + (y - 9) ** 2 <= 9


def bitmap(colour, shape, w=W, h=H, back=MAGENTA):
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = colour if inside(shape, x, y) else back
            row += bytes((b, g, r))
        rows.append(bytes(row) + b'\0' * (stride - w * 3))
    pixels = b''.join(rows)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def main():
    os.makedirs(ROOT, exist_ok=True)
    for name, colour, shape in PICTURES:
        with open(os.path.join(ROOT, name), 'wb') as f:
            f.write(bitmap(colour, shape))
    # The default toolbox picture of a control: 16 x 15 on light grey.
    with open(os.path.join(ROOT, 'control.bmp'), 'wb') as f:
        f.write(bitmap((0, 0, 128), 'box', 16, 15, GREY))


if __name__ == '__main__':
    main()
