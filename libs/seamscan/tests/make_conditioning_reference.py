#!/usr/bin/python3
"""Numeric reference for the trace conditioning of the layer tracker.

Written from the rules, independently of the C++ code, with NumPy in float32/float64 as the
rules state. Run with Debian's /usr/bin/python3 (python3-numpy):

    /usr/bin/python3 make_conditioning_reference.py > reference/conditioning.txt

Output: blocks "case <name> <params...>" followed by lines "<key> <count> <values...>".
"""
import sys

import numpy as np

I16_MIN, I16_MAX = -32767, 32766


def gain(trace):
    i = np.arange(trace.size, dtype=np.float64)
    k = np.float64(np.float32(1.2e-5))
    g = ((((i / 10.0) * i) * (i / 11.0)) * k).astype(np.float32)
    v = (g + np.float32(1.0)) * trace.astype(np.float32)
    return np.clip(np.trunc(v), I16_MIN, I16_MAX).astype(np.int16)


def tdiv(s, c):
    """Integer division truncated toward zero."""
    q = abs(s) // c
    return -q if s < 0 else q


def blur(history, n):
    stack = np.array(history, dtype=np.int64)
    col = stack.sum(axis=0)
    out = np.zeros(n, dtype=np.int16)
    for i in range(n):
        a = max(0, i - 3)
        b = min(i + 3, n - 1)
        count = (b - a) * len(history)
        out[i] = tdiv(int(col[a:b].sum()), count) if count > 0 else 0
    return out


def votes(w, trace):
    n = trace.size
    vmax = np.zeros(n, dtype=np.int64)
    vmin = np.zeros(n, dtype=np.int64)
    t = trace.astype(np.int64)
    for s in range(-w, n):
        lo, hi = max(s, 0), min(s + w - 1, n - 1)
        if lo > hi:
            continue
        win = t[lo:hi + 1]
        j = int(np.argmax(win))  # first of equal values
        if win[j] > -32766 and lo + j != 0:
            vmax[lo + j] += 1
        j = int(np.argmin(win))
        if win[j] < 32766 and lo + j != 0:
            vmin[lo + j] += 1
    out = np.zeros(n, dtype=np.int8)
    half = w // 2
    out[vmin > half] = -1
    out[vmax > half] = 1
    return out


