#!/usr/bin/env python3
"""Writes regex_table.tsv: generated patterns of the small pattern language,
generated texts, and the number of matches that Python's re finds when it
scans the text the way the matcher does (try at each position; after a match
go on at its end; stop after an empty match).

Columns: pattern, text (may be empty), count, separated by tabs.
Run: python3 gen_regex_table.py > regex_table.tsv
"""
import random
import re

# (our form, Python form) of the items that take "*", "+" or "?".
ATOMS = [
    ("a", "a"), ("b", "b"), ("c", "c"), ("-", r"\-"), (".", "."),
    (r"\.", r"\."), (r"\*", r"\*"), (r"\+", r"\+"), ("\\\\", "\\\\"),
    ("[ab]", "[ab]"), ("[^a]", "[^a]"), ("[a-c]", "[a-c]"), ("[^a-b]", "[^a-b]"),
    ("[-a]", r"[\-a]"), ("[a-]", r"[a\-]"), ("[b\\]]", r"[b\]]"), ("[.]", r"[.]"),
    ("[]", "(?!)"), ("[^]", "[\\s\\S]"),
]
QUANTS = ["", "", "", "*", "+", "?"]
TEXT_ALPHABET = "aaabbc-.*+\\]"


def pattern(rng):
    ours, py = [], []
    if rng.random() < 0.2:
        ours.append("^")
        py.append("^")
    for _ in range(rng.randrange(1, 5)):
        o, p = rng.choice(ATOMS)
        q = rng.choice(QUANTS)
        ours.append(o + q)
        py.append(p + q)
    if rng.random() < 0.2:
        ours.append("$")
        py.append(r"\Z")
    return "".join(ours), "".join(py)


def count(rx, text):
    n, pos = 0, 0
    while pos < len(text):
        m = rx.match(text, pos)
        if m is None:
            pos += 1
            continue
        n += 1
        if m.end() == pos:
            break
        pos = m.end()
    return n


def main():
    rng = random.Random(124)
    print("# pattern\ttext\tcount")
    for _ in range(600):
        ours, py = pattern(rng)
        rx = re.compile(py, re.DOTALL)
        text = "".join(rng.choice(TEXT_ALPHABET) for _ in range(rng.randrange(0, 14)))
        print("%s\t%s\t%d" % (ours, text, count(rx, text)))


if __name__ == "__main__":
    main()
