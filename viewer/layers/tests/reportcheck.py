#!/usr/bin/python3
"""Independent reader of the layer reports, for the tests.

  reportcheck.py html FILE     -> JSON list of tables, each a list of rows of cell texts
  reportcheck.py xls FILE      -> JSON list of sheets {"name", "rows"} read by xlrd
  reportcheck.py stats V...    -> mean and population standard deviation, two decimals
"""
import json
import statistics
import sys
from html.parser import HTMLParser


class Cells(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables = []
        self.cell = None

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag == "td":
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.tables[-1][-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def main():
    kind = sys.argv[1]
    if kind == "html":
        with open(sys.argv[2], "rb") as f:
            text = f.read().decode("utf-8")
        p = Cells()
        p.feed(text)
        p.close()
        print(json.dumps(p.tables))
    elif kind == "xls":
        import xlrd
        book = xlrd.open_workbook(sys.argv[2])
        out = []
        for s in book.sheets():
            out.append({"name": s.name,
                        "rows": [[str(s.cell_value(r, c)) for c in range(s.ncols)] for r in range(s.nrows)]})
        print(json.dumps(out))
    elif kind == "stats":
        values = [float(v) for v in sys.argv[2:]]
        if values:
            print("%.2f %.2f" % (statistics.fmean(values), statistics.pstdev(values)))
        else:
            print("0.00 0.00")


if __name__ == "__main__":
    main()
