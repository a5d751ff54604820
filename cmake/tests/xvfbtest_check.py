#!/usr/bin/python3
"""The X server runner of the tests (cmake/xvfbtest) as CTest uses it, many tests at once.

    xvfbtest_check.py RUNNER [RUNNER ARGUMENTS...]

RUNNER is what goes before "WIDTHxHEIGHTxDEPTH program": cmake/xvfbtest. Sixteen runs start at
the same moment, each with a client that connects to its display: every one connects, each on a
display of its own whose lock file (/tmp/.X<n>-lock, which servers in other network namespaces
heed) names the run while it lasts, and neither a folder nor a lock of a run stays. Then a run
killed outright (SIGKILL, as CTest ends a test past its time limit, the whole tree at once)
leaves neither its server, its folder nor its lock.
"""
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

RUNS = 16
DEADLINE = 180


def fail(text):
    print('FAIL: ' + text)
    sys.exit(1)


def lock_holder(display):
    try:
        with open('/tmp/.X%s-lock' % display.lstrip(':')) as f:
            return f.read().strip()
    except OSError:
        return None


def main():
    runner = sys.argv[1:]
    if not runner:
        fail('no runner given')
    with tempfile.TemporaryDirectory(prefix='xvfbtest-check-') as tmp:
        env = dict(os.environ, TMPDIR=tmp)
        client = ('xdotool getdisplaygeometry >/dev/null && holder=$(tr -d " \\n" </tmp/.X${DISPLAY#:}-lock)'
                  ' && kill -0 "$holder" && echo "$holder $DISPLAY"')
        runs = [subprocess.Popen(runner + ['640x480x24', 'sh', '-c', client], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True) for _ in range(RUNS)]
        displays = []
        for run in runs:
            out, _ = run.communicate(timeout=DEADLINE)
            if run.returncode != 0:
                fail('a run started with %d others could not use its display (exit %d):\n%s'
                     % (RUNS - 1, run.returncode, out))
            holder, display = out.strip().splitlines()[-1].split()
            if holder != str(run.pid):
                fail('the lock of %s named %s, not the run %d' % (display, holder, run.pid))
            displays.append(display)
            if lock_holder(display) == holder:
                fail('the lock of %s stayed after its run' % display)
        if len(set(displays)) != RUNS:
            fail('runs shared displays: %s' % ' '.join(sorted(displays)))
        left = os.listdir(tmp)
        if left:
            fail('left in the temporary folder: %s' % ' '.join(left))

        # Killed outright with its whole tree, as CTest does at a time limit.
        run = subprocess.Popen(runner + ['640x480x24', 'sh', '-c', 'echo "$XAUTHORITY $DISPLAY"; exec sleep 600'],
                               env=env, stdout=subprocess.PIPE, text=True, start_new_session=True)
        started = run.stdout.readline().split()
        if len(started) != 2:
            fail('the run to be killed did not start its program')
        auth, display = started
        server = subprocess.run(['pgrep', '-f', '-x', '.*Xvfb .* -auth %s .*' % auth], stdout=subprocess.PIPE,
                                text=True).stdout.split()
        if not server:
            fail('no server of that run found')
        os.killpg(run.pid, signal.SIGKILL)
        run.wait()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            alive = [pid for pid in server if os.path.exists('/proc/%s' % pid)
                     and not open('/proc/%s/stat' % pid).read().split(')')[-1].split()[0] == 'Z']
            lock_left = lock_holder(display) == str(run.pid)
            if not alive and not glob.glob(os.path.join(tmp, '*')) and not lock_left:
                break
            time.sleep(0.1)
        else:
            fail('after a kill: servers %s, left %s, lock of %s left: %s' % (alive, os.listdir(tmp), display, lock_left))
    print('PASS')


if __name__ == '__main__':
    main()
