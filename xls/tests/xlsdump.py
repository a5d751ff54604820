#!/usr/bin/python3
"""Dumps an .xls file as two independent readers see it, as JSON on stdout.

olefile (strict about compound-document defects) gives the streams with their sizes and MD5
sums and the storages; with --ole that is all. Otherwise xlrd gives
every sheet's name, size and non-empty cells [row, col, ctype, value]; anything xlrd logs
(inconsistencies it tolerates) goes to "warnings".
"""
import hashlib
import io
import json
import sys

import olefile
import xlrd


def main(path, ole_only):
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    streams = {}
    for parts in ole.listdir(streams=True, storages=False):
        name = "/".join(parts)
        data = ole.openstream(name).read()
        streams[name] = {"size": ole.get_size(name), "read": len(data),
                         "md5": hashlib.md5(data).hexdigest()}
    storages = ["/".join(p) for p in ole.listdir(streams=False, storages=True)]
    ole.close()
    if ole_only:
        json.dump({"streams": streams, "storages": storages}, sys.stdout)
        return

    log = io.StringIO()
    book = xlrd.open_workbook(path, logfile=log)
    sheets = []
    for sh in book.sheets():
        cells = []
        for r in range(sh.nrows):
            for c, cell in enumerate(sh.row(r)):
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                cells.append([r, c, cell.ctype, cell.value])
        sheets.append({"name": sh.name, "nrows": sh.nrows, "ncols": sh.ncols, "cells": cells})
    json.dump({"streams": streams, "storages": storages, "sheets": sheets,
               "warnings": log.getvalue()}, sys.stdout)


if __name__ == "__main__":
    args = sys.argv[1:]
    main(args[-1], "--ole" in args)
