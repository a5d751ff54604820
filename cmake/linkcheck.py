#!/usr/bin/python3
"""Finds symbols that two of the inputs of one program's link define.

    linkcheck.py BUILD_DIR [--except NAME ...]

Several programs of the suite have classes of the same name (CApplication, CMainWindow, ...).
A static library is only pulled in where a symbol is missing, so a program whose link line
holds two libraries that both define CApplication's members links without a word, and runs
with whichever object the linker met first the day a change makes it need one. This check
reads the link lines of the suite's programs and shared libraries (those placed in
BUILD_DIR/suite) from BUILD_DIR/build.ninja, lists the global symbols that each of our own
objects and static libraries defines (nm), and reports every symbol that two different inputs
of one link define. Weak and inline definitions, which the linker merges by design, are left
out, and so is one source compiled into two libraries (the same object file name, other than
the generated ones: the same definition twice). --except names programs not checked. Exit status 0 when nothing is found.
"""

import os
import shlex
import subprocess
import sys

STRONG = set('TDBRG')


def link_edges(build):
    """(output, [inputs]) for every link statement of the ninja file."""
    edges = []
    current = None
    with open(os.path.join(build, 'build.ninja'), encoding='utf-8') as f:
        for line in f:
            if line.startswith('build '):
                current = None
                head, _, rest = line[6:].partition(': ')
                rule, _, rest = rest.partition(' ')
                if '_LINKER__' in rule and not rule.startswith('CXX_STATIC') and not rule.startswith('C_STATIC'):
                    explicit = rest.split(' | ')[0].split(' || ')[0].split()
                    current = (head.strip().replace('$:', ':'), [i.replace('$:', ':') for i in explicit])
                    edges.append(current)
            elif current is not None and line.startswith('  LINK_LIBRARIES = '):
                for word in shlex.split(line.split('=', 1)[1]):
                    if word.endswith('.a') or word.endswith('.o'):
                        current[1].append(word)
    return edges


def defined_symbols(path, cache):
    """{symbol: object file name} of the strong global symbols the object or archive defines."""
    key = (path, os.path.getmtime(path))
    if key in cache:
        return cache[key]
    out = subprocess.run(['nm', '--defined-only', '--extern-only', '-P', '-A', path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    symbols = {}
    for line in out.splitlines():
        # "archive[member]: name type value size", or "object: name type ..." for an object.
        where, _, rest = line.partition(': ')
        parts = rest.split()
        if len(parts) >= 2 and parts[1] in STRONG:
            member = where[where.rfind('[') + 1:-1] if where.endswith(']') else os.path.basename(where)
            symbols[parts[0]] = member
    cache[key] = symbols
    return symbols


def demangle(names):
    out = subprocess.run(['c++filt'], input='\n'.join(names), stdout=subprocess.PIPE, text=True).stdout
    return out.splitlines()


def main():
    if len(sys.argv) < 2 or (len(sys.argv) > 2 and sys.argv[2] != '--except'):
        print('usage: linkcheck.py BUILD_DIR [--except NAME ...]', file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    excepted = set(sys.argv[3:])
    cache = {}
    problems = 0
    checked = 0
    for output, inputs in link_edges(build):
        if not output.startswith('suite/') or os.path.basename(output) in excepted:
            continue
        checked += 1
        owner = {}
        clashes = {}
        seen = set()
        for item in inputs:
            path = item if os.path.isabs(item) else os.path.join(build, item)
            # Ours only: the libraries of the system and of Qt are not on trial here.
            if path in seen or not path.startswith(build + os.sep) or not os.path.exists(path):
                continue
            seen.add(path)
            for symbol, member in defined_symbols(path, cache).items():
                first = owner.setdefault(symbol, (path, member))
                # Every library has a "mocs_compilation" object of its own making.
                same_source = first[1] == member and not member.startswith(('mocs_compilation', 'qrc_'))
                if first[0] != path and not same_source:
                    clashes.setdefault(symbol, {first[0]}).add(path)
        if clashes:
            problems += 1
            names = sorted(clashes)
            print('%s: %d symbols defined twice' % (output, len(names)))
            for name, shown in list(zip(names, demangle(names)))[:12]:
                where = ', '.join(sorted(os.path.relpath(p, build) for p in clashes[name]))
                print('    %s  (%s)' % (shown, where))
    if problems:
        print('linkcheck: %d links have symbols defined by two of their inputs' % problems, file=sys.stderr)
        return 1
    print('linkcheck: %d programs and libraries, no symbol defined by two of the inputs of one' % checked)
    return 0


if __name__ == '__main__':
    sys.exit(main())
