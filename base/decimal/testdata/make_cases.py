#!/usr/bin/env python3
"""Writes decimal_cases.txt: random cases for the decimal library, with the
expected results worked out by Python's decimal module (ROUND_HALF_UP) under
the library's 30-digit rules.

Run from this folder:  python3 make_cases.py > decimal_cases.txt

Line format (fields separated by '|'):
  op|a|b|expected
a and b are operand texts (b unused for unary ops, the target scale for
round/trunc). expected is "<text> <flags as two hex digits>" for a decimal
result, "fail" for a text that is not a number, or -1/0/1 for cmp.
"""

import decimal
import math
import random
from decimal import Decimal, ROUND_DOWN, ROUND_HALF_UP

CTX = decimal.Context(prec=300, rounding=ROUND_HALF_UP, Emax=10**6, Emin=-10**6)
decimal.setcontext(CTX)

MAX_DIGITS = 30
MAX_MAG = 10**30 - 1
NEG, OVERFLOW, UNDERFLOW, DIVZERO, UNDEFINED = 0x01, 0x02, 0x04, 0x08, 0x10


class Rec:
    """A decimal record: flags (failure bits only) and a Decimal whose
    exponent is minus the scale."""

    def __init__(self, value, flags=0):
        if value.is_zero():
            value = value.copy_abs()
        self.value = value
        self.flags = flags

    @property
    def scale(self):
        return -self.value.as_tuple().exponent

    @property
    def mag(self):
        return int(self.value.copy_abs().scaleb(self.scale))

    def is_zero(self):
        return self.value.is_zero()

    def text(self):
        s = self.scale
        neg = self.value < 0
        digits = str(self.mag)
        if s > 0:
            digits = digits.rjust(s + 1, "0")
            digits = digits[:-s] + "." + digits[-s:]
        flags = self.flags | (NEG if neg else 0)
        return ("-" if neg else "") + digits + " %02x" % flags


def zero(scale):
    return Rec(Decimal(0).scaleb(-scale))


def failed(bits, scale=0):
    return Rec(Decimal(0).scaleb(-scale), bits)


def exact(mag, scale, neg):
    return Decimal((1 if neg else 0, tuple(int(c) for c in str(mag)), -scale))


def failure_of(*recs):
    bits = 0
    first = None
    for r in recs:
        if r.flags and first is None:
            first = r
        bits |= r.flags
    return failed(bits, first.scale) if first else None


def strip_zeros(v, s):
    while s > 0 and v.copy_abs().scaleb(s) % 10 == 0 and not v.is_zero():
        v = v.quantize(Decimal(1).scaleb(-(s - 1)))
        s -= 1
    return v


def normalise(value):
    """Stores an exact working result under the 30-digit rules."""
    t = value.as_tuple()
    s = -t.exponent
    if value.is_zero():
        return zero(min(max(s, 0), MAX_DIGITS))
    mag = int(value.copy_abs().scaleb(s))
    n = len(str(mag))
    if s - n >= MAX_DIGITS:
        return failed(UNDERFLOW)
    if n - s > MAX_DIGITS:
        return failed(OVERFLOW)
    removed = False
    if s < n and n > MAX_DIGITS:
        c = min(n - MAX_DIGITS, s)
        s -= c
        value = value.quantize(Decimal(1).scaleb(-s), rounding=ROUND_HALF_UP)
        removed = True
    elif s >= n and s > MAX_DIGITS:
        s = MAX_DIGITS
        value = value.quantize(Decimal(1).scaleb(-s), rounding=ROUND_HALF_UP)
        removed = True
    if removed:
        value = strip_zeros(value, s)
    if s < 0:
        value = value.quantize(Decimal(1))
    if abs(value) > MAX_MAG:
        return failed(OVERFLOW)
    return Rec(value)


def neg_of(r):
    return Rec(-r.value, r.flags)


def add(a, b):
    f = failure_of(a, b)
    if f:
        return f
    if a.is_zero():
        return b
    if b.is_zero():
        return a
    return normalise(a.value + b.value)


def sub(a, b):
    return add(a, neg_of(b))


def mult(a, b):
    f = failure_of(a, b)
    if f:
        return f
    if a.is_zero() or b.is_zero():
        return zero(2)
    return normalise(a.value * b.value)


def zero_division_rules(a, b):
    if a.is_zero():
        return failed(UNDEFINED, 2) if b.is_zero() else zero(2)
    if b.is_zero():
        return failed(DIVZERO, 2)
    return None


def div(a, b):
    f = failure_of(a, b) or zero_division_rules(a, b)
    if f:
        return f
    da, db = len(str(a.mag)), len(str(b.mag))
    k = db - da + MAX_DIGITS
    q = (Decimal(a.mag * 10**k) / Decimal(b.mag)).quantize(Decimal(1), rounding=ROUND_HALF_UP)
    neg = (a.value < 0) != (b.value < 0)
    return normalise(exact(int(q), a.scale - b.scale + k, neg))


