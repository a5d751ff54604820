"""Independent reference for the DZT import tests: the samples of channel 0 of a GSSI DZT file
as float32 (16-bit samples minus 32768, 8-bit minus 128, 32-bit signed), written as int32 scans,
int32 samples, then the samples. The scans start at the header's data offset (a count of
1024-byte blocks below 1024, else bytes), never before the channel headers."""
import sys

import numpy as np

path, out = sys.argv[1], sys.argv[2]
raw = np.fromfile(path, dtype=np.uint8)
head = raw[:1024].tobytes()
field = int.from_bytes(head[2:4], 'little')
samples = int.from_bytes(head[4:6], 'little')
bits = int.from_bytes(head[6:8], 'little')
channels = int.from_bytes(head[52:54], 'little')
start = max(channels * 1024, field * 1024 if field < 1024 else field)
dtype = {8: '<u1', 16: '<u2', 32: '<i4'}[bits]
zero = {8: 128, 16: 32768, 32: 0}[bits]
data = np.frombuffer(raw[start:].tobytes(), dtype=dtype)
scans = len(data) // (samples * channels)
data = data[:scans * samples * channels].reshape(scans, channels, samples)[:, 0, :].astype(np.float64) - zero
with open(out, 'wb') as o:
    o.write(np.array([scans, samples], dtype='<i4').tobytes())
    o.write(data.astype('<f4').tobytes())
