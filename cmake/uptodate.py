#!/usr/bin/python3
"""Checks that a complete build has no work left.

    uptodate.py NINJA BUILD_DIR

A step that runs on every build (a custom command without outputs, an output that its command
never writes) keeps `ninja -n` from ever saying "no work to do": every build does that step again,
and whatever waits for an idle tree never sees one. Run after a complete build, ninja's dry run
must find nothing to do. A dry run reads the build's logs and writes nothing, so the check can run
beside the other tests. Exit status 0 when nothing is left; otherwise ninja's reasons (-d explain)
and the steps it would run are printed.
"""

import subprocess
import sys


def main():
    if len(sys.argv) != 3:
        print('usage: uptodate.py NINJA BUILD_DIR', file=sys.stderr)
        return 2
    ninja, build = sys.argv[1], sys.argv[2]
    run = subprocess.run([ninja, '-C', build, '-n', '-d', 'explain'], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    lines = run.stdout.splitlines()
    if run.returncode == 0 and any(l.strip() == 'ninja: no work to do.' for l in lines):
        print('uptodate: the build has no work left')
        return 0
    reasons = [l for l in lines if l.startswith('ninja explain: ')]
    steps = [l for l in lines if l.startswith('[')]
    print('\n'.join(reasons[:40]))
    print('\n'.join(steps[:40]))
    if run.returncode != 0:
        print(run.stdout[-4000:])
    print('uptodate: a complete build still has %d steps to run (build everything first: cmake --build)'
          % len(steps), file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main())
