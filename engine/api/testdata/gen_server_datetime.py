#!/usr/bin/env python3
"""Writes server_datetime.txt: the application server's date-time words, from Python's datetime.

Each line: year month day hour minute second microsecond days ticks
  days   whole days from 1900-01-01 (negative before it)
  ticks  the time of day in 1/300 seconds: (milliseconds * 3 + 5) // 10
"""
import datetime
import os

CASES = [
    (1900, 1, 1, 0, 0, 0, 0),
    (1900, 1, 2, 12, 0, 0, 0),
    (1899, 12, 31, 0, 0, 1, 0),
    (1900, 3, 1, 6, 30, 15, 250000),
    (1904, 2, 29, 23, 59, 59, 999999),
    (2000, 3, 1, 23, 59, 59, 0),
    (2100, 3, 1, 0, 0, 0, 1500),
    (1600, 2, 29, 1, 2, 3, 4000),
]

EPOCH = datetime.datetime(1900, 1, 1)


def main():
    lines = []
    for case in CASES:
        moment = datetime.datetime(*case)
        days = (moment.date() - EPOCH.date()).days
        midnight = datetime.datetime(moment.year, moment.month, moment.day)
        elapsed = moment - midnight
        milliseconds = elapsed.seconds * 1000 + elapsed.microseconds // 1000
        ticks = (milliseconds * 3 + 5) // 10
        lines.append(" ".join(str(v) for v in case + (days, ticks)))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "server_datetime.txt")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
