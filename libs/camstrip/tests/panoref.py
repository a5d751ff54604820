"""Independent panorama file maker, reader and NumPy references for the Camstrip tests.

Usage (run with /usr/bin/python3):
  panoref.py make OUT SEED COUNT HEIGHT     random strips (odd widths, negative y, repeated traces)
  panoref.py raw OUT HEADER_HEX BLOCKS_JSON  a file from explicit header bytes and strip blocks
  panoref.py dump PANO OUT_JSON             strips as read by zlib/struct (pixels as hex)
  panoref.py region PANO TRACE W H OUT      the piece around a trace      -> OUT.json, OUT.raw
  panoref.py whole PANO OUT                 the whole panorama, unscaled  -> OUT.json, OUT.raw
  panoref.py range PANO FIRST END OUT       the strips of a trace range   -> OUT.json, OUT.raw
  panoref.py batch FILE                     each line of FILE: one of the commands above as a JSON list
Images are written as row-padded RGB bytes, the layout the library returns.
"""
import json
import struct
import sys
import zlib

import numpy as np


def padded_row(width, channels=3):
    return (width * channels + 3) & ~3


def to_padded(img):
    h, w, c = img.shape
    out = np.zeros((h, padded_row(w, c)), dtype=np.uint8)
    out[:, : w * c] = img.reshape(h, w * c)
    return out.tobytes()


def write_pano(path, strips, height):
    with open(path, "wb") as f:
        f.write(struct.pack("<4i", len(strips), height, 8, 3))
        for s in strips:
            raw = to_padded(s["img"])
            packed = zlib.compress(raw)
            f.write(struct.pack("<6i", s["x"], s["y"], s["trace"], s["img"].shape[1], len(raw), len(packed)))
            f.write(packed)


def read_pano(path):
    data = open(path, "rb").read()
    count, height, depth, channels = struct.unpack_from("<4i", data, 0)
    pos = 16
    strips = []
    for _ in range(count):
        x, y, trace, width, raw, comp = struct.unpack_from("<6i", data, pos)
        pos += 24
        buf = zlib.decompress(data[pos : pos + comp])
        pos += comp
        assert len(buf) == raw == padded_row(width, channels) * height
        rows = np.frombuffer(buf, dtype=np.uint8).reshape(height, padded_row(width, channels))
        img = rows[:, : width * channels].reshape(height, width, channels)
        strips.append({"x": x, "y": y, "trace": trace, "img": img, "raw": buf})
    return strips


def make(out, seed, count, height):
    rng = np.random.default_rng(seed)
    strips, x, y, trace = [], 0, 0, 0
    for _ in range(count):
        w = int(rng.integers(1, 10))
        img = rng.integers(0, 255, size=(height, w, 3), dtype=np.uint8)
        strips.append({"x": x, "y": y, "trace": trace, "img": img})
        x += w
        y += int(rng.integers(-3, 4))
        trace += int(rng.integers(0, 3))  # repeats when 0
    write_pano(out, strips, height)


def compose(strips, first, end, with_coords=False):
    if len(strips) < 2 or first >= end:
        return np.full((1, 1, 3), 255, np.uint8), False, 0, []
    run = strips[first:end]
    left = run[0]["x"]
    right = run[-1]["x"] + run[-1]["img"].shape[1]
    top = min([0] + [s["y"] for s in run])
    bottom = max([0] + [s["y"] + s["img"].shape[0] for s in run])
    canvas = np.full((bottom - top, right - left, 3), 255, np.uint8)
    coords = []
    for s in run:
        h, w, _ = s["img"].shape
        cx, cy = s["x"] - left, s["y"] - top
        canvas[cy : cy + h, cx : cx + w] = s["img"]
        coords.append((s["trace"], cx, cy))
    bottom_row = run[-1]["img"].shape[0] + run[-1]["y"] - top
    return canvas, canvas.shape[0] > 1, bottom_row, coords


def centre(traces, t):
    i = 0
    while i < len(traces) and traces[i] < t:
        i += 1
    if i == len(traces):
        return -1
    while i + 1 < len(traces) and traces[i + 1] <= t:
        i += 1
    return i


