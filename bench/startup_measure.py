#!/usr/bin/env python3
"""Starts a GUI program, waits for its "first-frame <ms>" line on standard error,
and samples the memory of its whole process tree (WebKit's helpers included).

Prints one JSON line: {"first_frame_ms": ..., "peak_pss_mib": ...}."""
import json
import os
import subprocess
import sys
import time


def tree(root):
    children = {}
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/stat') as stat:
                fields = stat.read().rsplit(')', 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(pid))
        except OSError:
            pass
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def pss_kib(pid):
    try:
        with open(f'/proc/{pid}/smaps_rollup') as rollup:
            for line in rollup:
                if line.startswith('Pss:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    settle = float(os.environ.get('SETTLE_SECONDS', '3'))
    start = time.time() * 1000
    proc = subprocess.Popen(sys.argv[1:], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            text=True, start_new_session=True)
    os.set_blocking(proc.stderr.fileno(), False)
    first_frame, peak, deadline, buffer = None, 0, time.time() + 60, ''
    while time.time() < deadline:
        peak = max(peak, sum(pss_kib(pid) for pid in tree(proc.pid)))
        try:
            buffer += proc.stderr.read() or ''
        except (BlockingIOError, TypeError):
            pass
        if first_frame is None:
            for line in buffer.splitlines():
                if line.startswith('first-frame '):
                    first_frame = float(line.split()[1]) - start
                    deadline = time.time() + settle
        time.sleep(0.02)
    os.killpg(proc.pid, 9)
    proc.wait()
    print(json.dumps({'first_frame_ms': first_frame, 'peak_pss_mib': peak / 1024}))


main()
