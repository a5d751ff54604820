#!/usr/bin/python3
"""Reference for the layers report: recomputes every row from a description of the radargram
and its layers with NumPy and compares it with the workbook as xlrd reads it.

  layerscheck.py BOOK.xls SPEC.json

SPEC: {"S": samples, "T": time range ns, "h": shift, "eps": radargram permittivity,
       "step": row step in mm (0: every trace), "distances": [mm per trace],
       "layers": [{"eps": e, "points": [sample per trace]}]}
Prints the sheet names and data-row counts as JSON; exits 1 with the first differences.
"""
import json
import sys

import numpy as np
import xlrd


def expected_rows(spec):
    S, T, h = spec["S"], spec["T"], spec["h"]
    layers = spec["layers"]
    pts = np.array([l["points"] for l in layers], dtype=np.int64).reshape(len(layers), -1)
    eps = np.array([l["eps"] for l in layers], dtype=np.float64)
    dist = np.array(spec["distances"], dtype=np.int64)
    rows = []
    last = dist[0] if len(dist) else 0
    for t in range(len(dist)):
        if dist[t] - last < spec["step"]:
            continue
        last = dist[t]
        col = pts[:, t]
        # by sample; the higher index wins a shared sample
        owner = {}
        for i in range(len(layers)):
            if col[i] > 0:
                owner[int(col[i])] = i
        depth = {}
        thick = {}
        above_eps = float(np.float32(spec["eps"]))
        total = 0
        o_prev = 0
        prev = None
        for s in sorted(owner):
            i = owner[s]
            e = above_eps if prev is None else eps[prev]
            o = s - h
            seg = int(np.trunc(15.0 / np.sqrt(e) * (o - o_prev) * T / S * 10.0))
            total += seg
            depth[i] = int(np.fix(total / 10))
            if prev is not None:
                thick[prev] = int(np.fix(seg / 10))
            o_prev, prev = o, i
        if prev is not None:
            thick[prev] = int(np.fix(int(np.trunc(15.0 / np.sqrt(eps[prev]) * (S - col[prev]) * T / S * 10.0)) / 10))
        row = ["%.2f" % (dist[t] / 1000.0)]
        for i in range(len(layers)):
            if i in depth and depth[i] >= 0:
                row += ["%.1f" % depth[i], "%.1f" % thick.get(i, 0)]
            else:
                row += ["", ""]
        rows.append(row)
    return rows


def main():
    book = xlrd.open_workbook(sys.argv[1])
    with open(sys.argv[2]) as f:
        spec = json.load(f)
    n = len(spec["layers"])
    header = ["Distance, m"]
    for k in range(1, n + 1):
        header += ["Layer %d depth, sm" % k, "Layer %d thickness, sm" % k]
    want = expected_rows(spec)
    got = []
    pages = []
    for sheet in book.sheets():
        if not sheet.name.startswith("Page "):
            if sheet.nrows:
                print("sheet %s is not empty" % sheet.name)
                sys.exit(1)
            continue
        cells = [[sheet.cell_value(r, c) for c in range(sheet.ncols)] for r in range(sheet.nrows)]
        if cells[0] != header:
            print("header of %s: %s" % (sheet.name, cells[0]))
            sys.exit(1)
        body = [(r + [""] * (1 + 2 * n - len(r))) for r in cells[1:]]
        pages.append([sheet.name, len(body)])
        got += body
    bad = [(i, w, g) for i, (w, g) in enumerate(zip(want, got)) if w != g]
    if len(want) != len(got) or bad:
        print("rows: want %d got %d; first differences: %s" % (len(want), len(got), bad[:3]))
        sys.exit(1)
    print(json.dumps({"sheets": [s.name for s in book.sheets()], "pages": pages}))


if __name__ == "__main__":
    main()
