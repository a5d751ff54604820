#!/usr/bin/python3
"""The anchor of bench_xls: xlwt fills the same workbook (10 sheets of rows of the ten cells
bench_xls writes, see main.cpp) and saves it once. Prints "fill SECONDS save SECONDS", timed
here so that the interpreter's start is not counted."""
import sys
import time

import xlwt


def main(path, sheets, rows):
    start = time.perf_counter()
    book = xlwt.Workbook(encoding="utf-8")
    for s in range(sheets):
        sheet = book.add_sheet("Data %d" % (s + 1))
        text = "sheet %d" % s
        for r in range(rows):
            row = sheet.row(r)
            row.write(9, 1e6 + r)
            row.write(0, r)
            row.write(1, r + 0.25)
            row.write(2, "item %d" % (r % 100))
            row.write(3, "строка %d" % r)
            row.write(4, s * 1000000 + r)
            row.write(5, r * 0.01)
            row.write(6, -r)
            row.write(7, r / 3.0)
            row.write(8, text)
    filled = time.perf_counter()
    book.save(path)
    saved = time.perf_counter()
    print("fill %.3f save %.3f" % (filled - start, saved - filled))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