def spacing(m):
    n = m.size
    sp = np.zeros(n, dtype=np.int16)
    last, total, count = 0, 0, 0
    for i in range(n):
        if m[i] == 1:
            if last > 0:
                sp[i] = i - last
                total += i - last
                count += 1
            last = i
    return sp, (total // count if count > 0 and n >= 1 else 15)


def main_extrema(trace, m):
    n = trace.size
    i = np.arange(n)
    score = (np.float32(1.0) * (i // 8).astype(np.float32)
             + (np.float32(25000.0) / (np.abs(trace.astype(np.int64)) + 100).astype(np.float32))
             * np.float32(2.0))
    score = np.trunc(score).astype(np.int64)
    layer = np.zeros(n, dtype=np.int32)
    kind = np.zeros(n, dtype=np.int32)
    for k in (1, -1):
        s = np.where(m == k, score, 1000000)
        at = np.where(m == k, i, n)
        order = np.argsort(s, kind='stable')
        if n < 1:
            continue
        f = order[0]
        if s[f] != 1000000:
            sec_at = at[order[1]] if n > 1 else n
            layer[at[f]] = 1 if at[f] >= sec_at else 0
            kind[at[f]] = k
        if n > 1:
            sc = order[1]
            if s[sc] != 1000000:
                layer[at[sc]] = 0 if at[f] >= at[sc] else 1
                kind[at[sc]] = k
    return layer, kind


def band_mask(trace, start, end):
    n = trace.size
    t = trace.copy()
    if 0 < start < n:
        t[:start] = 0
    if 0 < end < n:
        t[end + 1:] = 0
    return t


def band_mask_map(m, start, end):
    n = m.size
    out = m.copy()
    if 0 < start + 1 < n:
        out[:start + 1] = 0
    if 0 < end - 1 < n:
        out[end:] = 0
    return out


def emit(key, values):
    values = np.asarray(values).astype(np.int64).ravel()
    print(key, values.size, ' '.join(str(int(v)) for v in values))


def synthetic_trace(rng, n, x):
    """A smooth radargram-like trace: a few wavelets on noise, drifting with x."""
    s = np.arange(n, dtype=np.float64)
    t = rng.normal(0.0, 40.0, n)
    for depth, amp in ((40 + 0.05 * x, 2500.0), (120 + 3 * np.sin(x / 7.0), -1800.0), (300, 900.0)):
        d = (s - depth) / 5.0
        t += amp * (1 - 2 * d * d) * np.exp(-d * d)
    return np.clip(np.round(t), -32767, 32767).astype(np.int16)


def main():
    rng = np.random.default_rng(20261212)
    out = sys.stdout

    # Depth gain, including saturation deep in the trace and the sign of truncation.
    for name, trace in (
        ('random', rng.integers(-3000, 3001, 1200).astype(np.int16)),
        ('extremes', np.tile(np.array([32767, -32768, 1, -1, 0, 1000, -1000], dtype=np.int16), 160)),
    ):
        print('case gain', name)
        emit('in', trace)
        emit('out', gain(trace))

    # Smoothing over a history that fills and then rolls.
    for n in (64, 3, 2):
        print('case blur', n)
        history = []
        for step in range(7):
            trace = rng.integers(-32767, 32767, n).astype(np.int16)
            history.append(trace)
            history = history[-5:]
            emit('in', trace)
            emit('out', blur(history, n))

    # Votes with several window widths on noise, plateaus, a spike and extreme values.
    plateau = np.repeat(rng.integers(-50, 50, 20), 7).astype(np.int16)
    spike = np.zeros(120, dtype=np.int16)
    spike[60] = 500
    extreme = rng.choice(np.array([-32768, -32767, -32766, -32765, 0, 32765, 32766, 32767]), 150).astype(np.int16)
    smooth = synthetic_trace(rng, 512, 0)
    noise = rng.integers(-32768, 32767, 300).astype(np.int16)
    for name, trace in (('plateau', plateau), ('spike', spike), ('extreme', extreme), ('smooth', smooth),
                        ('noise', noise)):
        for w in (0, 1, 2, 3, 5, 8, 13, 34, 64):
            m = votes(w, trace)
            sp, d = spacing(m)
            layer, kind = main_extrema(trace, m)
            print('case votes', name, w)
            emit('in', trace)
            emit('map', m)
            emit('spacing', sp)
            emit('distance', [d])
            emit('layer', layer)
            emit('kind', kind)

    # Equal scores: quantised amplitudes so that several extrema score the same.
    tied = np.zeros(200, dtype=np.int16)
    tied[[20, 28, 44, 90, 130, 150]] = [1000, 1000, 1000, 1000, 1000, 1000]
    tied[[24, 36, 60, 100]] = [-1000, -1000, -1000, -1000]
    m = votes(8, tied)
    layer, kind = main_extrema(tied, m)
    print('case main tied')
    emit('in', tied)
    emit('map', m)
    emit('layer', layer)
    emit('kind', kind)

    # The whole conditioning chain of a working area over a run of traces, with a band.
    for start, end in ((-1, -1), (100, 300)):
        n = 512
        print('case chain', n, start, end)
        history = []
        mean = np.float32(-1.0)
        for t in range(12):
            raw = synthetic_trace(rng, n, t)
            g = gain(raw)
            history.append(g)
            history = history[-5:]
            work = band_mask(blur(history, n), start, end)
            fine = band_mask_map(votes(8, work), start, end)
            sp, d = spacing(fine)
            if mean == np.float32(-1.0):
                mean = np.float32(d)
            else:
                mean = (np.float32(t) * mean + np.float32(d)) / np.float32(t + 1)
            w = int(np.float64(mean) * 2.3)
            coarse = votes(w, work)
            layer, kind = main_extrema(work, coarse)
            emit('in', raw)
            emit('work', work)
            emit('fine', fine)
            emit('meanbits', [int(np.array([mean], dtype=np.float32).view(np.int32)[0])])
            emit('coarse', coarse)
            emit('layer', layer)
            emit('kind', kind)


if __name__ == '__main__':
    main()
