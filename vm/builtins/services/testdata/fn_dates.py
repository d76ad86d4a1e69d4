# Random dates and day offsets with what Python's datetime makes of them:
# "year month day offset | year month day of the moved date | day number
# (1 Sunday) | days from the date to the moved one", one case a line.
import datetime
import random
import sys

rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 20261229)
first = datetime.date(1600, 1, 1).toordinal()
last = datetime.date(9900, 12, 31).toordinal()
for _ in range(int(sys.argv[2]) if len(sys.argv) > 2 else 10000):
    d = datetime.date.fromordinal(rng.randint(first, last))
    off = rng.randint(-32768, 32767)
    m = d + datetime.timedelta(days=off)
    number = (d.isoweekday() % 7) + 1
    print(d.year, d.month, d.day, off, m.year, m.month, m.day, number, (m - d).days)
