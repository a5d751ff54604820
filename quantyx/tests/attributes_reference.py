#!/usr/bin/python3
"""Reference attributes of a one-channel .gpr2 radargram, computed with NumPy alone.

attributes_reference.py RADARGRAM DELTAT INTMODE AVWINSIZE PICKS OUTDIR

PICKS is "trace:sample,trace:sample,...". Writes OUTDIR/lines.txt (the line analysis, every
number at full precision, same columns as the program's result file) and OUTDIR/sections.f8
(the nine sections of the 2D run after the running mean, float64 little-endian, section-major,
each trace-major).
"""
import struct
import sys
import warnings

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view


def read_gpr2(path):
    data = open(path, 'rb').read()
    magic, version = struct.unpack_from('<Ii', data, 0)
    assert magic == 0xFEDCBA98
    records, samples = struct.unpack_from('<ii', data, 24)
    tall, = struct.unpack_from('<i', data, 36)
    step, = struct.unpack_from('<i', data, 44)
    words = 11 if version == 2 else 9
    offset = 1536 + 4 * samples
    size = 4 * words + 4 * samples
    traces = np.empty((records, samples), dtype=np.float32)
    for k in range(records):
        start = offset + k * size + 4 * words
        traces[k] = np.frombuffer(data, dtype='<f4', count=samples, offset=start)
    return traces, tall, step


def geometry(delta_t, samples, tall):
    length = int(delta_t * (samples / tall))
    length = min(max(length, 0), samples)
    n = 2
    while n < length:
        n *= 2
    dt = tall / samples
    return length, n, dt, 1.0 / (dt * n)


def spectral(lines, df):
    """Sn, Fsv, Q factor, Smax, fmax, Sn/Fsv of the lines; line k is the frequency (k + 1) df.
    Lines without energy divide 0 by 0: Sn, Fsv and Sn/Fsv are then not a number."""
    count = len(lines)
    imax = int(np.argmax(lines))
    smax = np.float64(lines[imax])
    total = np.float64(np.sum(lines))
    freqs = (np.arange(count) + 1) * df
    with np.errstate(invalid='ignore', divide='ignore'):
        sn = float(total / smax)
        fsv = float(np.float64(np.sum(freqs * lines)) / total)
    smax = float(smax)
    fmax = (imax + 1) * df
    tau = 0.7 * smax
    below = np.nonzero(lines[:imax + 1] <= tau)[0]
    lower = int(below[-1]) if below.size else -1
    above = np.nonzero(lines[imax:] <= tau)[0]
    upper = imax + int(above[0]) if above.size else count
    flo = (lower + 1) * df
    fhi = (upper + 1) * df
    q = 0.0 if flo == fhi else fmax / (fhi - flo)
    ratio = 0.0 if fsv == 0 else float(np.float64(sn) / np.float64(fsv))
    return sn, fsv, q, smax, fmax, ratio


def sections(traces, delta_t, tall, window):
    count, samples = traces.shape
    length, n, dt, df = geometry(delta_t, samples, tall)
    half = length // 2
    out = np.zeros((9, count, samples))
    positions = samples - length
    if positions > 0:
        for i in range(count):
            x = traces[i].astype(np.float64)
            wide = sliding_window_view(x, length + 1)[:positions]
            narrow = sliding_window_view(x, length)[:positions]
            spectra = np.abs(np.fft.rfft(narrow, n, axis=1))[:, :n // 2]
            for p in range(positions):
                q = p + half
                out[0, i, q] = np.max(wide[p])
                out[2, i, q] = np.sum(wide[p] ** 2) * dt * 1e-9
                if i < count - 1:
                    y = traces[i + 1].astype(np.float64)[p:p + length + 1]
                    out[1, i, q] = np.corrcoef(wide[p], y)[0, 1]
                sn, fsv, qf, smax, fmax, ratio = spectral(spectra[p], df)
                out[3:9, i, q] = (sn, fsv, qf, smax, fmax, ratio if fsv != 0 else 0.0)
    window = min(window, count)
    if window >= 2:
        plain = out.copy()
        for l in range(window, count):
            out[:, l - window // 2, :] = plain[:, l - window:l, :].mean(axis=1)
    return out


def line_analysis(traces, delta_t, tall, step, int_mode, picks):
    count, samples = traces.shape
    length, n, dt, df = geometry(delta_t, samples, tall)
    keys = sorted(picks)
    line = []
    for c in range(count):
        if c <= keys[0]:
            line.append(picks[keys[0]])
        elif c > keys[-1]:
            line.append(picks[keys[-1]])
        else:
            tb = next(k for k in keys if k >= c)
            ta = keys[keys.index(tb) - 1]
            ya, yb = float(picks[ta]), float(picks[tb])
            line.append(int(ya + (yb - ya) / (tb - ta) * (c - ta)))
    if int_mode == 0:
        before, after = -length, 0
    elif int_mode == 2:
        before, after = -(length // 2), length // 2
    else:
        before, after = 0, length
    header = ['Dist', 'Amax', 'Tmax', 'Energy'] + ['f%d' % k for k in range(n // 2)]
    header += ['Sn', 'Fsv', 'Qfactor', 'Amax(Sp)', 'fmax', 'Sn/Fsv']
    rows = ['\t'.join(header)]
    for a in range(keys[0], keys[-1] + 1):
        start = max(line[a] + before, 0)
        end = min(line[a] + after, samples - 1)
        x = traces[a]
        window = x[start:end + 1]
        imax = int(np.argmax(window))
        amax = float(window[imax])
        tmax = dt * (start + imax)
        energy = float(np.sum(window.astype(np.float64) ** 2)) * dt * 1e-9
        lines = np.abs(np.fft.rfft(x[start:end].astype(np.float64), n))[:n // 2]
        values = [step * a, amax, tmax, energy] + list(lines) + list(spectral(lines, df))
        rows.append('\t'.join(repr(float(v)) for v in values))
    return rows


def main():
    # Dead and one-sample windows divide 0 by 0 on purpose.
    np.seterr(invalid='ignore', divide='ignore')
    warnings.simplefilter('ignore', RuntimeWarning)
    path, delta_t, int_mode, av_win, picks_text, out_dir = sys.argv[1:7]
    traces, tall, step = read_gpr2(path)
    picks = {}
    for item in picks_text.split(','):
        t, s = item.split(':')
        picks[int(t)] = int(s)
    rows = line_analysis(traces, int(delta_t), tall, step, int(int_mode), picks)
    with open(out_dir + '/lines.txt', 'w') as f:
        f.write('\n'.join(rows) + '\n')
    sections(traces, int(delta_t), tall, int(av_win)).astype('<f8').tofile(out_dir + '/sections.f8')


if __name__ == '__main__':
    main()
