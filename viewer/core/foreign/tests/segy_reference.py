"""Independent reference for the SEG-Y reader tests: trace count, samples per trace and all
samples of a SEG-Y file, written as int32 count, int32 samples, then float32 samples.

segyio gives the counts and the samples: IBM floats for format 1 in a big-endian file, as the
standard has it. A little-endian file with format 1 is the suite's own older export, which holds
IEEE floats under that code: for those the reference is the IEEE reading of the same bytes, taken
straight from the file with numpy."""
import sys

import numpy as np
import segyio

path, endian, out = sys.argv[1], sys.argv[2], sys.argv[3]
with segyio.open(path, ignore_geometry=True, endian=endian) as f:
    traces = f.tracecount
    samples = len(f.samples)
    if int(f.bin[segyio.BinField.Format]) == 1 and endian == 'little':
        first = 3600 + 3200 * max(0, int(f.ext_headers))
        raw = np.fromfile(path, dtype=np.uint8)
        stride = 240 + 4 * samples
        data = np.empty((traces, samples), dtype=np.float32)
        for t in range(traces):
            start = first + t * stride + 240
            data[t] = np.frombuffer(raw[start:start + 4 * samples].tobytes(), dtype='<f4')
    else:
        data = np.asarray(f.trace.raw[:], dtype=np.float32).reshape(traces, samples)
with open(out, 'wb') as o:
    o.write(np.array([traces, samples], dtype='<i4').tobytes())
    o.write(data.astype('<f4').tobytes())
