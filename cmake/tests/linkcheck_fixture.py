#!/usr/bin/python3
"""Runs linkcheck.py on a small build of its own.

    linkcheck_fixture.py CMAKE NINJA CXX

Builds linkfixture/ (beside this file) with the given cmake, ninja and C++ compiler in a
temporary folder. Its program "clash" links two libraries whose objects have the same file name
(application.cpp.o) and both define CApplication's members; "single" links one of them and one
object archived into two libraries. The check must fail on "clash", naming each member and both
sources, and leave "single" alone. Exit status 0 when it does.
"""

import os
import sys
import tempfile

from fixturebuild import build_fixture, run

HERE = os.path.dirname(os.path.abspath(__file__))
MEMBERS = ('CApplication::versionLine()', 'CApplication::~CApplication()')


def main():
    if len(sys.argv) != 4:
        print('usage: linkcheck_fixture.py CMAKE NINJA CXX', file=sys.stderr)
        return 2
    cmake, ninja, cxx = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix='linkfixture-') as build:
        failed = build_fixture(cmake, ninja, cxx, os.path.join(HERE, 'linkfixture'), build)
        if failed:
            return failed
        check = run(['/usr/bin/python3', os.path.join(os.path.dirname(HERE), 'linkcheck.py'), build])
    print(check.stdout)
    problems = []
    if check.returncode != 1:
        problems.append('exit status %d, not 1' % check.returncode)
    reports = {}
    current = None
    for line in check.stdout.splitlines():
        if line.startswith('suite/'):
            current = line.split(':')[0]
            reports[current] = []
        elif current:
            reports[current].append(line.strip())
    clash = reports.get('suite/clash', [])
    for member in MEMBERS:
        if not any(line == member or line.startswith(member + ' [') for line in clash):
            problems.append('%s is not reported for suite/clash' % member)
    for source in ('first/application.cpp', 'second/application.cpp'):
        if not any(line.endswith(source) for line in clash):
            problems.append('%s is not named for suite/clash' % source)
    if 'suite/single' in reports:
        problems.append('suite/single is reported, though each of its symbols has one object')
    for p in problems:
        print('linkcheck_fixture: ' + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
