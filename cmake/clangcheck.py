#!/usr/bin/python3
"""Compiles every source of a g++ build once more with clang, syntax only.

    clangcheck.py BUILD_DIR [JOBS]

The ordinary build uses g++; the libFuzzer build (scripts/fuzz) uses clang and is not built by
CI. A source that only g++ accepts (a GCC builtin, a construct clang reads more strictly, a
header that only the shared precompiled header brought in) would go unnoticed until the next
fuzzing run. This check takes each command of BUILD_DIR/compile_commands.json, drops what
belongs to g++ and the precompiled headers, and runs it through clang++ -fsyntax-only. The
commands go into a ninja file of their own (BUILD_DIR/clang-check/build.ninja) with the
dependencies clang reports, so a second run checks only what changed since. Sources the build
generates (moc, rcc, the precompiled-header hosts) are left out; a unity source, which compiles
several of ours in one, is checked as those sources, each alone, with its arguments (in one
unity source a missing include can be made good by the source before it). JOBS defaults to the
CPUs this process may run on (as nproc counts them), not to all the machine's. Exit status 0
when every source compiles; otherwise the failing sources and clang's first errors are printed.
"""

import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys


def clang_arguments(arguments, source):
    """The g++ arguments of one source as clang++ syntax-only arguments."""
    out = []
    skip = 0
    for i, a in enumerate(arguments[1:], start=1):
        if skip:
            skip -= 1
            continue
        if a in ('-o', '-MF', '-MT', '-MQ'):
            skip = 1
            continue
        if a == '-include' and i + 1 < len(arguments) and 'cmake_pch' in arguments[i + 1]:
            skip = 1
            continue
        if a in ('-c', '-MD', '-MMD', '-Winvalid-pch', '-fpch-preprocess') or a.startswith('-fuse-ld='):
            continue
        if a == source:
            continue
        out.append(a)
    return out


UNITY_NAME = re.compile(r'(^|/)unity_[0-9]+_(cxx|cpp|c)\.(cxx|cpp|c)$')
UNITY_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def unity_members(path):
    """The sources a unity source of CMake's includes, in order, or None if it is none."""
    if not UNITY_NAME.search(path):
        return None
    members = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = UNITY_INCLUDE.match(line)
            if m and os.path.isabs(m.group(1)):
                members.append(os.path.normpath(m.group(1)))
    return members


def allowed_cpus():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 2


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    jobs = sys.argv[2] if len(sys.argv) > 2 else str(allowed_cpus())
    clang = shutil.which('clang++')
    ninja = shutil.which('ninja')
    if not clang or not ninja:
        print('clangcheck: clang++ and ninja are needed (scripts/install-deps installs them)', file=sys.stderr)
        return 2
    with open(os.path.join(build, 'compile_commands.json'), encoding='utf-8') as f:
        commands = json.load(f)

    out_dir = os.path.join(build, 'clang-check')
    os.makedirs(out_dir, exist_ok=True)
    lines = [
        'ninja_required_version = 1.10',
        'builddir = ' + out_dir,
        'rule check',
        # -w: only what clang refuses counts here; the g++ build has the warnings.
        '  command = cd $dir && ' + shlex.quote(clang) + ' $args -w -fsyntax-only -MD -MF $out.d -MT $out $in && touch $out',
        '  depfile = $out.d',
        '  deps = gcc',
        '  description = clang $in',
    ]
    seen = set()
    stamps = []
    checks = []
    for entry in commands:
        source = os.path.normpath(os.path.join(entry['directory'], entry['file']))
        arguments = entry.get('arguments') or shlex.split(entry['command'])
        args = clang_arguments(arguments, entry['file'])
        members = unity_members(source) if source.startswith(build + os.sep) else None
        for member in members if members is not None else [source]:
            checks.append((entry, member, args))
    for entry, source, args in checks:
        if source.startswith(build + os.sep) or not source.endswith(('.cpp', '.cc', '.cxx')):
            continue
        key = (source, tuple(args))
        if key in seen:
            continue
        seen.add(key)
        # Named by what is checked, so that a source added elsewhere leaves the others checked.
        digest = hashlib.sha1(repr(key).encode('utf-8')).hexdigest()[:16]
        # Absolute: the command runs in the source's own build folder.
        stamp = os.path.join(out_dir, 'stamps', os.path.basename(source) + '.' + digest + '.ok')
        stamps.append(stamp)

        def esc(text):
            return text.replace('$', '$$').replace(' ', '$ ').replace(':', '$:')

        lines.append('build ' + esc(stamp) + ': check ' + esc(source))
        lines.append('  dir = ' + entry['directory'].replace('$', '$$'))
        lines.append('  args = ' + ' '.join(shlex.quote(a) for a in args).replace('$', '$$'))
    lines.append('default ' + ' '.join(stamps))
    text = '\n'.join(lines) + '\n'
    ninja_file = os.path.join(out_dir, 'build.ninja')
    # Rewritten only when it changes, so that ninja keeps its record of what was checked.
    old = None
    if os.path.exists(ninja_file):
        with open(ninja_file, encoding='utf-8') as f:
            old = f.read()
    if old != text:
        with open(ninja_file + '.part', 'w', encoding='utf-8') as f:
            f.write(text)
        os.replace(ninja_file + '.part', ninja_file)
    os.makedirs(os.path.join(out_dir, 'stamps'), exist_ok=True)

    print('clangcheck: %d sources, %s at a time' % (len(stamps), jobs), flush=True)
    # Beside the other tests the checks take the CPU those leave idle: at a lower priority, so
    # that a test waiting on a socket or a timer gets its core back at once when it wakes.
    run = subprocess.run([ninja, '-C', out_dir, '-k', '0', '-j', jobs], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, preexec_fn=lambda: os.nice(5))
    if run.returncode == 0:
        print('clangcheck: every source compiles with clang')
        return 0
    # ninja's own output holds each failing command with clang's messages.
    failed = [l for l in run.stdout.splitlines() if l.startswith('FAILED: ')]
    print(run.stdout[-20000:])
    print('clangcheck: %d sources do not compile with clang' % len(failed), file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main())
