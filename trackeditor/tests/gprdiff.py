#!/usr/bin/python3
"""Compares a radargram file before and after the track editor saved it.

Independent reader of the file layout: little-endian header (version at 4, flags at 20,
record count at 24, samples at 28), records from 1536 + 4 * samples, each 11 (version 2) or
9 int32 words followed by the samples. Prints OK when the only bytes that differ are the start
longitude and latitude (56..71), the start angle (408..409) and words 3, 4, 5 (X, Y, Z) of the
records, and when the two records of each position of a two-channel file carry the same X, Y, Z.
"""
import struct
import sys

before = open(sys.argv[1], 'rb').read()
after = open(sys.argv[2], 'rb').read()
problems = []
if len(before) != len(after):
    problems.append('size %d -> %d' % (len(before), len(after)))
version, = struct.unpack_from('<i', before, 4)
flags, count, samples = struct.unpack_from('<iii', before, 20)
words = 11 if version == 2 else 9
record = 4 * words + 4 * samples
start = 1536 + 4 * samples
end = start + count * record


def allowed(offset):
    if 56 <= offset < 72 or offset in (408, 409):
        return True
    if start <= offset < end:
        return 12 <= (offset - start) % record < 24
    return False


changed = [i for i in range(min(len(before), len(after))) if before[i] != after[i]]
bad = [i for i in changed if not allowed(i)]
if bad:
    problems.append('bytes outside the coordinates changed, first at %d' % bad[0])
if not any(56 <= i < 72 for i in changed):
    problems.append('start position unchanged')
if flags & 0x400:
    for k in range(count // 2):
        a = struct.unpack_from('<3i', after, start + 2 * k * record + 12)
        b = struct.unpack_from('<3i', after, start + (2 * k + 1) * record + 12)
        if a != b:
            problems.append('position %d: %s and %s' % (k, a, b))
            break
print('OK' if not problems else '; '.join(problems))