def round_to(r, t, mode):
    if r.flags:
        return failed(r.flags, t)
    if r.scale == t:
        return r
    if r.is_zero():
        return zero(t)
    if t < r.scale:
        return Rec(r.value.quantize(Decimal(1).scaleb(-t), rounding=mode))
    widened = r.value.quantize(Decimal(1).scaleb(-t))
    if len(str(int(widened.copy_abs().scaleb(t)))) > MAX_DIGITS:
        return r
    return Rec(widened)


def mod(a, b):
    f = failure_of(a, b) or zero_division_rules(a, b)
    if f:
        return f
    q = round_to(div(a, b), 0, ROUND_DOWN)
    return sub(a, mult(q, b))


def compare(a, b):
    return (a.value > b.value) - (a.value < b.value)


def trim(v):
    """Rounds away fraction digits beyond 30 significant digits."""
    s = -v.as_tuple().exponent
    n = len(str(int(v.copy_abs().scaleb(s))))
    if n > MAX_DIGITS and s > 0:
        c = min(n - MAX_DIGITS, s)
        v = v.quantize(Decimal(1).scaleb(-(s - c)), rounding=ROUND_HALF_UP)
    return v


def power(base, exponent):
    """Integer exponents only (the floating-point road is not modelled)."""
    if base.value < 0 and exponent.scale > 0:
        return failed(UNDEFINED)
    if exponent.is_zero():
        return Rec(Decimal(1))
    if base.is_zero():
        return zero(0)
    if exponent.scale > 0 and exponent.value == exponent.value.quantize(Decimal(1), rounding=ROUND_HALF_UP):
        exponent = Rec(exponent.value.quantize(Decimal(1), rounding=ROUND_HALF_UP))
    if base.scale > 0 and base.value == base.value.quantize(Decimal(1), rounding=ROUND_HALF_UP):
        base = Rec(base.value.quantize(Decimal(1), rounding=ROUND_HALF_UP))
    assert exponent.scale == 0
    if base.value == 1 and base.scale == 0 or exponent.value == 1:
        return base
    p = math.log10(float(abs(base.value))) * float(exponent.value)
    assert -28 < p < 28, "generator keeps clear of the limits"
    e = exponent.mag
    result, square = Decimal(1), abs(base.value)
    while e:
        if e & 1:
            result = trim(result * square)
        e >>= 1
        if e:
            square = trim(square * square)
    out = normalise(result)
    if exponent.value < 0:
        out = div(Rec(Decimal(1)), out)
    if base.value < 0 and exponent.mag % 2 == 1 and not out.is_zero():
        out = Rec(-out.value, out.flags)
    return out


def parse(text):
    """The text rules: blanks, sign, blanks, mantissa (commas ignored, one
    period), optional exponent, blanks; 30 significant digits."""
    blanks = " \t\n\r\v\f"
    t = text.strip(blanks)
    if not t:
        return None
    neg = False
    if t[0] in "+-":
        neg = t[0] == "-"
        t = t[1:].lstrip(blanks)
    if any(c in blanks for c in t):
        return None
    mant, _, exp = t.replace("E", "e").partition("e")
    if "e" in t.replace("E", "e") and not exp.lstrip("+-").isdigit():
        return None
    if exp and exp[0] in "+-" and not exp[1:].isdigit():
        return None
    mant = mant.replace(",", "")
    if mant.count(".") > 1 or not all(c.isdigit() or c == "." for c in mant) or not any(c.isdigit() for c in mant):
        return None
    e = int(exp) if exp else 0
    whole, _, frac = mant.partition(".")
    digits = (whole + frac).lstrip("0")
    if not digits:
        return zero(0)
    n, s = len(digits), len(frac)
    if n - s + e > MAX_DIGITS:
        return failed(OVERFLOW)
    if n - s + e < -MAX_DIGITS:
        return failed(UNDERFLOW)
    value = Decimal((1 if neg else 0, tuple(int(c) for c in digits), e - s))
    if n > MAX_DIGITS:
        value = decimal.Context(prec=MAX_DIGITS, rounding=ROUND_HALF_UP).plus(value)
    if -value.as_tuple().exponent > MAX_DIGITS:
        value = value.quantize(Decimal("1e-30"), rounding=ROUND_HALF_UP)
    if value.as_tuple().exponent > 0:
        value = value.quantize(Decimal(1))
    if abs(value) > MAX_MAG:
        return failed(OVERFLOW)
    return Rec(value)


def from_double(x):
    """The double conversion, step for step in double precision."""
    if x == 0.0:
        return zero(2)
    d = math.log2(abs(x)) * 0.30102999566398119523
    if d < -30:
        return failed(UNDERFLOW, 2)
    if d >= 30:
        return failed(OVERFLOW, 2)
    k = math.ceil(d)
    if k >= 19:
        m = int(abs(x) / float("1e%d" % (k - 18)))
    else:
        m = int(abs(x) * float("1e%d" % (18 - k)))
    s = 18 - k
    if s < 0:
        m, s = m * 10**-s, 0
    while s > 0 and m % 10 == 0:
        m, s = m // 10, s - 1
    return normalise(exact(m, s, x < 0))


