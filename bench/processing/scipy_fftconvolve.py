"""Times scipy.signal.fftconvolve of every trace with the band-pass taps (the comparison figure
for the band-pass through the spectrum).

usage: scipy_fftconvolve.py CHANNEL TAPS TRACES SAMPLES OUT
CHANNEL: float32 traces; TAPS: float64 coefficients; OUT: the filtered float32 traces.
Prints the seconds of the filtering alone (all traces in one call along the trace axis).
"""
import sys
import time
import numpy as np
from scipy import signal

x = np.fromfile(sys.argv[1], dtype='<f4').reshape(int(sys.argv[3]), int(sys.argv[4]))
h = np.fromfile(sys.argv[2], dtype='<f8')
m, n = len(h), x.shape[1]
r = h[::-1].copy()
xd = x.astype(np.float64)
start = time.perf_counter()
full = signal.fftconvolve(xd, r[np.newaxis, :], axes=1)
out = full[:, m // 2: m // 2 + n].astype(np.float32)
seconds = time.perf_counter() - start
out.tofile(sys.argv[5])
print(f"{seconds:.6f}")
