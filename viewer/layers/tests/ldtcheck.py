#!/usr/bin/python3
"""Independent reader of a layer file (.ldt): parses it from the layout alone, checks the values
derived from every boundary, and prints the layers it finds as JSON.

usage: ldtcheck.py FILE SAMPLES SHIFT RADARGRAM_EPSILON
"""
import json
import math
import struct
import sys


def main():
    path, samples, shift, eps0 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    data = open(path, 'rb').read()
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from('<' + fmt, data, pos)
        pos += struct.calcsize('<' + fmt)
        return values

    traces, last, lines, tall = take('iiii')
    (name_len,) = take('b')
    name = data[pos:pos + name_len].decode('cp1251')
    pos += name_len
    assert lines == last + 1, (lines, last)
    problems = []
    points = {}
    for t in range(traces):
        (m,) = take('i')
        block = [take('iiiiddii') for _ in range(m)]
        samples_in_block = [r[1] for r in block[:-1]]
        if samples_in_block != sorted(samples_in_block):
            problems.append('trace %d: records not in sample order' % t)
        for j, (depth, sample, colour, number, eps, vel, thick, reserved) in enumerate(block):
            if reserved != 0 or colour >> 24:
                problems.append('trace %d record %d: reserved bits set' % (t, j))
            if vel != 15.0 / math.sqrt(eps):
                problems.append('trace %d record %d: velocity %r for permittivity %r' % (t, j, vel, eps))
            if j == m - 1:
                if (number, sample, depth, thick) != (1, samples - 1, math.trunc(15.0 / math.sqrt(eps0) * tall * 10), 0):
                    problems.append('trace %d: bad bottom record' % t)
                continue
            deeper = [s for s in samples_in_block if s > sample]
            nxt = min(deeper) if deeper else samples - 1
            want = 0
            want2 = 0
            if sample > 0 and nxt > 0:
                want = math.trunc((sample - shift) / samples * tall * vel * 10)
                want2 = math.trunc((nxt - shift) / samples * tall * vel * 10)
            if (depth, thick) != (want, want2 - want):
                problems.append('trace %d record %d: depth %d thickness %d, expected %d %d'
                                % (t, j, depth, thick, want, want2 - want))
            if number >= 2:
                points.setdefault(number - 2, {})[t] = sample
    (pairs,) = take('i')
    pos += 8 * pairs
    names = []
    for _ in range(last + 1):
        tag, length = take('iB')
        if tag != 1:
            problems.append('name entry tag %d' % tag)
        names.append(data[pos:pos + length].decode('cp1251'))
        pos += length
    if pos != len(data):
        problems.append('%d bytes after the names' % (len(data) - pos))
    print(json.dumps({'traces': traces, 'tall': tall, 'name': name, 'names': names,
                      'points': {str(k): {str(t): s for t, s in v.items()} for k, v in points.items()},
                      'problems': problems}, ensure_ascii=False))


main()
