#!/usr/bin/env python3
"""Reads a change blob with struct alone and checks the fixture's rows.

The blob is big-endian: texts are a 32-bit count of UTF-16 units (the
terminator included) followed by the units; the header names the column
types; three sections (DATA, DELETE, FILTER) carry their rows.

    changeblob_reader.py FIXTURE.hex
"""
import struct
import sys

NO_VALUE = object()


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            raise ValueError("blob cut at byte %d" % self.at)
        values = struct.unpack_from(fmt, self.data, self.at)
        self.at += size
        return values if len(values) > 1 else values[0]

    def text(self):
        units = self.take(">I")
        chars = [self.take(">H") for _ in range(units)]
        if not chars or chars[-1] != 0:
            raise ValueError("text without its terminator")
        return "".join(chr(c) for c in chars[:-1])

    def value(self, column_type):
        if column_type == 1:
            return self.text()
        if column_type == 2:
            return self.take(">d")
        if column_type in (3, 4, 5):
            micro, year, month, day, hour, minute, second = self.take(">IH5B")
            return (year, month, day, hour, minute, second, micro)
        if column_type == 10:
            words = self.take(">8H")
            magnitude = sum(w << (16 * i) for i, w in enumerate(words[:7]))
            scale = words[7] >> 8
            return magnitude / 10 ** scale
        if column_type == 11:
            return self.take(">f")
        if column_type == 12:
            return self.take(">i")
        if column_type == 13:
            return self.take(">I")
        raise ValueError("no reader for column type %d" % column_type)


def read_blob(data):
    r = Reader(data)
    header, version = r.text(), r.text()
    count = r.take(">I")
    types = [r.take(">I") for _ in range(count + 1)]
    if types[:2] != [17, 4]:
        raise ValueError("the row header does not lead the type list")
    column_types = types[2:]
    sections = {}
    for _ in range(3):
        name, rows = r.text().upper(), r.take(">I")
        sections[name] = []
        for _ in range(rows):
            status, row_id, source_id, changes, reserved = r.take(">HIIII")
            row = {"status": status, "id": row_id, "source": source_id, "values": []}
            if status & 0x0800:
                if r.take(">B") != 5:
                    raise ValueError("a written row carries mark 5")
            else:
                for t in column_types:
                    if t == 6:  # timestamps travel without a value
                        continue
                    tag = r.take(">B")
                    value = r.value(t) if tag == 0 else None
                    original = r.take(">B")
                    if original == 2:
                        r.value(t)
                    elif original not in (3, 4):
                        raise ValueError("bad original tag %d" % original)
                    row["values"].append(value)
            sections[name].append(row)
    if r.at != len(data):
        raise ValueError("%d bytes after the last section" % (len(data) - r.at))
    return header, version, column_types, sections


def main(path):
    data = bytearray()
    for line in open(path, encoding="ascii"):
        line = line.split("#", 1)[0]
        data.extend(bytes.fromhex(line))
    header, version, types, sections = read_blob(bytes(data))
    expected = {
        "header": ("Kyvanestrand ChangeBlob", "Version 12.0"),
        "types": [1, 2, 3, 4, 5, 6, 10, 11, 12, 13],
        "first": ["ab", 1.5, (124, 0, 2, 3, 4, 5, 7), (100, 11, 31, 0, 0, 0, 0), (0, 0, 0, 23, 59, 58, 0),
                  12.34, 2.0, -2, 4000000000],
    }
    failures = []
    if (header, version) != expected["header"]:
        failures.append("header %r %r" % (header, version))
    if types != expected["types"]:
        failures.append("types %r" % types)
    data_rows = sections.get("DATA", [])
    if len(data_rows) != 2 or sections.get("DELETE") or sections.get("FILTER"):
        failures.append("sections %r" % {k: len(v) for k, v in sections.items()})
    else:
        first, second = data_rows
        if (first["status"], first["id"], second["status"], second["id"]) != (0xC000, 1, 0x4000, 2):
            failures.append("row headers %r %r" % (first, second))
        got = first["values"]
        want = expected["first"]
        if len(got) != len(want) or any(
            (abs(g - w) > 1e-9 if isinstance(w, float) else g != w) for g, w in zip(got, want)
        ):
            failures.append("first row %r" % got)
        if second["values"] != [None] * 9:
            failures.append("second row %r" % second["values"])
    for f in failures:
        print("FAIL:", f)
    print("read %d bytes, %d rows" % (len(data), sum(len(v) for v in sections.values())))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
