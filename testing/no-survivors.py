#!/usr/bin/env python3
"""Runs a command (a test run) and fails when any process it started
outlives it.

    no-survivors.py COMMAND [ARGUMENTS...]

This process becomes the child subreaper of everything the command starts,
so a process that a test left behind comes to it when its parent ends, even
one that put itself in a session of its own (a daemon that forked). When the
command has ended, what it left gets a few seconds to end by itself (a daemon
told to stop at a test's end may still be on its way out); the rest are
listed with their command lines, killed, and fail the run."""

import ctypes
import os
import signal
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
GRACE_SECONDS = 10


def children():
    """Our children that are still running (not zombies), with their command
    lines."""
    me = os.getpid()
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            # The command name is in parentheses and may hold spaces.
            fields = stat[stat.rindex(")") + 2:].split()
            state, ppid = fields[0], int(fields[1])
            if ppid != me or state == "Z":
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                found[int(entry)] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except (OSError, ValueError):
            continue
    return found


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("no-survivors: cannot become the child subreaper: " + os.strerror(ctypes.get_errno()))
    command = subprocess.Popen(sys.argv[1:])
    # Orphans come to us while the run goes on: reap each as it ends, as
    # init would (a test may wait for one it left to be gone).
    while True:
        pid, wait_status = os.waitpid(-1, 0)
        if pid == command.pid:
            status = os.waitstatus_to_exitcode(wait_status)
            break
    deadline = time.monotonic() + GRACE_SECONDS
    left = {}
    while True:
        reap()
        left = children()
        if not left or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    if not left:
        return status
    print(f"no-survivors: {len(left)} process(es) outlived the run that started them:", flush=True)
    for pid, cmdline in sorted(left.items()):
        print(f"  {pid}: {cmdline}", flush=True)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    # What they started in turn comes to us as they die.
    for _ in range(50):
        reap()
        rest = children()
        if not rest:
            break
        for pid in rest:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    return status or 1


if __name__ == "__main__":
    sys.exit(main())
