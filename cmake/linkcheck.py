#!/usr/bin/python3
"""Finds symbols that two of the objects of one program's link define.

    linkcheck.py BUILD_DIR [--except NAME ...]

Several programs of the suite have classes of the same name (CApplication, CMainWindow, ...),
in sources of the same file name (application.cpp, mainwindow.cpp). A static library is only
pulled in where a symbol is missing, so a program whose link line holds two libraries that both
define CApplication's members links without a word, and runs with whichever object the linker
met first the day a change makes it need one. This check reads the link lines of the suite's
programs and shared libraries (those placed in BUILD_DIR/suite) from BUILD_DIR/build.ninja,
takes each of our static libraries apart into the objects its own build statement names (so
that an object is known by its path in the build, never by its file name alone), lists the
global symbols each of our objects defines (nm), and reports every symbol that two different
objects of one link define. Weak and inline definitions, which the linker merges by design, are
left out; one object archived into two libraries is one definition. --except names programs
not checked. Exit status 0 when nothing is found.
"""

import os
import shlex
import subprocess
import sys

STRONG = set('TDBRG')


def unescape(path):
    return path.replace('$:', ':').replace('$ ', ' ').replace('$$', '$')


def explicit_inputs(rest):
    """The explicit inputs of a build statement, after its rule name."""
    words = rest.replace('$ ', '\0').split()
    explicit = []
    for w in words[1:]:
        if w in ('|', '||', '|@'):
            break
        explicit.append(unescape(w.replace('\0', '$ ')))
    return explicit


def read_graph(build):
    """(link edges as (output, [inputs]), {archive: [objects]}, {object: source}) of the ninja file."""
    edges = []
    archives = {}
    sources = {}
    current = None
    with open(os.path.join(build, 'build.ninja'), encoding='utf-8') as f:
        for line in f:
            if line.startswith('build '):
                current = None
                head, _, rest = line[6:].rstrip('\n').partition(': ')
                outputs = head.split(' | ')[0].split()
                if not outputs or not rest:
                    continue
                output = unescape(outputs[0])
                rule = rest.split(' ', 1)[0]
                if '_STATIC_LIBRARY_LINKER__' in rule:
                    archives[output] = explicit_inputs(rest)
                elif '_LINKER__' in rule:
                    current = (output, explicit_inputs(rest))
                    edges.append(current)
                elif '_COMPILER__' in rule and output.endswith('.o'):
                    inputs = explicit_inputs(rest)
                    if inputs:
                        sources[output] = inputs[0]
            elif current is not None and line.startswith('  LINK_LIBRARIES = '):
                for word in shlex.split(line.split('=', 1)[1]):
                    if word.endswith('.a') or word.endswith('.o'):
                        current[1].append(word)
    return edges, archives, sources


def nm_symbols(paths):
    """{path: {symbol}} of the strong global symbols each object defines; for an archive the
    objects are named "archive[member]"."""
    found = {p: set() for p in paths}
    if not paths:
        return found
    out = subprocess.run(['nm', '--defined-only', '--extern-only', '-P', '-A'] + paths,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    for line in out.splitlines():
        # "object: name type value size", or "archive[member]: name type ..." for an archive.
        where, _, rest = line.partition(': ')
        parts = rest.split()
        if len(parts) >= 2 and parts[1] in STRONG:
            found.setdefault(where, set()).add(parts[0])
    return found


class Objects:
    """The objects of our links and the symbols each defines, read once for all links."""

    def __init__(self, build, archives, sources):
        self.build = build
        self.archives = archives
        self.sources = sources
        self.symbols = {}

    def path(self, item):
        return os.path.normpath(item if os.path.isabs(item) else os.path.join(self.build, item))

    def of_input(self, item):
        """The objects a link input stands for, each as a full path (or archive[member])."""
        path = self.path(item)
        rel = os.path.relpath(path, self.build)
        if rel in self.archives:
            return [self.path(o) for o in self.archives[rel]]
        return [path]

    def load(self, objects):
        missing = [o for o in objects if o not in self.symbols and os.path.exists(o)]
        # An archive this build does not make: its members, named by the archive.
        for archive in [o for o in missing if o.endswith('.a')]:
            members = nm_symbols([archive])
            self.symbols[archive] = None
            for where, names in members.items():
                if where != archive:
                    self.symbols[where] = names
        plain = [o for o in missing if not o.endswith('.a')]
        for start in range(0, len(plain), 200):
            self.symbols.update(nm_symbols(plain[start:start + 200]))

    def defined(self, obj):
        """[(object, symbols)] for one object, or for each member of an archive we did not make."""
        if obj.endswith('.a'):
            prefix = obj + '['
            return [(k, v) for k, v in self.symbols.items() if k.startswith(prefix) and v]
        return [(obj, self.symbols.get(obj) or set())]

    def describe(self, obj):
        rel = os.path.relpath(obj, self.build) if obj.startswith(self.build + os.sep) else obj
        source = self.sources.get(rel)
        if source:
            return '%s, from %s' % (rel, source if os.path.isabs(source) else self.path(source))
        return rel


def demangle(names):
    out = subprocess.run(['c++filt'], input='\n'.join(names), stdout=subprocess.PIPE, text=True).stdout
    return out.splitlines()


def main():
    if len(sys.argv) < 2 or (len(sys.argv) > 2 and sys.argv[2] != '--except'):
        print('usage: linkcheck.py BUILD_DIR [--except NAME ...]', file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    excepted = set(sys.argv[3:])
    edges, archives, sources = read_graph(build)
    objects = Objects(build, archives, sources)
    links = []
    for output, inputs in edges:
        if not output.startswith('suite/') or os.path.basename(output) in excepted:
            continue
        ours = []
        for item in inputs:
            path = objects.path(item)
            # Ours only: the libraries of the system and of Qt are not on trial here.
            if path.startswith(build + os.sep):
                ours.extend(objects.of_input(item))
        links.append((output, list(dict.fromkeys(ours))))
    objects.load(sorted({o for _, ours in links for o in ours}))

    problems = 0
    for output, ours in links:
        owner = {}
        clashes = {}
        for item in ours:
            for obj, names in objects.defined(item):
                for symbol in names:
                    first = owner.setdefault(symbol, obj)
                    if first != obj:
                        clashes.setdefault(symbol, {first}).add(obj)
        if clashes:
            problems += 1
            names = sorted(clashes)
            print('%s: %d symbols defined twice' % (output, len(names)))
            shown_names = demangle(names)
            for name, shown in list(zip(names, shown_names))[:12]:
                # The destructor's and constructor's variants read alike once demangled.
                print('    %s' % (shown if shown_names.count(shown) == 1 else '%s [%s]' % (shown, name)))
                for obj in sorted(clashes[name]):
                    print('        %s' % objects.describe(obj))
    if problems:
        print('linkcheck: %d links have symbols defined by two of their objects' % problems, file=sys.stderr)
        return 1
    print('linkcheck: %d programs and libraries, no symbol defined by two of the objects of one' % len(links))
    return 0


if __name__ == '__main__':
    sys.exit(main())
