"""A program of the suite in a tree of its own: its settings, its log, its temporary folder."""
import os
import re
import shutil
import subprocess

from .base import log_text, wait_until, write_file

# The launcher, which lives above the suite's Modules, and the name of the first line in its
# list of data files, from the list's window.
LAUNCHER = "VX_Main"
LIST_FIRST = ("40", "70")


class Tree:
    def __init__(self, root, build, program, settings):
        self.root = root
        # What a writer adds to the program's environment (a camera, a microphone).
        self.extra = {}
        self.build = build
        self.program = program
        self.modules = os.path.join(root, "Modules")
        os.makedirs(self.modules, exist_ok=True)
        for sub in ("tmp", "run", "home", "bin"):
            os.makedirs(os.path.join(root, sub), mode=0o700, exist_ok=True)
        # The program itself copied (its folder is where it writes its log), the rest of the
        # suite's Modules (pictures, plugins, palettes) linked. The launcher lives above Modules,
        # with its pictures, which the programs in Modules register too.
        built = os.path.join(build, "suite", "Modules")
        os.symlink(os.path.join(build, "suite", LAUNCHER + ".rcc"), os.path.join(root, LAUNCHER + ".rcc"))
        if program == LAUNCHER:
            shutil.copy2(os.path.join(build, "suite", program), self.path())
        else:
            shutil.copy2(os.path.join(built, program), os.path.join(self.modules, program))
        for name in os.listdir(built):
            if name != program and name != "DataStorage" and not name.endswith((".log", ".cfg")):
                os.symlink(os.path.join(built, name), os.path.join(self.modules, name))
        write_file(os.path.join(root, "VX.cfg"), settings)
        if program == "Quantyx":
            write_file(os.path.join(self.modules, "Quantyx.cfg"), b"DebugLog=Yes\r\nAutoScale=No\r\n")
        # No bridge lookup through the machine's devices, and an `ip` that changes nothing.
        write_file(os.path.join(root, "Ports.txt"), b"ports;RS232;b;9;RS485;b;8")
        write_file(os.path.join(root, "bin", "ip"), b"#!/bin/sh\nexit 0\n", 0o755)

    @property
    def log(self):
        return os.path.join(os.path.dirname(self.path()), self.program + ".log")

    @property
    def tmp(self):
        return os.path.join(self.root, "tmp")

    def path(self):
        return os.path.join(self.root if self.program == LAUNCHER else self.modules, self.program)

    def stub(self):
        """A program that ends at once in the program's place: a reader that does not run."""
        os.unlink(self.path())
        write_file(self.path(), b"#!/bin/sh\nexit 0\n", 0o755)

    def env(self):
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "TMPDIR": self.tmp,
            "HOME": os.path.join(self.root, "home"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "VX_SUSI_LIBRARY": "/nonexistent/libSUSI-4.00.so",
            "PATH": os.path.join(self.root, "bin") + ":" + env.get("PATH", "/usr/bin:/bin"),
            # The web engine of the track editor: software, and no sandbox of its own as root.
            "QTWEBENGINE_CHROMIUM_FLAGS": "--no-sandbox --disable-gpu",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        })
        env.setdefault("LANG", "C.UTF-8")
        env.update(self.extra)
        return env

    def fresh_log(self):
        for folder in (self.modules, self.root):
            for name in os.listdir(folder):
                if name.endswith(".log"):
                    os.unlink(os.path.join(folder, name))

    def start(self, args, cwd=None, wrapper=()):
        return subprocess.Popen(list(wrapper) + [self.path()] + list(args), env=self.env(), cwd=cwd or self.tmp,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)


def wait_log(proc, tree, pattern, what, since=0):
    regex = re.compile(pattern)
    return wait_until(proc, what, lambda: regex.search(log_text(tree.log)[since:]) is not None)
