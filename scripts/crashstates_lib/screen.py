"""The screen of a worker's X server: tool buttons found by their pictures (the build draws them),
clicks, keys and the windows they go to."""
import ctypes
import os
import struct
import subprocess
import zlib

from .base import DEADLINE, Trouble, wait_until


def xdotool(*words):
    p = subprocess.run(["xdotool"] + list(words), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       timeout=DEADLINE)
    return p.stdout.decode("utf-8", "replace").strip()


# ------------------------------------------------------------------------------------------------
# The screen: tool buttons are found where they show, by their pictures (the build draws them).


def png_image(path):
    """An 8-bit PNG as rows of (r, g, b, a) tuples (Qt writes the pictures so)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Trouble("%s is no PNG picture" % path)
    pos, chunks, palette, header = 8, [], None, None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            chunks.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or interlace:
        raise Trouble("%s: a PNG form this reader does not take" % path)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        previous = line
        row = []
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if colour == 6:
                row.append(tuple(px))
            elif colour == 2:
                row.append(tuple(px) + (255,))
            elif colour == 3:
                row.append(palette[px[0]] + (255,))
            elif colour == 4:
                row.append((px[0], px[0], px[0], px[1]))
            else:
                row.append((px[0], px[0], px[0], 255))
        rows.append(row)
    return rows


def screenshot():
    """The X server's screen: (width, height, bytes of RGB rows)."""
    p = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=DEADLINE)
    data = p.stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Trouble("import gave no picture of the screen")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def find_picture(picture, rows=300):
    """Where the tool button showing `picture` lies on the screen (its centre), or None. Its opaque
    pixels are matched as they are: a disabled button shows the picture greyed."""
    opaque = [(x, y, px[:3]) for y, row in enumerate(picture) for x, px in enumerate(row) if px[3] == 255]
    if not opaque:
        return None
    width, height, screen = screenshot()
    # The most colourful pixel leads the search: the screen has few of its kind.
    ax, ay, anchor = max(opaque, key=lambda o: max(o[2]) - min(o[2]))
    anchor = bytes(anchor)
    limit = min(height, rows)
    pos = screen.find(anchor)
    while 0 <= pos < limit * width * 3:
        if pos % 3 == 0:
            x, y = (pos // 3) % width, (pos // 3) // width
            left, top = x - ax, y - ay
            if left >= 0 and top >= 0 and left + len(picture[0]) <= width and top + len(picture) <= height:
                if all(screen[((top + py) * width + left + px) * 3:((top + py) * width + left + px) * 3 + 3] == bytes(c)
                       for px, py, c in opaque):
                    return left + len(picture[0]) // 2, top + len(picture) // 2
        pos = screen.find(anchor, pos + 1)
    return None


class Pictures:
    def __init__(self, build):
        self.folder = os.path.join(build, "resources", "viewer-images")
        self.cache = {}

    def click(self, proc, name, window):
        if name not in self.cache:
            self.cache[name] = png_image(os.path.join(self.folder, name))
        xdotool("windowraise", window)
        where = wait_until(proc, "the tool button " + name, lambda: find_picture(self.cache[name]))
        click(*where)


def click(x, y, times=1):
    xdotool("mousemove", "--sync", str(x), str(y))
    if times == 1:
        xdotool("click", "1")
        return
    # A double-click goes to the server in one batch, which stamps its clicks alike: sent one by
    # one, a worker kept from the processor between them on a loaded machine makes two single
    # clicks of it.
    display = ctypes.c_void_p(_x11().XOpenDisplay(None))
    if not display:
        raise Trouble("the X server could not be opened for a click")
    try:
        for _ in range(times):
            _xtst().XTestFakeButtonEvent(display, 1, 1, ctypes.c_ulong(0))
            _xtst().XTestFakeButtonEvent(display, 1, 0, ctypes.c_ulong(0))
        _x11().XSync(display, 0)
    finally:
        _x11().XCloseDisplay(display)


def _x11():
    lib = ctypes.CDLL("libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def _xtst():
    lib = ctypes.CDLL("libXtst.so.6")
    lib.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    return lib


def window_of(title):
    # By its title alone: a worker's X server shows one program at a time, and a traced program
    # may not be the process started.
    found = xdotool("search", "--onlyvisible", "--name", title)
    return found.split("\n")[0] if found else ""


def keys_to(proc, title, *keys):
    window = wait_until(proc, "window " + title, lambda: window_of(title))
    xdotool("windowfocus", "--sync", window)
    xdotool("key", *keys)
    return window


def answer(proc, title, keys):
    """Answers the box titled `title` with `keys` once; waits for it to go."""
    window = keys_to(proc, title, keys)
    wait_until(proc, "the box %s to close" % title, lambda: window_of(title) != window)


def type_into(proc, title, text):
    """Types `text` into the field that has the focus in the dialog titled `title`, and Return."""
    window = wait_until(proc, "the dialog " + title, lambda: window_of(title))
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "20", text)
    xdotool("key", "Return")
    return window
