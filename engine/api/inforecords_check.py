#!/usr/bin/python3
"""Unpacks the dumped syntax-information records with struct and checks them.

    inforecords_check.py DUMP.json

The dump holds the field table of each record (name, offset, width, kind),
and per object the record's bytes with every address replaced by an id, the
texts behind the ids, the definition's Describe answers of the text
fields and numbers the definition describes. Every field is unpacked at
its published offset; the record must be covered by the fields without a
hole; every text field that holds a text must hold the one the definition
describes for that attribute; the numbers must match; gaps and reserved
fields must be zero.
Exit 0 when all hold.
"""
import json
import struct
import sys

FORMATS = {1: "<B", 2: "<H", 4: "<I", 8: "<Q"}


def check(dump):
    failures = []
    for table in dump["tables"]:
        fields = table["fields"]
        at = 0
        for name, offset, width, kind in fields:
            if offset != at:
                failures.append(f"{table['name']}: {name} at {offset}, expected {at}")
            at = offset + width
        if at != table["size"]:
            failures.append(f"{table['name']}: fields end at {at}, record is {table['size']}")
        for record in table["records"]:
            data = bytes.fromhex(record["hex"])
            if len(data) != table["size"]:
                failures.append(f"{record['object']}: {len(data)} bytes")
                continue
            texts = record["texts"]
            for name, offset, width, kind in fields:
                if kind == "chars":
                    # A text kept inside the record, zero-filled after it.
                    (raw,) = struct.unpack_from(f"<{width}s", data, offset)
                    text = raw.decode("utf-16-le").split("\0", 1)[0]
                    want = record.get("chars", {}).get(name)
                    if want is not None and text != want:
                        failures.append(f"{record['object']}.{name}: {text!r}, expected {want!r}")
                    continue
                (value,) = struct.unpack_from(FORMATS[width], data, offset)
                if kind in ("gap", "reserved") and value != 0:
                    failures.append(f"{record['object']}: {kind} at {offset} is {value}")
                if kind != "text":
                    continue
                answer = record["describe"].get(name)
                text = texts.get(str(value)) if value else None
                if answer is None:
                    continue
                if text is not None and text.strip('"') != answer.strip('"'):
                    failures.append(f"{record['object']}.{name}: {text!r}, described {answer!r}")
            for name, want in record.get("numbers", {}).items():
                field = next(f for f in fields if f[0] == name)
                (value,) = struct.unpack_from(FORMATS[field[2]], data, field[1])
                if value != want:
                    failures.append(f"{record['object']}.{name}: {value}, expected {want}")
    return failures


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        dump = json.load(f)
    failures = check(dump)
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
