#!/usr/bin/env python3
"""Draws the 12 x 12 glyphs that the font list paints before TrueType (6) and
printer (7) faces, as 4-bit .bmp files in the 16 standard colours, for the
resource script of base/render.

    tools/art/font_glyphs.py   (writes into base/render/res/)

The background is the standard dark green (palette class 2): the font list
maps that class to the item's background colour when it paints a glyph.
"""
import os

from controls_bitmaps import STANDARD, write_bmp

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'base', 'render', 'res')

# '.' background, 'K' black, 'G' grey, 'L' light grey, 'W' white.
CLASS = {'.': 2, 'K': 0, 'G': 7, 'L': 8, 'W': 15}

GLYPHS = {
    'truetype.bmp': [  # a grey T behind a black one
        "GGGGGGG.....",
        "G..G..G.....",
        "...G........",
        "...G.KKKKKKK",
        "...G.K..K..K",
        "...G....K...",
        "..GGG...K...",
        "........K...",
        "........K...",
        "........K...",
        ".......KKK..",
        "............",
    ],
    'printer.bmp': [  # a printer with its sheet
        "............",
        "...WWWWWW...",
        "...W....W...",
        "...W....W...",
        ".KKKKKKKKKK.",
        "KLLLLLLLLLLK",
        "KLLLLLLLGGLK",
        "KLLLLLLLLLLK",
        "KKKKKKKKKKKK",
        ".KWWWWWWWWK.",
        ".KWWWWWWWWK.",
        ".KKKKKKKKKK.",
    ],
}

if __name__ == '__main__':
    for name, design in GLYPHS.items():
        write_bmp(os.path.join(OUT, name), 12, 12, 4, [[CLASS[c] for c in line] for line in design], STANDARD)
