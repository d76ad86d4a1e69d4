#!/usr/bin/python3
"""A model of the string and number functions, written from their rules.

Prints one case a line: the function, its arguments and the expected
result, fields separated by blanks. Texts are written as their UTF-16 units
in hex, four digits each ("-" for the empty text); an absent optional
argument is "~"; a result of "E" means run-time error 20501.
"""
import math
import random
import sys

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
rng = random.Random(20261229)


def enc(s):
    return "".join("%04x" % ord(c) for c in s) or "-"


def text(alphabet, most):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(0, most)))


def mid(s, start, n):
    ln = len(s)
    if n is None:
        n = ln
    if start < 2:
        start = 1
    off = min(start - 1, ln)
    n = max(n, 0)
    n = min(n, ln - off)
    return s[off:off + n]


def replace(s, start, n, new):
    ln = len(s)
    off = min(start - 1, ln) if start > 0 else 0
    n = min(n, ln - off) if n > 0 else 0
    return s[:off] + new + s[off + n:]


def pos(s, find, start):
    frm = 0
    if start is not None:
        if start < 1 or not s or start > len(s):
            return 0
        frm = start - 1
    if not find:
        return 0
    return s.find(find, frm) + 1


def lastpos(s, find, start):
    if start is not None:
        if start < 1 or not s:
            return 0
        s = s[:min(start, len(s))]
    if not find or not s:
        return 0
    # the last occurrence wholly inside s, compared from the last place backwards
    for i in range(len(s) - len(find), -1, -1):
        if s[i:i + len(find)] == find:
            return i + 1
    return 0


def fill(chars, n):
    n = max(n, 0)
    if not chars:
        return ""
    k = len(chars)
    return chars * (n // k) + chars[:n % k]


EXTRA = set(["\u00a0", "\u3000", "\ufeff"] + [chr(c) for c in range(0x2000, 0x200C)])


def blank(c, all_):
    return (c.isspace() or c in EXTRA) if all_ else c == " "


def trim(s, kind, all_):
    a, b = 0, len(s)
    if kind in ("L", "B"):
        while a < b and blank(s[a], all_):
            a += 1
    if kind in ("R", "B"):
        while b > a and blank(s[b - 1], all_):
            b -= 1
    return s[a:b]


def mod(a, b):
    if b == 0:
        return "E"
    if b == -1:
        return 0
    r = abs(a) % abs(b)
    return -r if a < 0 else r


def int16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def opt(v):
    return "~" if v is None else str(v)


out = []
for _ in range(COUNT):
    s = text("abc", 12)
    start = rng.randint(-3, 15)
    n = rng.choice([None, rng.randint(-3, 15)])
    out.append("MID %s %d %s %s" % (enc(s), start, opt(n), enc(mid(s, start, n))))
for _ in range(COUNT):
    s, new = text("abc", 12), text("XY", 3)
    start, n = rng.randint(-3, 15), rng.randint(-3, 15)
    out.append("REPLACE %s %d %d %s %s" % (enc(s), start, n, enc(new), enc(replace(s, start, n, new))))
for _ in range(COUNT):
    s, find = text("ab", 12), text("ab", 3)
    start = rng.choice([None, rng.randint(-2, 15)])
    out.append("POS %s %s %s %d" % (enc(s), enc(find), opt(start), pos(s, find, start)))
for _ in range(COUNT):
    s, find = text("ab", 12), text("ab", 3)
    start = rng.choice([None, rng.randint(-2, 15)])
    out.append("LASTPOS %s %s %s %d" % (enc(s), enc(find), opt(start), lastpos(s, find, start)))
for _ in range(COUNT):
    chars, n = text("xyz", 3), rng.randint(-3, 30)
    out.append("FILL %s %d %s" % (enc(chars), n, enc(fill(chars, n))))
for _ in range(COUNT):
    s = text(" \ta\u3000\u00a0b", 10)
    kind, all_ = rng.choice("LRB"), rng.choice([None, 0, 1])
    out.append("TRIM %s %s %s %s" % (enc(s), kind, opt(all_), enc(trim(s, kind, bool(all_)))))
for _ in range(COUNT):
    a = rng.choice([rng.randint(-2**31, 2**31 - 1), rng.randint(-50, 50), -2**31])
    b = rng.choice([rng.randint(-2**31, 2**31 - 1), rng.randint(-9, 9), -1, 0])
    out.append("MOD %d %d %s" % (a, b, mod(a, b)))
for _ in range(COUNT):
    v = rng.uniform(-200000.0, 200000.0) if rng.random() < 0.8 else rng.randint(-70000, 70000) + rng.choice([0.0, 0.5])
    out.append("INT %r %d" % (v, int16(math.floor(v))))
# Rand: the process-wide generator, a linear congruential step whose bits 16
# to 30 are drawn; a bound below 1 draws nothing.
seed = rng.randint(1, 2**32 - 1)
state = seed
out.append("SEED %d" % seed)
for _ in range(COUNT):
    n = rng.choice([rng.randint(-5, 10), rng.randint(1, 100000)])
    if n < 1:
        r = 0
    else:
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        r = ((state >> 16) & 0x7FFF) % n + 1
    out.append("RAND %d %d" % (n, r))
print("\n".join(out))