def region(strips, t, w, h):
    if len(strips) < 2:
        return None, False, []
    c = centre([s["trace"] for s in strips], t)
    if c < 0:
        return None, False, []
    cs = strips[c]
    cw0 = cs["img"].shape[1]
    first = c
    while first > 0 and strips[first]["x"] + strips[first]["img"].shape[1] >= cs["x"] - w // 2:
        first -= 1
    end = c
    while end < len(strips) and strips[end]["x"] <= cs["x"] + cw0 + w // 2:
        end += 1
    canvas, _, _, coords = compose(strips, first, end, True)
    e = centre([k[0] for k in coords], t)
    cx, cy = coords[e][1], coords[e][2]
    ch, cwid, _ = canvas.shape
    # Place the canvas on an unbounded white sheet, then cut the w x h window: the same picture the
    # library's step-by-step copy rules give.
    left = cx - w // 2
    top = strips[0]["img"].shape[0] - h + cy
    src_y = max(top, 0)
    out = np.full((h, w, 3), 255, np.uint8)
    copy_h = min(h, ch, ch - src_y)
    if left < 0:
        dst_x, src_x = -left, 0
        copy_w = w + left if cwid - left >= w else cwid
    else:
        dst_x, src_x = 0, left
        copy_w = min(cwid - left, w)
    if copy_w > 0 and copy_h > 0:
        out[0:copy_h, dst_x : dst_x + copy_w] = canvas[src_y : src_y + copy_h, src_x : src_x + copy_w]
    kept = [(tr, x - left, y - top) for tr, x, y in coords if 0 < x - left < w]
    return out, True, kept


def save(out, img, valid, coords):
    meta = {"valid": bool(valid), "coords": [list(map(int, k)) for k in coords]}
    if img is not None:
        meta["width"], meta["height"] = int(img.shape[1]), int(img.shape[0])
        open(out + ".raw", "wb").write(to_padded(img))
    json.dump(meta, open(out + ".json", "w"))


def main(argv):
    cmd = argv[1]
    if cmd == "batch":
        for line in open(argv[2]):
            if line.strip():
                main([argv[0]] + json.loads(line))
    elif cmd == "make":
        make(argv[2], int(argv[3]), int(argv[4]), int(argv[5]))
    elif cmd == "raw":
        header = bytes.fromhex(argv[3])
        blocks = json.loads(argv[4])
        with open(argv[2], "wb") as f:
            f.write(header)
            for b in blocks:
                data = bytes.fromhex(b.get("pixels", ""))
                packed = zlib.compress(data) if "packed" not in b else bytes.fromhex(b["packed"])
                raw = b.get("raw", len(data))
                comp = b.get("compressed", len(packed))
                f.write(struct.pack("<6i", b["x"], b["y"], b["trace"], b["width"], raw, comp))
                f.write(packed[: b.get("cut", len(packed))])
    elif cmd == "dump":
        strips = read_pano(argv[2])
        json.dump([{"x": s["x"], "y": s["y"], "trace": s["trace"], "width": int(s["img"].shape[1]),
                    "pixels": s["raw"].hex()} for s in strips], open(argv[3], "w"))
    elif cmd == "region":
        strips = read_pano(argv[2])
        img, valid, coords = region(strips, int(argv[3]), int(argv[4]), int(argv[5]))
        save(argv[6], img, valid, coords)
    elif cmd == "whole":
        strips = read_pano(argv[2])
        img, valid, _, _ = compose(strips, 0, len(strips))
        save(argv[3], img, valid, [(s["trace"], s["x"], s["y"]) for s in strips])
    elif cmd == "range":
        strips = read_pano(argv[2])
        f, e = int(argv[3]), int(argv[4])
        first = next((i for i, s in enumerate(strips) if s["trace"] >= f), len(strips))
        end = next((i for i, s in enumerate(strips) if s["trace"] >= e), len(strips))
        if len(strips) < 2 or end == 0 or first == len(strips) or end <= first:
            save(argv[5], np.full((1, 1, 3), 255, np.uint8), False, [])
        else:
            img, valid, _, _ = compose(strips, first, end)
            save(argv[5], img, valid, [])
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
