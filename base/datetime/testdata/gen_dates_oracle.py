#!/usr/bin/env python3
"""Writes dates_oracle.txt: calendar facts from Python's datetime for the date tests.

Each line: year month day weekday mjd shift year2 month2 day2
  weekday  0 (Sunday) to 6 (Saturday)
  mjd      Modified Julian Day number, toordinal() - 678576
  shift    a signed number of days; year2-month2-day2 is the date moved by it
"""
import datetime
import random

EDGES = [
    (1, 1, 1), (1582, 10, 15), (1600, 2, 29), (1700, 2, 28), (1700, 3, 1), (1858, 11, 17),
    (1899, 1, 1), (1899, 12, 31), (1900, 1, 1), (1900, 2, 28), (1900, 3, 1), (1999, 12, 31),
    (2000, 1, 1), (2000, 2, 28), (2000, 2, 29), (2000, 3, 1), (2004, 2, 29), (2100, 2, 28),
    (2100, 3, 1), (2400, 2, 29), (9999, 12, 31),
]


def main():
    rng = random.Random(1140)
    lo, hi = datetime.date(1, 1, 1).toordinal(), datetime.date(9999, 12, 31).toordinal()
    dates = [datetime.date(*e) for e in EDGES]
    dates += [datetime.date.fromordinal(rng.randint(lo, hi)) for _ in range(400)]
    with open("dates_oracle.txt", "w") as out:
        for d in dates:
            o = d.toordinal()
            shift = rng.choice([0, 1, -1, 365, -366, rng.randint(-200000, 200000)])
            shift = max(lo - o, min(hi - o, shift))
            e = datetime.date.fromordinal(o + shift)
            out.write(f"{d.year} {d.month} {d.day} {d.isoweekday() % 7} {o - 678576} "
                      f"{shift} {e.year} {e.month} {e.day}\n")


if __name__ == "__main__":
    main()
