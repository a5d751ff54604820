"""A NumPy model of the aperture-synthesis sums, for the tests: every sum reads the samples as
they were before the call.

usage: reference_focusgram.py DATA_IN HEADER_IN DATA_OUT HEADER_OUT
DATA files are raw little-endian float32 (trace-major); HEADER files the 416-byte header.
Every single-precision step of the routine is done on numpy.float32 values.
"""
import math
import struct
import sys
import numpy as np

f32 = np.float32
MASK = 0xFFFFFFFF


def u32(b, o):
    return struct.unpack_from('<I', b, o)[0]


def i32(b, o):
    return struct.unpack_from('<i', b, o)[0]


def fl(b, o):
    return f32(struct.unpack_from('<f', b, o)[0])


def last_sample_depth(h):
    flags, S, tall = u32(h, 20), i32(h, 28), u32(h, 36)
    eps, base, o, z = fl(h, 40), u32(h, 96), i32(h, 100), i32(h, 104)
    N = max(S, 256)
    if not (f32(1) <= eps <= f32(100)):
        eps = f32(1)
    f = f32(f32((tall * 150) & MASK) / f32(N))
    e = f32(((base * base) & MASK) // 400)
    if flags & 0x204 == 0:
        t = f32(f32(f32(S - 1) * f) / np.sqrt(f32(f32(100) * eps)))
        t2 = f32(t * t)
        d = np.sqrt(f32(t2 - e)) if t2 >= e else f32(-np.sqrt(f32(e - t2)))
    else:
        g = f32(f / np.sqrt(eps))
        m2 = z - math.trunc(float(f32(f32(base) * f32(0.5)) / g))
        if (S - 1) + o <= m2:
            d = f32(0)
        else:
            t = f32(f32(f32((S - 1) + o - m2) * g) / f32(10))
            t2 = f32(t * t)
            d = np.sqrt(f32(t2 - e)) if t2 >= e else f32(0)
    return f32(f32(10) * d)


def focus(data, h):
    T, S, tall = i32(h, 24), i32(h, 28), u32(h, 36)
    eps, step, base, z = fl(h, 40), i32(h, 44), u32(h, 96), i32(h, 104)
    if tall == 0 or S == 0:
        return
    N = max(S, 256)
    dt = f32(f32(tall) / f32(N))
    dz = f32(last_sample_depth(h) / f32(S))
    B = f32(f32(base) * f32(0.5))
    v = f32(f32(f32(300) / np.sqrt(eps)) * dt)
    bn = f32((base * N) & MASK)
    m = z - math.trunc(float(f32(f32(f32(bn * np.sqrt(eps)) / f32(300)) / f32(tall)))) + 1
    R = S - max(m, 0)
    # The unprocessed samples, one row per sample index (traces along the row).
    original = np.ascontiguousarray(data.T)
    for i in range(R):
        w = f32(f32(i + 1) * dz)
        A = f32(w * w)
        W = [0] * T
        I = [0] * T
        W[0] = 100
        K = 0
        for j in range(T):
            x = f32(j * step)
            r1 = np.sqrt(f32(f32(f32(x - B) * f32(x - B)) + A))
            r2 = np.sqrt(f32(f32(f32(x + B) * f32(x + B)) + A))
            idx = math.trunc(float(f32(f32(r1 + r2) / v))) + m
            if idx < S - 1:
                I[j] = idx
                W[j] = math.trunc(float(f32(f32(f32(100) * w) / r1)))
                K += 1
            if W[j] < 30:
                break
        # Output p adds the traces q = p - K .. p + K that exist, in ascending q: with k = q - p,
        # the sums of all outputs advance together, one offset k at a time.
        total = np.zeros(T)
        for k in range(-K, K + 1):
            d = abs(k)
            if d > T - 1 or not 0 <= I[d] < S:
                continue
            p_lo, p_hi = max(0, -k), min(T, T - k)
            products = f32(W[d]) * original[I[d], p_lo + k:p_hi + k]
            part = total[p_lo:p_hi]
            np.add(part, products, out=part)
        data[:, i] = (total / 1000.0).astype(np.float32)
    data[:, max(R - 1, 0):] = 0
    struct.pack_into('<I', h, 96, 0)
    start = ((z & 0xFFFF) - (m & 0xFFFF)) & 0xFFFF
    if start >= 0x8000:
        start -= 0x10000
    struct.pack_into('<i', h, 104, max(0, start))


def main():
    h = bytearray(open(sys.argv[2], 'rb').read())
    T, S = i32(h, 24), i32(h, 28)
    data = np.fromfile(sys.argv[1], dtype='<f4').reshape(T, S).copy()
    focus(data, h)
    data.astype('<f4').tofile(sys.argv[3])
    open(sys.argv[4], 'wb').write(bytes(h))


if __name__ == '__main__':
    main()
