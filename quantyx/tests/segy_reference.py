#!/usr/bin/python3
"""segy_reference.py FILE little|big OUT: the samples of every trace as python3-segyio reads
them, float32 little-endian, trace-major; prints the trace count, the samples per trace and the
first trace header's sample interval, or the binary header's where the trace header holds 0 (both
as unsigned 16-bit fields)."""
import sys

import numpy as np
import segyio

path, endian, out = sys.argv[1:4]
with segyio.open(path, ignore_geometry=True, endian=endian) as f:
    traces = np.asarray(f.trace.raw[:], dtype=np.float32)
    traces.astype('<f4').tofile(out)
    interval = int(f.header[0][segyio.TraceField.TRACE_SAMPLE_INTERVAL]) & 0xFFFF
    if interval == 0:
        interval = int(f.bin[segyio.BinField.Interval]) & 0xFFFF
    print(f.tracecount, len(f.samples), interval)
