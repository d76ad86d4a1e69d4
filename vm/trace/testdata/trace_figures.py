#!/usr/bin/env python3
"""Reads a trace file on its own and prints every routine's figures.

One line per routine, in the order of first entry:
    GROUP CLASSWORD ROUTINE HITS SELF TOTAL MINSELF MAXSELF MINTOTAL MAXTOTAL
with the times in seconds to three decimals. Self time is an activation's
time less that of the activations inside it; a routine's total time counts
only its outermost activations, so that recursion is not counted twice.
Only routine records are read; others are stepped over.

    trace_figures.py TRACEFILE
"""
import struct
import sys

HEADER = 264
PAYLOAD = [0, 12, 4, 8, 4, 8, 8]  # bytes of kinds 0 to 6


def figures(path):
    data = open(path, 'rb').read()
    group_table, = struct.unpack_from('<I', data, 196)
    ticks, = struct.unpack_from('<Q', data, 216)
    timer_kind, = struct.unpack_from('<I', data, 232)
    at = HEADER
    stats = {}
    order = []
    open_ = []  # [key, entry timer, child total]
    depth = {}
    while at < group_table:
        kind, category = data[at], data[at + 1]
        at += 2
        timer = 0
        if timer_kind != 1:
            timer, = struct.unpack_from('<Q', data, at)
            at += 8
        if kind in (7, 8):
            n, = struct.unpack_from('<I', data, at + 4)
            at += 8 + 2 * n
            continue
        if kind == 9:
            if category == 1:
                n, = struct.unpack_from('<I', data, at)
                at += 4 + 2 * n
            continue
        if kind == 10:
            continue
        payload = data[at:at + PAYLOAD[kind]]
        at += PAYLOAD[kind]
        if kind != 1:
            continue
        w0, w1, _ = struct.unpack('<III', payload)
        key = (w0 & 0xFFFF, w0 >> 16, w1 & 0xFFFF)
        if category == 1:
            if key not in stats:
                stats[key] = [0, 0, 0, None, 0, None, 0]
                order.append(key)
            depth[key] = depth.get(key, 0) + 1
            open_.append([key, timer, 0])
            continue
        entered, start, child = open_.pop()
        if entered != key:
            raise SystemExit('unbalanced trace at byte %d' % at)
        total = max(timer - start, child)
        own = total - child
        depth[key] -= 1
        s = stats[key]
        s[0] += 1
        s[1] += own
        if depth[key] == 0:
            s[2] += total
        s[3] = own if s[3] is None else min(s[3], own)
        s[4] = max(s[4], own)
        s[5] = total if s[5] is None else min(s[5], total)
        s[6] = max(s[6], total)
        if open_:
            open_[-1][2] += total
    for key in order:
        s = stats[key]
        times = ' '.join('%.3f' % (v / ticks) for v in s[1:])
        print('%d %d %d %d %s' % (key + (s[0], times)))


if __name__ == '__main__':
    figures(sys.argv[1])
