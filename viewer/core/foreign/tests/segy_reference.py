"""Independent reference for the SEG-Y reader tests: trace count, samples per trace and all
samples of a SEG-Y file, written as int32 count, int32 samples, then float32 samples.

segyio gives the counts and, for formats 2, 3 and 5, the samples. Format 1 is IBM floating
point in the standard, but the suite reads (and writes) it as IEEE floats: for those files the
reference is the IEEE reading of the same bytes, taken straight from the file with numpy."""
import sys

import numpy as np
import segyio

path, endian, out = sys.argv[1], sys.argv[2], sys.argv[3]
with segyio.open(path, ignore_geometry=True, endian=endian) as f:
    traces = f.tracecount
    samples = len(f.samples)
    if int(f.bin[segyio.BinField.Format]) == 1:
        order = '>' if endian == 'big' else '<'
        raw = np.fromfile(path, dtype=np.uint8)
        stride = 240 + 4 * samples
        data = np.empty((traces, samples), dtype=np.float32)
        for t in range(traces):
            start = 3600 + t * stride + 240
            data[t] = np.frombuffer(raw[start:start + 4 * samples].tobytes(), dtype=order + 'f4')
    else:
        data = np.asarray(f.trace.raw[:], dtype=np.float32).reshape(traces, samples)
with open(out, 'wb') as o:
    o.write(np.array([traces, samples], dtype='<i4').tobytes())
    o.write(data.astype('<f4').tobytes())
