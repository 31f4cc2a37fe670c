#!/usr/bin/python3
"""Run a command, sample the resident memory of its whole process tree, and
print one JSON line: {"seconds": wall time, "peak_rss_mb": peak of the summed
RSS of the command and all its descendants, "exit": exit status}.

Usage: engine_bench_measure.py -- COMMAND [ARG...]
"""
import json
import os
import subprocess
import sys
import time


def descendants(root):
    children = {}
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % pid) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(pid))
        except OSError:
            pass
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def rss_kb(pid):
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main(argv):
    if '--' not in argv:
        sys.stderr.write(__doc__)
        return 2
    cmd = argv[argv.index('--') + 1:]
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while proc.poll() is None:
        peak = max(peak, sum(rss_kb(p) for p in descendants(proc.pid)))
        time.sleep(0.1)
    seconds = time.monotonic() - start
    print(json.dumps({'seconds': round(seconds, 2), 'peak_rss_mb': round(peak / 1024, 1), 'exit': proc.returncode}))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
