#!/usr/bin/python3
"""Compares a painted picture with its golden: exit 0 when at most `allowed`
pixels differ in some channel by more than `tolerance`."""
import sys

from PIL import Image, ImageChops


def main(argv):
    if len(argv) != 5:
        print("usage: golden_diff.py picture golden tolerance allowed")
        return 2
    picture = Image.open(argv[1]).convert("RGB")
    golden = Image.open(argv[2]).convert("RGB")
    tolerance, allowed = int(argv[3]), int(argv[4])
    if picture.size != golden.size:
        print("sizes differ: %s against %s" % (picture.size, golden.size))
        return 1
    diff = ImageChops.difference(picture, golden)
    differing = sum(1 for p in diff.getdata() if max(p) > tolerance)
    if differing > allowed:
        print("%d pixels differ by more than %d" % (differing, tolerance))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
