#!/usr/bin/env python3
"""Reads a compiled definition ("KRP" container) and checks the stored
expression trees of an attribute value against the bytes their nodes must
have: kind and flag word, then the numbers and references at their words.

    rpbin_nodes.py IMAGE product NUMBER
    rpbin_nodes.py IMAGE conditional NUMBER

NUMBER is the block of the value: "qty * price" (columns 1 and 2) for
product, "if(isnull(a), 0, a + 1)" (column 1) for conditional. Prints "ok",
or what differs, and exits non-zero then.
"""
import struct
import sys


def blocks_of(data):
    if data[:3] != b"KRP" or data[7] != 0:
        raise ValueError("not a little-endian KRP container")
    count = struct.unpack_from("<I", data, 8)[0]
    at, out = 12, [None]
    for _ in range(count):
        length = struct.unpack_from("<I", data, at)[0]
        out.append(data[at + 4:at + 4 + length])
        at += 4 + length
    if at != len(data):
        raise ValueError("bytes after the last block")
    return out


class Checker:
    def __init__(self, blocks):
        self.blocks = blocks
        self.errors = []

    def block(self, number, what):
        if not 0 < number < len(self.blocks):
            self.errors.append(f"{what}: number {number} outside the table")
            return None
        return self.blocks[number]

    def expect(self, number, want, what):
        got = self.block(number, what)
        if got is not None and got != want:
            self.errors.append(f"{what} (block {number}): {got.hex()} != {want.hex()}")

    def words(self, number, what, count):
        got = self.block(number, what) or b""
        if len(got) != 4 + 4 * count:
            self.errors.append(f"{what} (block {number}): {len(got)} bytes, not {4 + 4 * count}")
            return [0] * count
        return list(struct.unpack_from("<%dI" % count, got, 4))

    # Node families: kind and flags (0), then the words.
    def column(self, number, column, what):
        self.expect(number, struct.pack("<hHhhh", 24, 0, column, 0, 0), what)

    def constant(self, number, value, what):
        self.expect(number, struct.pack("<hHd", 29, 0, value), what)

    def operator(self, number, kind, what, *children):
        refs = self.words(number, what, len(children))
        self.expect(number, struct.pack("<hH%dI" % len(refs), kind, 0, *refs), what)
        for ref, check in zip(refs, children):
            check(ref)

    # A number value (kind 35): its text at word 1, its tree at word 2.
    def number_value(self, number, text, what):
        got = self.block(number, what) or b""
        if len(got) != 36 or struct.unpack_from("<h", got)[0] != 35:
            self.errors.append(f"{what}: not a 36-byte number value: {got.hex()}")
            return 0
        text_ref, tree = struct.unpack_from("<II", got, 4)
        self.expect(text_ref, (text + "\0").encode("utf-16-le"), what + " text")
        return tree


def main():
    image, which, root = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(image, "rb") as f:
        c = Checker(blocks_of(f.read()))
    if which == "product":
        tree = c.number_value(root, "qty * price", "qty * price")
        c.operator(tree, 48, "qty * price",
                   lambda n: c.column(n, 1, "qty"),
                   lambda n: c.column(n, 2, "price"))
    else:
        tree = c.number_value(root, "if(isnull(a), 0, a + 1)", "if")
        c.operator(tree, 143, "if",
                   lambda n: c.operator(n, 151, "isnull", lambda m: c.column(m, 1, "isnull's a")),
                   lambda n: c.constant(n, 0.0, "0"),
                   lambda n: c.operator(n, 49, "a + 1",
                                        lambda m: c.column(m, 1, "a"),
                                        lambda m: c.constant(m, 1.0, "1")))
    if c.errors:
        print("\n".join(c.errors))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
