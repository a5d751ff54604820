"""NumPy versions of the trace filters, written from their rules, for the tests.

usage: reference_tracefilters.py avg IN OUT TRACES SAMPLES WINDOW ACCURACY
       reference_tracefilters.py env IN OUT TRACES SAMPLES
       reference_tracefilters.py box IN OUT ROWS LENGTH SIZE      (in place)
IN and OUT are raw little-endian float32 arrays, trace-major.
"""
import sys
import numpy as np

f32 = np.float32


def running_average(x, window, accuracy):
    c = accuracy / 100.0
    c = 1.0 if c > 1.0 else (0.0 if not c > 0.0 else c)
    traces, samples = x.shape
    out = np.empty_like(x)
    mean = np.zeros(samples, dtype=np.float64)
    total = np.zeros(samples, dtype=np.float64)
    ring = np.zeros((min(window, traces), samples), dtype=np.float32)  # a longer window never wraps
    wf = f32(window)
    full = False
    d = 0
    for t in range(traces):
        row = x[t]
        mean = mean - (ring[d] / wf).astype(np.float64)
        mean = mean + (row / wf).astype(np.float64)
        ring[d] = row
        if full:
            res = row.astype(np.float64) - c * mean
        else:
            total = total + row.astype(np.float64)
            res = row.astype(np.float64) - c * total / (t + 1)
        out[t] = res.astype(np.float32)
        full = full or d + 1 >= window
        d = 0 if d + 1 >= window else d + 1
    return out


def envelope(x):
    out = x.copy()
    for t in range(x.shape[0]):
        a = np.abs(x[t])
        peaks = []
        rising = True
        for j in range(len(a) - 1):
            r = a[j] < a[j + 1]
            if rising and not r:
                peaks.append((a[j], j))
            rising = r
        if len(peaks) < 2:
            continue
        for k in range(len(peaks) - 1):
            (a0, j0), (a1, j1) = peaks[k], peaks[k + 1]
            slope = (float(a1) - float(a0)) / (j1 - j0)
            first = j0 if k == 0 else j0 + 1
            for j in range(first, j1 + 1):
                out[t, j] = f32(float(a0) + slope * (j - j0))
    return out


def box_in_place(buf, size):
    rows, length = buf.shape
    b, h = size, size // 2
    for d in range(0, rows - b):
        s = 0.0
        for r in range(d, d + b):
            for c in range(b):
                s += float(buf[r, c])
        buf[d + h, h] = f32(s / (b * b))
        for j in range(1, length - b):
            for r in range(d, d + b):
                s -= float(buf[r, j - 1])
                s += float(buf[r, j - 1 + b])
            buf[d + h, h + j] = f32(s / (b * b))
    return buf


def main():
    mode, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    nums = [int(v) for v in sys.argv[4:]]
    x = np.fromfile(src, dtype='<f4').reshape(nums[0], nums[1])
    if mode == 'avg':
        y = running_average(x, nums[2], nums[3])
    elif mode == 'env':
        y = envelope(x)
    elif mode == 'box':
        y = box_in_place(x.copy(), nums[2])
    else:
        raise SystemExit('unknown mode ' + mode)
    y.astype('<f4').tofile(dst)


if __name__ == '__main__':
    main()
