#!/usr/bin/env python3
"""Draws the bitmaps of the custom controls (the image list's blend
patterns, the check list's glyphs and the 3D look's check-box and
radio-button glyphs) as .bmp files, and the header's divider cursors, for
the resource scripts.

    tools/art/controls_bitmaps.py   (writes into base/controls/*/res/)
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'base', 'controls')

# The 16 standard colours, in the order of the glyphs' palette classes.
STANDARD = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
            (128, 128, 128), (192, 192, 192), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
            (255, 0, 255), (0, 255, 255), (255, 255, 255)]
CLASS = {'K': 0, 'M': 1, 'G': 7, 'L': 8, 'R': 9, 'Y': 11, 'H': 14, 'W': 15}


def write_bmp(path, width, height, bpp, rows, palette=None):
    """rows: top row first; palette indices (1 and 4 bits) or (r, g, b) (24 bits)."""
    stride = ((width * bpp + 31) // 32) * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, v in enumerate(row):
            if bpp == 24:
                r, g, b = v
                line[3 * x:3 * x + 3] = bytes((b, g, r))
            elif bpp == 4:
                line[x // 2] |= v << (4 if x % 2 == 0 else 0)
            else:
                if v:
                    line[x // 8] |= 0x80 >> (x % 8)
        pixels += line
    colours = palette or []
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in colours)
    offset = 14 + 40 + len(table)
    header = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bpp, 0, len(pixels), 2835, 2835, len(colours), 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(header + info + table + pixels)


def patterns():
    out = os.path.join(ROOT, 'imagelist', 'res')
    # 25 %: six of every eight pixels set, clear at 0 and 4 on even rows, 2 and 6 on odd rows.
    p25 = [[0 if (y % 2 == 0 and x % 4 == 0) or (y % 2 == 1 and x % 4 == 2) else 1 for x in range(8)] for y in range(8)]
    p50 = [[1 if (x + y) % 2 == 0 else 0 for x in range(8)] for y in range(8)]
    mono = [(0, 0, 0), (255, 255, 255)]
    write_bmp(os.path.join(out, 'blend25.bmp'), 8, 8, 1, p25, mono)
    write_bmp(os.path.join(out, 'blend50.bmp'), 8, 8, 1, p50, mono)


def check_list_glyphs():
    grey, white, black = (128, 128, 128), (255, 255, 255), (0, 0, 0)
    rows = [[white] * 39 for _ in range(13)]
    for g in range(3):
        left = 13 * g
        for y in range(13):
            for x in range(13):
                rows[y][left + x] = grey if x in (0, 12) or y in (0, 12) else white
        if g:
            mark = black if g == 1 else grey
            # A check mark: down from (3, 6) to (5, 8), then up to (9, 4), three pixels thick.
            for k in range(3):
                for x in range(3, 6):
                    rows[6 + (x - 3) + k - 1][left + x] = mark
                for x in range(5, 10):
                    rows[8 - (x - 5) + k - 1][left + x] = mark
    write_bmp(os.path.join(ROOT, 'checklist', 'res', 'glyphs.bmp'), 39, 13, 24, rows)


GLYPHS = {
    25: ["GGGGGGGGGGGGG", "GKKKKKKKKKKKH", "GKYWYWYWYWYLH", "GKWYWYWYWRWLH", "GKYWYWYWRRYLH", "GKWRWYWRRRWLH",
         "GKYRRWRRRWYLH", "GKWRRRRRWYWLH", "GKYWRRRWYWYLH", "GKWYWRWYWYWLH", "GKYWYWYWYWYLH", "GKLLLLLLLLLLH",
         "GHHHHHHHHHHHH"],
    22: ["HHHHHHHHHHHHK", "HLLLLLLLLLLGK", "HLYWYWYWYWYGK", "HLWYWYWYWRWGK", "HLYWYWYWRRYGK", "HLWRWYWRRRWGK",
         "HLYRRWRRRWYGK", "HLWRRRRRWYWGK", "HLYWRRRWYWYGK", "HLWYWRWYWYWGK", "HLYWYWYWYWYGK", "HGGGGGGGGGGGK",
         "KKKKKKKKKKKKK"],
    20: ["GGGGGGGGGGGGG", "GKKKKKKKKKKKH", "GKYWYWYWYWYLH", "GKWRRYWYRRWLH", "GKYRRRYRRRYLH", "GKWYRRRRRYWLH",
         "GKYWYRRRYWYLH", "GKWYRRRRRYWLH", "GKYRRRYRRRYLH", "GKWRRYWYRRWLH", "GKYWYWYWYWYLH", "GKLLLLLLLLLLH",
         "GHHHHHHHHHHHH"],
    21: ["HHHHHHHHHHHHK", "HLLLLLLLLLLGK", "HLYWYWYWYWYGK", "HLWRRYWYRRWGK", "HLYRRRYRRRYGK", "HLWYRRRRRYWGK",
         "HLYWYRRRYWYGK", "HLWYRRRRRYWGK", "HLYRRRYRRRYGK", "HLWRRYWYRRWGK", "HLYWYWYWYWYGK", "HGGGGGGGGGGGK",
         "KKKKKKKKKKKKK"],
    23: ["MMMMMGGGGMMMM", "MMMGGKKKKGGMM", "MMGKKWWWWKKHM", "MMGKWWWWWWLHM", "MGKWWWRRWWWLH", "MGKWWRRRRWWLH",
         "MGKWWRRRRWWLH", "MGKWWWRRWWWLH", "MMGKWWWWWWLHM", "MMGLLWWWWLLHM", "MMMHHLLLLHHMM", "MMMMMHHHHMMMM",
         "MMMMMMMMMMMMM"],
    24: ["MMMMMHHHHMMMM", "MMMHHLLLLHHMM", "MMHLLWWWWLLKM", "MMHLWWWWWWGKM", "MHLWWWRRWWWGK", "MHLWWRRRRWWGK",
         "MHLWWRRRRWWGK", "MHLWWWRRWWWGK", "MMHLWWWWWWGKM", "MMHGGWWWWGGKM", "MMMKKGGGGKKMM", "MMMMMKKKKMMMM",
         "MMMMMMMMMMMMM"],
    26: ["KKKKKKKKKKKKK", "KRYMYMYMYMYRK", "KYRYMYMYMYRYK", "KMYRYMYMYRYMK", "KYMYRYMYRYMYK", "KMYMYRYRYMYMK",
         "KYMYMYRYMYMYK", "KMYMYRYRYMYMK", "KYMYRYMYRYMYK", "KMYRYMYMYRYMK", "KYRYMYMYMYRYK", "KRYMYMYMYMYRK",
         "KKKKKKKKKKKKK"],
    27: ["MMMMMKKKKMMMM", "MMMKKMMMMKKMM", "MMKMMMMMMMMKM", "MMKMMRRRRMMKM", "MKMMRRRRRRMMK", "MKMMRRRRRRMMK",
         "MKMMRRRRRRMMK", "MKMMRRRRRRMMK", "MMKMMRRRRMMKM", "MMKMMMMMMMMKM", "MMMKKMMMMKKMM", "MMMMMKKKKMMMM",
         "MMMMMMMMMMMMM"],
}


def look_glyphs():
    for number, design in GLYPHS.items():
        rows = [[CLASS[c] for c in line] for line in design]
        write_bmp(os.path.join(ROOT, 'look3d', 'res', 'glyph%d.bmp' % number), 13, 13, 4, rows, STANDARD)


def cursor(path, rows, hot):
    """A 32 x 32 monochrome cursor image (hotspot, header, palette, XOR and AND masks):
    rows of '#' (black), '.' (white) and ' ' (transparent)."""
    def mask(bit):
        out = bytearray()
        for y in reversed(range(32)):
            line = bytearray(4)
            for x in range(32):
                c = rows[y][x] if x < len(rows[y]) else ' '
                if bit(c):
                    line[x // 8] |= 0x80 >> (x % 8)
            out += line
        return out
    xor = mask(lambda c: c == '.')
    and_ = mask(lambda c: c == ' ')
    info = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 1, 0, len(xor) + len(and_), 0, 0, 2, 0)
    table = struct.pack('<BBBBBBBB', 0, 0, 0, 0, 255, 255, 255, 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(struct.pack('<HH', *hot) + info + table + xor + and_)


def divider_cursors():
    out = os.path.join(ROOT, 'listview', 'res')
    def draw(bars):
        g = [[' '] * 32 for _ in range(32)]
        for y in range(8, 25):
            for x in bars:
                g[y][x] = '#'
        # Arrows to the left and the right, black with a white rim.
        for k in range(5):
            for y in range(16 - k, 17 + k):
                g[y][min(bars) - 8 + k] = '#'
                g[y][max(bars) + 8 - k] = '#'
        for x in range(min(bars) - 8, min(bars)):
            g[16][x] = '#'
        for x in range(max(bars) + 1, max(bars) + 9):
            g[16][x] = '#'
        return [''.join(r) for r in g]
    cursor(os.path.join(out, 'divider.cur'), draw([15, 16]), (16, 16))
    cursor(os.path.join(out, 'divopen.cur'), draw([14, 18]), (16, 16))


if __name__ == '__main__':
    divider_cursors()
    patterns()
    check_list_glyphs()
    look_glyphs()
