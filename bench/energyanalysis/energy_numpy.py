#!/usr/bin/python3
"""energy_numpy.py CHANNEL TRACES SAMPLES HORIZONTAL: the energy analysis's passes over a channel
(float32, trace-major) in vectorised NumPy/SciPy, with the viewer's default settings (smoothing
factor 2: 21 passes of a 5 x 5 mean): mean trace removed where that makes a sample smaller, the
envelope as straight lines between the peaks of the magnitude, the smoothing, the causal
128-tap low-pass along the traces (and across them when HORIZONTAL is 1), the depth gain, the
trace classes from the trace energies, the background of the weak traces removed and the
maximum. Prints the seconds the computation took (reading left out) and the maximum."""
import sys
import time

import numpy as np
from scipy import ndimage, signal


def low_pass_kernel(taps=128):
    k = np.arange(1, taps, dtype=np.float64)
    h = np.empty(taps, dtype=np.float32)
    h[0] = 0.4
    h[1:] = np.sin(k * 2 * np.pi * 0.2) / (k * np.pi)
    return h


def envelope(y):
    """Straight lines between the local peaks of |y| along each trace; samples before the first
    and after the last peak keep their values."""
    t_count, s_count = y.shape
    a = np.abs(y)
    peak = np.zeros_like(a, dtype=bool)
    peak[:, 1:-1] = (a[:, 1:-1] > a[:, :-2]) & (a[:, 1:-1] >= a[:, 2:])
    flat = a.ravel()
    where = np.flatnonzero(peak.ravel())
    if where.size < 2:
        return a
    out = np.interp(np.arange(flat.size), where, flat[where]).astype(np.float32).reshape(a.shape)
    # Outside each trace's first and last peak the input stays.
    s = np.arange(s_count)
    has = peak.any(axis=1)
    first = np.where(has, peak.argmax(axis=1), s_count)
    last = np.where(has, s_count - 1 - peak[:, ::-1].argmax(axis=1), -1)
    keep = (s[None, :] < first[:, None]) | (s[None, :] > last[:, None])
    out[keep] = a[keep]
    return out


def analyse(x, horizontal):
    t_count, s_count = x.shape
    mean = x.sum(axis=0, dtype=np.float64) / t_count
    d = (x - mean).astype(np.float32)
    y = np.where(np.abs(d) <= np.abs(x), d, x)
    field = envelope(y)
    for _ in range(21):
        field = ndimage.uniform_filter(field, size=5, mode='constant')
    h = low_pass_kernel()
    field = signal.lfilter(h, [1.0], field, axis=1).astype(np.float32)
    if horizontal:
        field = signal.lfilter(h, [1.0], field, axis=0).astype(np.float32)
    k = np.floor(np.nanmax(np.abs(field)))
    gain = ((1.0 - np.exp(-0.002 * np.arange(s_count))) * k + 1.0).astype(np.float32)
    field *= gain
    energy = field.sum(axis=1, dtype=np.float64)
    mean_energy = energy.mean()
    classes = np.zeros(t_count, dtype=np.uint8)
    classes[energy > 1.3 * mean_energy] = 1
    classes[energy > 1.6 * mean_energy] = 2
    classes[energy > 2 * mean_energy] = 3
    weak = energy <= 1.4 * mean_energy
    if weak.any():
        field -= (field[weak].sum(axis=0, dtype=np.float64) / weak.sum()).astype(np.float32)
    maximum = int(np.floor(np.nanmax(np.abs(field))))
    for _ in range(2):
        c = classes.astype(np.int32)
        smoothed = classes.copy()
        smoothed[2:-2] = (c[:-4] + c[1:-3] + c[2:-2] + c[3:-1] + c[4:]) // 5
        classes = smoothed
    return maximum


def main():
    path, traces, samples, horizontal = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'
    x = np.fromfile(path, dtype=np.float32).reshape(traces, samples)
    best = None
    for _ in range(int(sys.argv[5]) if len(sys.argv) > 5 else 1):
        start = time.perf_counter()
        maximum = analyse(x, horizontal)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    print(best, maximum)


if __name__ == '__main__':
    main()
