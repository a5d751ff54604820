"""Reads a SEG-Y file the suite exported with segyio (little-endian, no geometry) and prints
what the tests check as JSON: binary header fields, the fields of every trace header, and the
bit patterns of the samples as segyio decodes them (unsigned 32-bit integers, so that the test
compares them exactly)."""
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
    data = [[int(v) for v in np.asarray(f.trace[t], dtype='<f4').view('<u4')] for t in range(count)]
print(json.dumps({'binary': binary, 'traces': traces, 'count': count, 'samples': samples, 'data': data}))
