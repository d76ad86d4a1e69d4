#!/usr/bin/env python3
"""Writes utf8_table.tsv: generated UTF-16 texts and their UTF-8 forms as
Python's codecs give them.

Columns (hex, UTF-16 units as 4 digits each, bytes as 2 digits each):
  units     the UTF-16 text (no zero unit)
  perunit   every unit encoded on its own: encode('utf-8', 'surrogatepass')
  plain     UTF-8 of the text read as UTF-16, unpaired surrogates as U+FFFD
  decoded   the UTF-16 units of plain decoded again
Run: python3 gen_utf8_table.py > utf8_table.tsv
"""
import random
import struct


def unit_choices(rng):
    kind = rng.randrange(9)
    if kind < 3:
        return [rng.randrange(0x01, 0x80)]
    if kind == 3:
        return [rng.randrange(0x80, 0x800)]
    if kind == 4:
        u = rng.randrange(0x800, 0xFFFE)
        while 0xD800 <= u <= 0xDFFF:
            u = rng.randrange(0x800, 0xFFFE)
        return [u]
    if kind == 5:
        # supplementary planes 1 to 15
        c = rng.randrange(0x10000, 0x100000) - 0x10000
        return [0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF)]
    if kind == 6:
        return [rng.randrange(0xD800, 0xDC00)]  # high surrogate, maybe unpaired
    if kind == 7:
        return [rng.randrange(0xDC00, 0xE000)]  # low surrogate, maybe unpaired
    return [rng.choice([0x7F, 0x80, 0x7FF, 0x800, 0xFFFD, 0xFFFE, 0xFFFF])]


def main():
    rng = random.Random(108)
    print("# units\tperunit\tplain\tdecoded")
    rows = [[], [0x41], [0xD83D, 0xDE00], [0xD83D], [0xDE00, 0x41]]
    for _ in range(300):
        units = []
        for _ in range(rng.randrange(1, 24)):
            units += unit_choices(rng)
        rows.append(units)
    for units in rows:
        perunit = "".join(map(chr, units)).encode("utf-8", "surrogatepass")
        le = b"".join(struct.pack("<H", u) for u in units)
        plain = le.decode("utf-16-le", "replace").encode("utf-8")
        back = plain.decode("utf-8").encode("utf-16-le")
        decoded = [v for (v,) in struct.iter_unpack("<H", back)]
        print("\t".join([
            "".join("%04X" % u for u in units) or "-",
            perunit.hex().upper() or "-",
            plain.hex().upper() or "-",
            "".join("%04X" % u for u in decoded) or "-",
        ]))


if __name__ == "__main__":
    main()
