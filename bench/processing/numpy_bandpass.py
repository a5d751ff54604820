"""Times NumPy's convolution of every trace with the band-pass taps (the comparison figure).

usage: numpy_bandpass.py CHANNEL TAPS TRACES SAMPLES OUT
CHANNEL: float32 traces; TAPS: float64 coefficients; OUT: the filtered float32 traces.
Prints the seconds of the filtering loop alone.
"""
import sys
import time
import numpy as np

x = np.fromfile(sys.argv[1], dtype='<f4').reshape(int(sys.argv[3]), int(sys.argv[4]))
h = np.fromfile(sys.argv[2], dtype='<f8')
m, n = len(h), x.shape[1]
r = h[::-1].copy()   # the coefficients meet the trace in reverse order
out = np.empty_like(x)
start = time.perf_counter()
for t in range(x.shape[0]):
    out[t] = np.convolve(x[t].astype(np.float64), r)[m // 2: m // 2 + n]
seconds = time.perf_counter() - start
out.tofile(sys.argv[5])
print(f"{seconds:.6f}")
