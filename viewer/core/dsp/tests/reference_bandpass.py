"""Band-pass coefficients from their formula (NumPy) and filtered traces (SciPy), for the tests.

usage: reference_bandpass.py design F1 F2 TAPS OUT            OUT: float64 coefficients
       reference_bandpass.py filter IN OUT TRACES SAMPLES F1 F2 TAPS
IN and OUT of filter are raw little-endian float32 arrays, trace-major.
"""
import math
import sys
import numpy as np

f32 = np.float32
P = f32(math.pi)
Q = f32(2 * math.pi)


def design(f1, f2, taps):
    h = np.empty(taps, dtype=np.float64)
    for i in range(taps):
        k = f32(i - taps // 2)
        if k != 0:
            ideal = (math.sin(f2 * float(k) * float(Q)) - math.sin(f1 * float(k) * float(Q))) \
                * (1.0 / float(f32(k * P)))
        else:
            ideal = 2.0 * (f2 - f1)
        angle = f32(float(k) * float(Q) / taps)
        cosine = f32(math.cos(float(angle)))
        w = 25.0 / 46.0 + 21.0 / 46.0 * float(cosine)
        h[i] = w * ideal
    return h


def filter_traces(x, h):
    from scipy import signal
    taps = len(h)
    n = x.shape[1]
    out = np.empty_like(x)
    for t in range(x.shape[0]):
        padded = np.concatenate([x[t].astype(np.float64), np.zeros(taps)])
        # The coefficients meet the trace in reverse order: full[i] = sum_s h[M-1-s] x[i-s].
        full = signal.lfilter(h[::-1], [1.0], padded)
        out[t] = full[taps // 2: taps // 2 + n].astype(np.float32)
    return out


def main():
    if sys.argv[1] == 'design':
        f1, f2, taps, dst = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
        design(f1, f2, taps).astype('<f8').tofile(dst)
    else:
        src, dst = sys.argv[2], sys.argv[3]
        traces, samples = int(sys.argv[4]), int(sys.argv[5])
        f1, f2, taps = float(sys.argv[6]), float(sys.argv[7]), int(sys.argv[8])
        x = np.fromfile(src, dtype='<f4').reshape(traces, samples)
        filter_traces(x, design(f1, f2, taps)).astype('<f4').tofile(dst)


if __name__ == '__main__':
    main()
