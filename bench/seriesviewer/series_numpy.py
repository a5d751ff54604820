#!/usr/bin/python3
"""series_numpy.py OUT FILE...: reads each two-channel .gpr2 radargram (header, the records of the
channel word 2, their maximum and minimum) and computes the grey array of that channel as the
series viewer hands it to the volume library: sample s of trace t at (samples - 1 - s) x traces
+ t, 128 / (20.8 % of the maximum) above 0, 127 / (20.8 % of the minimum) below, in float32,
truncated and clamped to 0..255. Writes the first file's array to OUT (uint32) and prints the
seconds reading and computing took."""
import struct
import sys
import time

import numpy as np

SHARE = 0.20792079207920788


def grey(path):
    data = open(path, 'rb').read()
    records, samples = struct.unpack_from('<ii', data, 24)
    words = 11
    rec = np.frombuffer(data, dtype='<i4', offset=1536 + 4 * samples,
                        count=records * (words + samples)).reshape(records, words + samples)
    channel = rec[:, 6] % 10
    slot = rec[channel == 2, words:].view('<f4')
    mx = max(float(slot.max()), 0.0)
    mn = min(float(slot.min()), 0.0)
    pos = np.float32(128.0 / (mx * SHARE)) if mx != 0 else np.float32(0)
    neg = np.float32(127.0 / (mn * SHARE)) if mn != 0 else np.float32(0)
    v = np.ascontiguousarray(slot[:, ::-1].T)
    g = np.where(v >= 0, v * pos + np.float32(127), np.float32(127) - v * neg)
    level = np.clip(g, 0, 255).astype(np.uint32)
    return np.uint32(0xFF000000) + level * np.uint32(0x10101)


def main():
    out = sys.argv[1]
    start = time.perf_counter()
    first = None
    for path in sys.argv[2:]:
        colours = grey(path)
        if first is None:
            first = colours
    seconds = time.perf_counter() - start
    first.astype('<u4').tofile(out)
    print(f'{seconds:.3f}')


main()
