#!/usr/bin/python3
"""Reads the benchmark workbook back with xlrd and checks every cell against the pattern that
bench_xls writes (see main.cpp). Prints a one-line result; exit code 1 on any difference."""
import sys
import time

import xlrd


def expected(s, r):
    return [float(r), r + 0.25, "item %d" % (r % 100), "строка %d" % r, float(s * 1000000 + r),
            r * 0.01, float(-r), r / 3.0, "sheet %d" % s, 1e6 + r]


def main(path, sheets, rows):
    start = time.time()
    book = xlrd.open_workbook(path)
    if book.nsheets != sheets:
        print("FAIL: %d sheets" % book.nsheets)
        return 1
    for s in range(sheets):
        sh = book.sheet_by_index(s)
        if sh.name != "Data %d" % (s + 1) or sh.nrows != rows or sh.ncols != 10:
            print("FAIL: sheet %d is %r, %d x %d" % (s, sh.name, sh.nrows, sh.ncols))
            return 1
        for r in range(rows):
            got = sh.row_values(r)
            if got != expected(s, r):
                print("FAIL: sheet %d row %d: %r" % (s, r, got))
                return 1
    print("xlrd read and checked %d cells in %.1f s" % (sheets * rows * 10, time.time() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
