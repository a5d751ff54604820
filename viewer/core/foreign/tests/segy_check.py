"""Reads a SEG-Y file the suite exported with segyio (little-endian, no geometry) and prints
what the tests check as JSON: binary header fields, the fields of every trace header, and the
samples taken from the raw bytes as little-endian IEEE floats (format 1 in these files holds
IEEE floats, not IBM ones)."""
import json
import sys

import numpy as np
import segyio

path = sys.argv[1]
B = segyio.BinField
T = segyio.TraceField
with segyio.open(path, ignore_geometry=True, endian='little') as f:
    binary = {name: int(f.bin[getattr(B, name)]) for name in (
        'JobID', 'LineNumber', 'ReelNumber', 'Traces', 'AuxTraces', 'Interval', 'IntervalOriginal',
        'Samples', 'SamplesOriginal', 'Format', 'EnsembleFold', 'SortingCode')}
    traces = []
    for h in f.header:
        traces.append({name: int(h[getattr(T, name)]) for name in (
            'TRACE_SEQUENCE_LINE', 'TRACE_SEQUENCE_FILE', 'FieldRecord', 'TraceNumber', 'TraceIdentificationCode',
            'offset', 'SourceX', 'SourceY', 'GroupX', 'GroupY', 'ElevationScalar', 'SourceGroupScalar',
            'TRACE_SAMPLE_COUNT', 'TRACE_SAMPLE_INTERVAL')})
    count, samples = f.tracecount, len(f.samples)
raw = np.fromfile(path, dtype=np.uint8)
data = []
for t in range(count):
    start = 3600 + t * (240 + 4 * samples) + 240
    data.append([float(v) for v in np.frombuffer(raw[start:start + 4 * samples].tobytes(), dtype='<f4')])
print(json.dumps({'binary': binary, 'traces': traces, 'count': count, 'samples': samples, 'data': data}))
