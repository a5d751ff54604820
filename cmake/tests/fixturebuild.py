"""Shared by the fixture tests of the build checks: runs a command, builds a fixture project."""

import os
import subprocess


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def build_fixture(cmake, ninja, cxx, source, build):
    """Configures and builds the CMake project in source into build with Ninja, in Release.
    Returns None when it built; otherwise prints the tools' output and returns exit status 1."""
    configure = run([cmake, '-S', source, '-B', build, '-G', 'Ninja', '-DCMAKE_MAKE_PROGRAM=' + ninja,
                     '-DCMAKE_CXX_COMPILER=' + cxx, '-DCMAKE_BUILD_TYPE=Release'])
    built = configure.returncode == 0 and run([cmake, '--build', build]) or configure
    if built.returncode == 0:
        return None
    print(built.stdout)
    print('%s: the fixture does not build' % os.path.basename(source), flush=True)
    return 1
