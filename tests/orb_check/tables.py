#!/usr/bin/env python3
"""Reference tables of the application server's dates, times and decimals,
written with Python's datetime and decimal modules.

Each line is one value, its fields separated by tabs:
  date      ISO date or "null"       Modified Julian Day
  datetime  ISO date and time        day number, fraction of the day (repr)
  decimal   text or "null"           packed decimal in hex

A date is the count of days since 1858-11-17; a null date is sent as
1900-01-01. A packed decimal holds the characters of the number's plain
text two to a byte: the digits as themselves, "." as A and "-" as D, with a
leading C when their count is odd; a null decimal is sent as 0.
"""
import datetime
import decimal
import sys

EPOCH = datetime.date(1858, 11, 17)

DATES = ["1800-01-01", "1858-11-17", "1899-12-31", "1900-01-01", "1970-01-01", "2000-02-29",
         "2038-01-19", "2038-01-20", "2100-03-01", "9999-12-31"]
DATETIMES = ["1899-12-31T23:59:59.999000", "1900-01-01T00:00:00.000000", "2024-03-05T10:30:15.500000",
             "2038-01-19T03:14:08.000000", "2106-02-07T06:28:16.250000"]
# The first rows fit the runtime's decimals (30 digits); the last have more
# digits or places than it holds.
DECIMALS = ["0", "-12.345", "123456789012345678901234567890", "-123456789012345678901234567890",
            "0.000000000000000000000000000001", "-0.5", "100",
            "12345678901234567890123456789012345678", "-1234567890123456789012345678901234567.8",
            "0.1234567890123456789012345678901234567", "1234567890123456789012345678901"]


def packed(text):
    nibbles = [{".": 0xA, "-": 0xD}.get(c, None) for c in text]
    nibbles = [n if n is not None else int(c) for n, c in zip(nibbles, text)]
    if len(nibbles) % 2:
        nibbles.insert(0, 0xC)
    return bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2)).hex()


def plain(number):
    """The plain text of a decimal: no exponent, every place it has."""
    return format(number, "f")


def main():
    out = sys.stdout
    for d in DATES:
        out.write("date\t%s\t%d\n" % (d, (datetime.date.fromisoformat(d) - EPOCH).days))
    out.write("date\tnull\t%d\n" % (datetime.date(1900, 1, 1) - EPOCH).days)
    for t in DATETIMES:
        stamp = datetime.datetime.fromisoformat(t)
        day = (stamp.date() - EPOCH).days
        since = stamp - datetime.datetime.combine(stamp.date(), datetime.time())
        out.write("datetime\t%s\t%d\t%r\n" % (t, day, since.total_seconds() / 86400))
    for text in DECIMALS:
        number = decimal.Decimal(text)
        out.write("decimal\t%s\t%s\n" % (plain(number), packed(plain(number))))
    out.write("decimal\tnull\t%s\n" % packed(plain(decimal.Decimal(0))))


if __name__ == "__main__":
    main()