# ---- case generation ---------------------------------------------------------

rng = random.Random(20240611)


def random_digits(n):
    style = rng.random()
    if style < 0.15:
        return "9" * n
    if style < 0.25:
        return "1" + "0" * (n - 1)
    if style < 0.35:
        return "".join(rng.choice("05") for _ in range(n - 1)) + rng.choice("123456789")
    return rng.choice("123456789") + "".join(rng.choice("0123456789") for _ in range(n - 1))


def random_rec(max_digits=MAX_DIGITS):
    if rng.random() < 0.03:
        return Rec(Decimal(0))
    n = rng.choice([1, 2, 3, 5, 9, 10, 15, 18, 19, 20, 28, 29, 30, rng.randint(1, max_digits)])
    n = min(n, max_digits)
    s = rng.choice([0, 0, 1, 2, 5, n // 2, n, rng.randint(0, MAX_DIGITS)])
    s = min(s, MAX_DIGITS)
    return Rec(exact(int(random_digits(n)), s, rng.random() < 0.4))


def operand_text(r):
    return r.text().split(" ")[0]


def as_read(r):
    """The operand as the test reads it back from its text (a zero loses its
    fraction digits)."""
    return parse(operand_text(r))


def random_number_text():
    n = rng.randint(1, 45)
    d = random_digits(n)
    point = rng.randint(0, n)
    body = d[:point] + ("." if point < n or rng.random() < 0.2 else "") + d[point:]
    if rng.random() < 0.3:
        body = "0" * rng.randint(1, 5) + body
    if rng.random() < 0.2:
        body = ",".join(body[i:i + 3] for i in range(0, len(body), 3))
    if rng.random() < 0.3:
        body += rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randint(0, 40))
    sign = rng.choice(["", "", "-", "+", "- "])
    pad = rng.choice(["", " ", "\t", "  "])
    text = pad + sign + body + rng.choice(["", " ", "\t"])
    if rng.random() < 0.08:  # a fault somewhere
        i = rng.randint(0, len(text))
        text = text[:i] + rng.choice([" ", ".", "x", "e", "-"]) + text[i:]
    return text


def emit(op, a, b, expected):
    print("%s|%s|%s|%s" % (op, a, b, expected))


def main():
    binary = {"add": add, "sub": sub, "mul": mult, "div": div, "mod": mod}
    for name, fn in binary.items():
        for _ in range(400):
            a, b = as_read(random_rec()), as_read(random_rec())
            emit(name, operand_text(a), operand_text(b), fn(a, b).text())
    for _ in range(300):
        a = as_read(random_rec())
        t = rng.randint(0, MAX_DIGITS)
        emit("round", operand_text(a), t, round_to(a, t, ROUND_HALF_UP).text())
        emit("trunc", operand_text(a), t, round_to(a, t, ROUND_DOWN).text())
    for _ in range(300):
        a = as_read(random_rec())
        b = as_read(random_rec() if rng.random() < 0.7 else Rec(a.value.quantize(Decimal(1).scaleb(-min(a.scale + 1, 30)))))
        emit("cmp", operand_text(a), operand_text(b), compare(a, b))
    for _ in range(500):
        text = random_number_text()
        r = parse(text)
        emit("parse", text.replace("\t", "\\t"), "", "fail" if r is None else r.text())
    count = 0
    while count < 300:
        base = random_rec(max_digits=rng.choice([1, 2, 4, 8]))
        if base.is_zero():
            continue
        e = rng.randint(-14, 14)
        escale = rng.choice([0, 0, 0, 2])
        exponent = as_read(Rec(Decimal(e).quantize(Decimal(1).scaleb(-escale))))
        base = as_read(base)
        if base.value < 0 and escale:
            pass  # the undefined case
        elif not exponent.is_zero() and not base.value == 1:
            p = math.log10(float(abs(base.value))) * e
            if not -28 < p < 28:
                continue
        emit("exp", operand_text(base), operand_text(exponent), power(base, exponent).text())
        count += 1
    for _ in range(200):
        x = rng.choice([rng.uniform(-1e6, 1e6), rng.uniform(-1, 1), 10 ** rng.uniform(-29, 29) * rng.choice([1, -1]),
                        round(rng.uniform(-1000, 1000), rng.randint(0, 4))])
        emit("dbl", repr(x), "", from_double(x).text())
    # Sums and differences of long operands at scales far apart: the cut to
    # thirty digits, its rounding and the zeros it leaves.
    for _ in range(400):
        a = as_read(Rec(exact(int(random_digits(rng.randint(25, 30))), rng.randint(0, 30), rng.random() < 0.5)))
        b = as_read(Rec(exact(int(random_digits(rng.randint(1, 30))), rng.randint(0, 30), rng.random() < 0.5)))
        op = rng.choice(["add", "sub"])
        emit(op, operand_text(a), operand_text(b), binary[op](a, b).text())


if __name__ == "__main__":
    main()
