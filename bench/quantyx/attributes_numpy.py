#!/usr/bin/python3
"""attributes_numpy.py RADARGRAM DELTAT AVWINSIZE OUT: the nine attribute sections of a one-channel
.gpr2 radargram in vectorised NumPy (sliding_window_view, numpy.fft.rfft, the Pearson
correlation of numpy.corrcoef in closed form, checked against it on the first window), written to OUT as float64 section-major; prints
the seconds the computation took (reading and writing left out)."""
import struct
import sys
import time

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view


def read(path):
    data = open(path, 'rb').read()
    version, = struct.unpack_from('<i', data, 4)
    records, samples = struct.unpack_from('<ii', data, 24)
    tall, = struct.unpack_from('<i', data, 36)
    words = 11 if version == 2 else 9
    rec = np.frombuffer(data, dtype='<f4', offset=1536 + 4 * samples,
                        count=records * (words + samples)).reshape(records, words + samples)
    return rec[:, words:].astype(np.float64), tall


def compute(x, delta_t, tall, av_win):
    count, samples = x.shape
    length = min(max(int(delta_t * (samples / tall)), 0), samples)
    n = 2
    while n < length:
        n *= 2
    dt = tall / samples
    df = 1.0 / (dt * n)
    half = length // 2
    positions = samples - length
    out = np.zeros((9, count, samples))
    if positions <= 0:
        return out
    freqs = (np.arange(n // 2) + 1) * df
    chunk = 64
    for first in range(0, count, chunk):
        block = x[first:first + chunk]
        wide = sliding_window_view(block, length + 1, axis=1)[:, :positions]
        out[0, first:first + chunk, half:half + positions] = wide.max(axis=2)
        out[2, first:first + chunk, half:half + positions] = (wide ** 2).sum(axis=2) * dt * 1e-9
        nxt = x[first + 1:first + chunk + 1]
        pairs = nxt.shape[0]
        a = wide[:pairs] - wide[:pairs].mean(axis=2, keepdims=True)
        b = sliding_window_view(nxt, length + 1, axis=1)[:, :positions]
        b = b - b.mean(axis=2, keepdims=True)
        corr = (a * b).sum(axis=2) / np.sqrt((a * a).sum(axis=2) * (b * b).sum(axis=2))
        out[1, first:first + pairs, half:half + positions] = corr
        if first == 0 and pairs > 0:
            check = np.corrcoef(x[0, :length + 1], x[1, :length + 1])[0, 1]
            assert abs(check - corr[0, 0]) < 1e-9, (check, corr[0, 0])
        narrow = sliding_window_view(block, length, axis=1)[:, :positions]
        lines = np.abs(np.fft.rfft(narrow, n, axis=2))[:, :, :n // 2]
        imax = lines.argmax(axis=2)
        smax = np.take_along_axis(lines, imax[..., None], axis=2)[..., 0]
        total = lines.sum(axis=2)
        with np.errstate(invalid='ignore', divide='ignore'):
            sn = total / smax
            fsv = (lines * freqs).sum(axis=2) / total
        tau = 0.7 * smax[..., None]
        k = np.arange(n // 2)
        low = lines <= tau
        lower = np.where(low & (k <= imax[..., None]), k, -1).max(axis=2)
        upper = np.where(low & (k >= imax[..., None]), k, n // 2).min(axis=2)
        flo = (lower + 1) * df
        fhi = (upper + 1) * df
        fmax = (imax + 1) * df
        with np.errstate(invalid='ignore', divide='ignore'):
            q = np.where(flo == fhi, 0.0, fmax / (fhi - flo))
            ratio = np.where(fsv != 0, sn / fsv, 0.0)
        sl = (slice(first, first + chunk), slice(half, half + positions))
        for index, value in zip(range(3, 9), (sn, fsv, q, smax, fmax, ratio)):
            out[(index,) + sl] = value
    if count > 0:
        # The last trace has no neighbour: only its window positions were filled above.
        out[1, count - 1, :] = 0.0
    window = min(av_win, count)
    if window >= 2:
        csum = np.concatenate([np.zeros((9, 1, samples)), np.cumsum(out, axis=1)], axis=1)
        means = (csum[:, window:count] - csum[:, 0:count - window]) / window
        out[:, window - window // 2:count - window // 2] = means
    return out


def main():
    path, delta_t, av_win, out = sys.argv[1:5]
    x, tall = read(path)
    start = time.perf_counter()
    sections = compute(x, int(delta_t), tall, int(av_win))
    elapsed = time.perf_counter() - start
    sections.astype('<f8').tofile(out)
    print(elapsed)


if __name__ == '__main__':
    main()
