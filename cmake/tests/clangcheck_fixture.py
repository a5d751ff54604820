#!/usr/bin/python3
"""Runs clangcheck.py on a small build of its own.

    clangcheck_fixture.py CMAKE NINJA CXX

Builds clangfixture/ (beside this file) with the given cmake, ninja and C++ compiler in a
temporary folder: it compiles, though alone.cpp leans on its target's precompiled header and
second.cpp on first.cpp before it in one unity source. The check, with the real clang++, must fail
on those two sources and on no other. A second run, confined to one CPU and with a stand-in
clang++ first on the PATH that notes how many of it run at once, must run one at a time: the
check follows the CPUs it may use, not the machine's. Exit status 0 when both hold.
"""

import os
import shutil
import sys
import tempfile

from fixturebuild import build_fixture, run

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(os.path.dirname(HERE), 'clangcheck.py')
FAILING = ('alone.cpp', 'second.cpp')
PASSING = ('other.cpp', 'first.cpp')

# Counts the copies of itself that run at once (under a lock), writes the depfile the check asks
# for, and stays a second so that copies started together overlap.
STAND_IN = r'''#!/usr/bin/python3
import fcntl, os, sys, time
state = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'running')

def change(step):
    with open(state, 'a+') as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.seek(0)
        words = f.read().split() or ['0', '0']
        now, peak = int(words[0]) + step, int(words[1])
        f.seek(0)
        f.truncate()
        f.write('%d %d' % (now, max(peak, now)))

change(1)
time.sleep(1)
args = sys.argv[1:]
depfile, target = args[args.index('-MF') + 1], args[args.index('-MT') + 1]
with open(depfile, 'w') as f:
    f.write('%s: %s\n' % (target, args[-1]))
change(-1)
'''



def failed_sources(output):
    """The file names of the sources whose check ninja reports as failed."""
    names = set()
    for line in output.splitlines():
        if line.startswith('FAILED: '):
            stamp = os.path.basename(line[len('FAILED: '):].strip())
            names.add(stamp.split('.cpp.')[0] + '.cpp')
    return names


def main():
    if len(sys.argv) != 4:
        print('usage: clangcheck_fixture.py CMAKE NINJA CXX', file=sys.stderr)
        return 2
    cmake, ninja, cxx = sys.argv[1:]
    problems = []
    with tempfile.TemporaryDirectory(prefix='clangfixture-') as work:
        build = os.path.join(work, 'build')
        failed = build_fixture(cmake, ninja, cxx, os.path.join(HERE, 'clangfixture'), build)
        if failed:
            return failed

        check = run(['/usr/bin/python3', CHECK, build])
        print(check.stdout)
        if check.returncode != 1:
            problems.append('exit status %d with the real clang++, not 1' % check.returncode)
        failed = failed_sources(check.stdout)
        for name in FAILING:
            if name not in failed:
                problems.append('%s is not reported' % name)
        for name in PASSING:
            if name in failed:
                problems.append('%s is reported, though clang compiles it' % name)

        bin_dir = os.path.join(work, 'bin')
        os.makedirs(bin_dir)
        stand_in = os.path.join(bin_dir, 'clang++')
        with open(stand_in, 'w') as f:
            f.write(STAND_IN)
        os.chmod(stand_in, 0o755)
        os.symlink(shutil.which(ninja) or ninja, os.path.join(bin_dir, 'ninja'))
        shutil.rmtree(os.path.join(build, 'clang-check'))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get('PATH', '/usr/bin:/bin'))
        cpu = min(os.sched_getaffinity(0))
        confined = run(['/usr/bin/python3', CHECK, build], env=env,
                       preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
        print(confined.stdout)
        if confined.returncode != 0:
            problems.append('exit status %d with the stand-in clang++, not 0' % confined.returncode)
        peak = 0
        if os.path.exists(os.path.join(bin_dir, 'running')):
            with open(os.path.join(bin_dir, 'running')) as f:
                peak = int(f.read().split()[1])
        if peak != 1:
            problems.append('%d checks ran at once on one CPU' % peak)
    for p in problems:
        print('clangcheck_fixture: ' + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
