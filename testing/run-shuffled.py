#!/usr/bin/env python3
"""Runs every GoogleTest program of a build once as a whole process, its
tests in random order (--gtest_shuffle), with the environment and working
folder CTest gives its tests. CTest runs each test in a process of its own,
which hides one test's state reaching the next; this run shows it.

    run-shuffled.py <build folder> [-j jobs] [--seed N]

Prints each program's seed (to repeat the order) and fails when any
program fails."""

import argparse
import json
import os
import random
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor


def programs(build):
    """The GoogleTest programs CTest knows, each with its environment and
    working folder (those of its first test)."""
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    found = {}
    for test in json.loads(listing).get("tests", []):
        command = test.get("command") or []
        if len(command) < 2 or not any(a.startswith("--gtest_filter=") for a in command[1:]):
            continue
        exe = command[0]
        if exe in found:
            continue
        env, cwd = {}, build
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                for entry in prop["value"]:
                    name, _, value = entry.partition("=")
                    env[name] = value
            elif prop["name"] == "WORKING_DIRECTORY":
                cwd = prop["value"]
        found[exe] = (env, cwd)
    return found


def run(exe, env, cwd, seed, logs, timeout):
    log = os.path.join(logs, os.path.basename(exe) + ".log")
    started = time.monotonic()
    with open(log, "w") as out:
        try:
            status = subprocess.run([exe, "--gtest_shuffle", f"--gtest_random_seed={seed}"], cwd=cwd,
                                    env={**os.environ, **env}, stdout=out, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            status = f"timed out after {timeout} s"
    return status, time.monotonic() - started, log


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 4)
    parser.add_argument("--seed", type=int, help="one seed for every program (default: a new one each)")
    parser.add_argument("--timeout", type=int, default=1500)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    logs = os.path.join(build, "shuffled")
    os.makedirs(logs, exist_ok=True)
    found = programs(build)
    if not found:
        print("run-shuffled: CTest lists no GoogleTest program", file=sys.stderr)
        return 1
    # gtest takes seeds 1..99999 (0 would pick one from the time).
    seeds = {exe: args.seed if args.seed else random.randint(1, 99999) for exe in found}
    started = time.monotonic()
    # The longest first, by the size of the program as a rough guess.
    order = sorted(found, key=lambda e: -os.path.getsize(e) if os.path.exists(e) else 0)
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {exe: pool.submit(run, exe, *found[exe], seeds[exe], logs, args.timeout) for exe in order}
    failed = []
    for exe in sorted(found):
        status, seconds, log = futures[exe].result()
        name = os.path.basename(exe)
        if status == 0:
            print(f"shuffled {name:42} seed {seeds[exe]:5}  ok ({seconds:.0f} s)")
            continue
        print(f"shuffled {name:42} seed {seeds[exe]:5}  FAILED ({status}, {seconds:.0f} s, log {log})")
        with open(log, errors="replace") as f:
            lines = f.read().splitlines()
        for line in [l for l in lines if l.startswith("[  FAILED  ]")][:30] or lines[-40:]:
            print("    " + line)
        env, cwd = found[exe]
        prefix = " ".join(f"{k}={v}" for k, v in env.items())
        print(f"    again: (cd {cwd} && {prefix} {exe} --gtest_shuffle --gtest_random_seed={seeds[exe]})")
        failed.append(name)
    print(f"shuffled runs: {len(found)} programs, {time.monotonic() - started:.0f} s"
          + (f", {len(failed)} failed" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
