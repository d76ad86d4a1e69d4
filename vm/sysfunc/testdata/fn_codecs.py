#!/usr/bin/python3
"""An independent reader and writer of the file functions' encodings.

  fn_codecs.py texts DIR   writes DIR/texts<e>.bin, the texts to write in encoding e
  fn_codecs.py check DIR   compares DIR/out_<e>_<mode>.bin with what codecs makes of them
  fn_codecs.py lines DIR   writes DIR/in_<e>.txt and DIR/in_<e>.lines (its splitlines)

Encodings: 0 ANSI (ASCII texts only), 1 UTF-16LE, 2 UTF-8, 3 UTF-16BE.
Modes: line (FileWriteEx, a line end after each text), stream (FileWrite, at
most 32,765 bytes of text a call, never a part of a character), text
(FileWriteEx). A mark comes first in every mode: each file starts empty.
Length-prefixed lists hold a 32-bit count of UTF-16 units, then the units
in UTF-16LE.
"""
import codecs
import os
import struct
import sys

CODEC = {0: 'ascii', 1: 'utf-16-le', 2: 'utf-8', 3: 'utf-16-be'}
BOM = {0: b'', 1: codecs.BOM_UTF16_LE, 2: codecs.BOM_UTF8, 3: codecs.BOM_UTF16_BE}
TEXTS = ['ab', 'caf\u00e9 \u00fcber', '\u65e5\u672c\u8a9e', 'pair \U0001F600 end', '', 'x' * 40000,
         '\u00e9' * 20000]
LIMIT = 32765


def texts_for(e):
    return [t for t in TEXTS if e != 0 or t.isascii()]


def packed(texts):
    out = b''
    for t in texts:
        units = t.encode('utf-16-le')
        out += struct.pack('<I', len(units) // 2) + units
    return out


def cut(data, e):
    if len(data) <= LIMIT:
        return data
    if e in (1, 3):
        return data[:LIMIT - 1]
    n = LIMIT
    if e == 2:
        while n > 0 and (data[n] & 0xC0) == 0x80:
            n -= 1
    return data[:n]


def expected(e, mode):
    out = BOM[e]
    end = '\r\n'.encode(CODEC[e])
    for t in texts_for(e):
        data = t.encode(CODEC[e])
        if mode == 'stream':
            data = cut(data, e)
        out += data
        if mode == 'line':
            out += end
    return out


def lines_text(e):
    """Lines ended by lone CRs, lone LFs and CR LF pairs, some split across
    the readers' block edges (1,024, 4,096 and 8,192 bytes from a line's start)."""
    unit = 2 if e in (1, 3) else 1
    parts = ['one', '\r', 'two', '\n', 'three', '\r\n', '', '\n', 'four', '\r\r', 'five']
    for edge in (1024, 4096, 8192):
        for end in ('\r\n', '\r', '\n'):
            parts += ['y' * (edge // unit - 1), end]
            parts += ['z' * (edge // unit), end]
    parts += ['\u00e9t\u00e9' if e != 0 else 'ete', '\r\n', 'last']
    return ''.join(parts)


def main():
    cmd, folder = sys.argv[1], sys.argv[2]
    if cmd == 'texts':
        for e in CODEC:
            with open(os.path.join(folder, 'texts%d.bin' % e), 'wb') as f:
                f.write(packed(texts_for(e)))
        return 0
    if cmd == 'check':
        bad = 0
        for e in CODEC:
            for mode in ('line', 'stream', 'text'):
                name = os.path.join(folder, 'out_%d_%s.bin' % (e, mode))
                with open(name, 'rb') as f:
                    got = f.read()
                want = expected(e, mode)
                if got != want:
                    at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
                    print('%s: %d bytes, expected %d; first difference at %d' % (name, len(got), len(want), at))
                    bad += 1
        return 1 if bad else 0
    if cmd == 'lines':
        for e in CODEC:
            text = lines_text(e)
            with open(os.path.join(folder, 'in_%d.txt' % e), 'wb') as f:
                f.write(BOM[e] + codecs.encode(text, CODEC[e]))
            with open(os.path.join(folder, 'in_%d.lines' % e), 'wb') as f:
                f.write(packed(text.splitlines()))
        return 0
    return 2


if __name__ == '__main__':
    sys.exit(main())
