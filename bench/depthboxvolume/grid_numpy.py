#!/usr/bin/python3
"""grid_numpy.py NX NY NZ: one whole-grid pass in NumPy over a voxel grid of that size: every
empty voxel (value 0) takes the colour of its neighbour in the next row and the value 1, the
others keep theirs. Prints the best of three in seconds."""
import sys
import time

import numpy as np


def main():
    nx, ny, nz = (int(a) for a in sys.argv[1:4])
    rng = np.random.default_rng(1)
    colours = rng.integers(0, 2 ** 32, size=(ny, nx, nz), dtype=np.uint32)
    values = rng.integers(0, 127, size=(ny, nx, nz), dtype=np.int8)

    def once():
        start = time.perf_counter()
        empty = values == 0
        filled = np.where(empty, np.roll(colours, -1, axis=2), colours)
        marks = np.where(empty, np.int8(1), values)
        seconds = time.perf_counter() - start
        assert filled.shape == marks.shape
        return seconds

    print(f'{min(once() for _ in range(3)):.4f}')


main()
