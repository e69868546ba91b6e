#!/usr/bin/env python3
"""A monkey run on the demo: `quorvane --demo` under Xvfb (with openbox and a
private session bus, as the road starts it), signed in to the demo account,
then random clicks, right-clicks, double-clicks, drags, wheel turns, keys,
typed words and window resizes over every window the program shows (the
main window, panels, preferences, alerts, pop-ups, menus), for a given time
or number of actions.

    monkey.py --program build-asan/bin/quorvane \\
              --notifier build-asan/test-bin/quorvane-fake-notifications \\
              --artifacts DIR [--seed N] [--seconds S] [--steps N]

The run fails on a crash (the program ends other than by its own Quit), on a
sanitizer's report in the program's output (AddressSanitizer, LeakSanitizer,
UBSan), when the program stops answering, or when it does not end on SIGTERM
or leaves a process behind.

What it does is the seed's: action N is drawn from a generator seeded with
(seed, N) alone, as an action on "the topmost window" or "the k-th window of
those shown", at a fraction of that window's width and height; what the
program shows decides only where that lands. The same seed repeats the same
actions; --steps N stops after the Nth (a failure prints the command that
repeats it). Every action is logged to DIR/monkey-actions.log.

Answering: after each action the program's test probe (a local socket
served by the window's thread) must answer within --hang seconds. The
window's thread serves the probe from every event loop it runs, menus and
modal dialogs included, so a slow machine only makes the answers late; a
thread stuck in a handler never answers. The limit is far above the slowest
answer seen (printed at the end), so a passing program passes every time.

The program reaches no network but its own: the run goes into a network
namespace of its own with only the loopback (the demo's servers are on it),
and `xdg-open` (a page shown in the browser) is a stand-in that only notes
the address. Exit status 0: passed; 1: failed; 77: no Xvfb, xdotool or
private network (CTest counts it as skipped).
"""
import argparse
import ctypes
import fcntl
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road  # noqa: E402  (the road's display, program and probe)
from road import NAMES, Road, StepFailed, walk  # noqa: E402

HANG = 45.0  # seconds the program may take to answer after an action
QUIT_WAIT = 120.0  # seconds a sanitizer build may take to end on SIGTERM (its leak check included)
# The share of pointer actions on the topmost window (an open menu, alert or
# panel) rather than on one drawn among all shown.
TOPMOST = 0.35
SETTLE = 0.1  # seconds between an action and the question whether the program answers

# What the program's output holds when a sanitizer found something.
SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|: runtime error: |"
                              r"SUMMARY: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer)")

# Keys that would end the run rather than test the program: they are never
# drawn. (Ctrl+W and Esc close only panels; the main window has no key that
# closes it but Quit's.)
DENIED_KEYS = {"ctrl+q"}
# Menu items a click never chooses, for the same reason (by action name).
DENIED_ACTIONS = {"quit"}

PLAIN_KEYS = ["Tab", "shift+Tab", "Return", "KP_Enter", "Escape", "Up", "Down", "Left", "Right", "Delete",
              "BackSpace", "space", "Home", "End", "Page_Up", "Page_Down", "shift+Down", "shift+Up", "F1", "F2"]
CTRL_KEYS = ["ctrl+%s" % c for c in "abcdefghijklmnopqrstuvwxyz"] + \
            ["ctrl+comma", "ctrl+shift+n", "ctrl+shift+z", "ctrl+Return", "ctrl+Tab"]
KEYS = [k for k in PLAIN_KEYS + CTRL_KEYS if k not in DENIED_KEYS]
LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789 .-"

# Each action's share of the run.
KINDS = [("click", 30), ("right_click", 12), ("double_click", 8), ("drag", 10), ("wheel", 4),
         ("key", 22), ("type", 8), ("resize", 6)]

CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
PR_SET_CHILD_SUBREAPER = 36


class Failure(Exception):
    pass


# ---- a network of its own -----------------------------------------------------

def interfaces():
    with open("/proc/self/net/dev") as f:
        return [line.split(":")[0].strip() for line in f.readlines()[2:]]


def private_network():
    """Moves this process (and so all it starts) into a network namespace of
    its own and brings its loopback up. Whether it could."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        return False
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(s, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | IFF_UP))
    finally:
        s.close()
    return interfaces() == ["lo"]


def enter_private_network():
    """In a network namespace with only the loopback, or None with why not.
    Without the right to make one, the run starts itself again in a user
    namespace of its own, where it has it."""
    if os.environ.get("QV_MONKEY_NAMESPACED"):
        return None if private_network() else "no network namespace inside the user namespace"
    if private_network():
        return None
    unshare = shutil.which("unshare")
    if not unshare:
        return "no right to a network namespace, and no unshare(1)"
    env = {**os.environ, "QV_MONKEY_NAMESPACED": "1"}
    status = subprocess.call([unshare, "--user", "--map-root-user", sys.executable, os.path.abspath(__file__)] +
                             sys.argv[1:], env=env)
    sys.exit(status)


# ---- the program's windows ------------------------------------------------------

WINDOW_LINE = re.compile(r"^(\s*)(0x[0-9a-f]+) (.*?)  (\d+)x(\d+)\+-?\d+\+-?\d+  \+(-?\d+)\+(-?\d+)$")


def window_tree(display):
    """Every window of the display, topmost first: id -> {rank, top, name,
    x, y, w, h}, where rank is the stacking place of the root's child that
    holds it (0 on top) and top whether it is that child itself (a pop-up,
    or a frame)."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], env={**os.environ, "DISPLAY": display},
                         capture_output=True, text=True, check=True).stdout
    windows, rank, root_indent = {}, -1, None
    for line in out.splitlines():
        m = WINDOW_LINE.match(line)
        if not m:
            continue
        indent = len(m.group(1))
        if "(the root window)" in m.group(3):
            continue
        if root_indent is None:
            root_indent = indent
        top = indent == root_indent
        if top:
            rank += 1
        windows[int(m.group(2), 16)] = {"rank": rank, "top": top, "name": m.group(3).split('":')[0].lstrip('"'),
                                        "x": int(m.group(6)), "y": int(m.group(7)),
                                        "w": int(m.group(4)), "h": int(m.group(5))}
    return windows


def visible_windows(display, pid, managed):
    """The program's shown windows on the screen, topmost first; each says
    whether it is a pop-up (a window the window manager does not frame)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           env={**os.environ, "DISPLAY": display}, capture_output=True, text=True).stdout.split()
    tree = window_tree(display)
    shown = []
    for wid in sorted({int(w) for w in found}):
        w = tree.get(wid)
        if not w:
            continue
        # On the screen only.
        x0, y0 = max(w["x"], 0), max(w["y"], 0)
        x1, y1 = min(w["x"] + w["w"], road.SCREEN[0]), min(w["y"] + w["h"], road.SCREEN[1])
        if x1 - x0 < 4 or y1 - y0 < 4:
            continue
        shown.append({**w, "id": wid, "popup": w["top"] if managed else None,
                      "visible": {"x": x0, "y": y0, "w": x1 - x0, "h": y1 - y0}})
    return shown  # by id: the order the program made them


# ---- the run -------------------------------------------------------------------

def draw(seed, step):
    """Action `step` of the seed's run: a function of the two alone."""
    rng = random.Random("%d:%d" % (seed, step))
    total = sum(w for _, w in KINDS)
    at, pick = 0, rng.random() * total
    kind = KINDS[-1][0]
    for name, weight in KINDS:
        at += weight
        if pick < at:
            kind = name
            break
    action = {"kind": kind,
              "window": rng.random(),  # below TOPMOST the topmost, else the k-th by age
              "from": (rng.random(), rng.random()), "to": (rng.random(), rng.random()),
              "key": rng.choice(KEYS),
              "word": "".join(rng.choice(LETTERS) for _ in range(rng.randint(1, 8))),
              "size": (rng.random(), rng.random()),
              "wheel": rng.choice([4, 5, 4, 5, 6, 7]), "turns": rng.randint(1, 5)}
    assert action["key"] not in DENIED_KEYS
    return action


def kth(action):
    """Where among the windows shown (oldest first) a k-th window's action lands, 0 to 1."""
    return (action["window"] - TOPMOST) / (1 - TOPMOST)


def describe(action):
    kind = action["kind"]
    target = "topmost" if action["window"] < TOPMOST else "k=%.3f" % kth(action)
    at = "(%.3f,%.3f)" % action["from"]
    if kind in ("click", "right_click", "double_click"):
        return "%s %s window at %s" % (kind, target, at)
    if kind == "drag":
        return "drag %s window %s -> (%.3f,%.3f)" % (target, at, *action["to"])
    if kind == "wheel":
        return "wheel %d x%d %s window at %s" % (action["wheel"], action["turns"], target, at)
    if kind == "key":
        return "key %s" % action["key"]
    if kind == "type":
        return "type %r" % action["word"]
    return "resize %s window to (%.3f,%.3f) of the screen" % (target, *action["size"])


def point(window, fraction):
    v = window["visible"]
    return v["x"] + min(int(fraction[0] * v["w"]), v["w"] - 1), v["y"] + min(int(fraction[1] * v["h"]), v["h"] - 1)


class Monkey(Road):
    def __init__(self, args):
        super().__init__(os.path.abspath(args.program), os.path.abspath(args.artifacts), True,
                         os.path.abspath(args.notifier))
        self.args = args
        self.seed = args.seed
        self.hang = args.hang
        self.stub_path = os.path.join(self.home, "stub-bin")
        self.opened_path = os.path.join(self.home, "opened-urls")
        self.log = open(os.path.join(self.artifacts, "monkey-actions.log"), "w")
        self.recent = []
        self.slowest = 0.0
        self.output_seen = 0
        self.managed = False

    def environment(self):
        env = super().environment()
        # A page "shown in the browser" only notes its address.
        os.makedirs(self.stub_path, exist_ok=True)
        stub = os.path.join(self.stub_path, "xdg-open")
        with open(stub, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.opened_path)
        os.chmod(stub, 0o755)
        env["PATH"] = self.stub_path + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        env.pop("BROWSER", None)
        return env

    # -- the checks --
    def answer_time(self):
        """Seconds the program took to answer the probe; fails past the limit."""
        started = time.monotonic()
        deadline = started + self.hang
        s = socket.socket(socket.AF_UNIX)
        try:
            s.settimeout(self.hang)
            s.connect(self.probe_path)
            s.sendall(b'{"cmd":"ping"}\n')
            data = b""
            while not data.endswith(b"\n"):
                s.settimeout(max(0.01, deadline - time.monotonic()))
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        except socket.timeout:
            print_stacks(self.pid)  # where the window's thread is stuck
            raise Failure("the program did not answer for %.0f s" % self.hang)
        except OSError as e:
            # A program on its way down (a sanitizer writing its report) closes the probe first.
            try:
                self.app.wait(timeout=QUIT_WAIT)
                return 0.0  # ended: the caller finds out how
            except subprocess.TimeoutExpired:
                raise Failure("the program's probe is gone: %s" % e)
        finally:
            s.close()
        elapsed = time.monotonic() - started
        self.slowest = max(self.slowest, elapsed)
        return elapsed

    def sanitizer_report(self):
        output = self.program_output()
        m = SANITIZER_REPORT.search(output)
        if not m:
            return None
        start = output.rfind("\n", 0, max(0, m.start() - 300)) + 1
        return output[start:m.start() + 8000]

    def check(self):
        """Fails on a sanitizer's report in what the program wrote since the last look."""
        with open(self.output_path, "rb") as f:
            f.seek(self.output_seen)
            new = f.read()
        # A line cut in two by the last look is read again whole.
        self.output_seen += new.rfind(b"\n") + 1
        if SANITIZER_REPORT.search(new.decode(errors="replace")):
            raise Failure("a sanitizer's report in the program's output:\n" + self.sanitizer_report())

    # -- the actions --
    def act(self, step, action):
        windows = visible_windows(self.display, self.pid, self.managed)
        kind = action["kind"]
        if kind in ("key", "type"):
            # To the window with the focus, as a user types.
            target = None
        elif not windows:
            return "no window shown"
        elif action["window"] < TOPMOST:
            target = min(windows, key=lambda w: w["rank"])
        else:
            target = windows[min(int(kth(action) * len(windows)), len(windows) - 1)]
        where = ("window 0x%x %r" % (target["id"], target["name"])) if target else "the focus"
        if kind in ("click", "right_click", "double_click", "drag", "wheel"):
            x, y = point(target, action["from"])
            denied = self.denied_item(target, x, y)
            if denied:
                return "%s: not on %r (%s at %d,%d)" % (kind, denied, where, x, y)
            if kind == "click":
                self.xdotool("mousemove", "--sync", x, y, "click", 1)
            elif kind == "right_click":
                self.xdotool("mousemove", "--sync", x, y, "click", 3)
            elif kind == "double_click":
                self.xdotool("mousemove", "--sync", x, y, "click", "--repeat", 2, "--delay", 80, 1)
            elif kind == "wheel":
                self.xdotool("mousemove", "--sync", x, y, "click", "--repeat", action["turns"], "--delay", 30,
                             action["wheel"])
            else:
                x2, y2 = point(target, action["to"])
                # Past the drag distance in two moves, so a drag starts as a hand's would.
                self.xdotool("mousemove", "--sync", x, y, "mousedown", 1, "sleep", 0.05,
                             "mousemove", "--sync", (x + x2) // 2 + 3, (y + y2) // 2 + 3, "sleep", 0.05,
                             "mousemove", "--sync", x2, y2, "sleep", 0.05, "mouseup", 1)
                return "drag in %s %d,%d -> %d,%d" % (where, x, y, x2, y2)
            return "%s in %s at %d,%d" % (kind, where, x, y)
        if kind == "key":
            self.xdotool("key", "--clearmodifiers", action["key"])
            return "key %s to %s" % (action["key"], where)
        if kind == "type":
            self.xdotool("type", "--delay", 20, "--", action["word"])
            return "typed %r to %s" % (action["word"], where)
        # resize: the windows the window manager frames (a pop-up sizes itself)
        if target.get("popup"):
            return "resize: %s is a pop-up" % where
        # From a quarter of the screen to all of it: smaller, the windows' parts are out of reach.
        w = int((0.25 + 0.75 * action["size"][0]) * road.SCREEN[0])
        h = int((0.25 + 0.75 * action["size"][1]) * road.SCREEN[1])
        self.xdotool("windowsize", target["id"], w, h)
        return "resized %s to %dx%d" % (where, w, h)

    def denied_item(self, target, x, y):
        """The name of a denied menu item under the point, if the target is a pop-up holding one."""
        if target.get("popup") is False:
            return None
        for window in self.probe({"cmd": "tree"})["windows"]:
            for w in walk(window):
                if not w.get("visible"):
                    continue
                for a in w.get("actions", []):
                    g = a.get("geometry")
                    if a.get("name") in DENIED_ACTIONS and g and \
                            g["x"] <= x < g["x"] + g["w"] and g["y"] <= y < g["y"] + g["h"]:
                        return a.get("text") or a.get("name")
        return None

    def note(self, line):
        self.log.write(line + "\n")
        self.log.flush()
        self.recent = (self.recent + [line])[-40:]

    def run(self):
        """The monkey's actions; returns the number done. Raises Failure."""
        deadline = time.monotonic() + self.args.seconds
        step = 0
        while (self.args.steps and step < self.args.steps) or (not self.args.steps and time.monotonic() < deadline):
            step += 1
            action = draw(self.seed, step)
            plan = describe(action)
            try:
                done = self.act(step, action)
            except subprocess.CalledProcessError as e:
                done = "not done (%s)" % e  # a window gone meanwhile
            except (OSError, ValueError) as e:  # the probe's tree cut short
                try:
                    self.app.wait(timeout=QUIT_WAIT)
                except subprocess.TimeoutExpired:
                    raise Failure("the probe did not answer: %s" % e)
                done = "not done: the program ended"
            self.note("step %d: %s: %s" % (step, plan, done))
            self.step = step
            time.sleep(SETTLE)
            if self.app.poll() is not None:
                return step
            self.answer_time()
            self.check()
        return step

    def end_program(self):
        """SIGTERM (the program quits as by its window, and the leak check
        runs), a wait, then the whole group for sure. Whether it ended on
        the SIGTERM."""
        if self.app.poll() is None:
            os.kill(self.pid, signal.SIGTERM)
            try:
                self.app.wait(timeout=QUIT_WAIT)
            except subprocess.TimeoutExpired:
                print_stacks(self.pid)
        ended = self.app.poll() is not None
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.app.pid, sig)
            except ProcessLookupError:
                break
            time.sleep(1)
        self.app.wait()
        return ended


def print_stacks(pid):
    if not shutil.which("gdb"):
        return
    print("--- the threads of %d, which did not end:" % pid)
    try:
        out = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off",
                              "-ex", "thread apply all bt 30"], capture_output=True, text=True, timeout=120).stdout
    except subprocess.TimeoutExpired:
        return
    print("\n".join(line for line in out.splitlines() if line.startswith(("Thread", "#")))[:30000])


def survivors(known):
    """Processes that came to this process (the child subreaper) and still
    run, except those it started itself: pid -> command line."""
    me = os.getpid()
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in known:
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            fields = stat[stat.rindex(")") + 2:].split()
            if int(fields[1]) != me:
                continue
            if fields[0] == "Z":
                os.waitpid(int(entry), os.WNOHANG)
                continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                found[int(entry)] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except (OSError, ValueError, ChildProcessError):
            continue
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--notifier", required=True, help="quorvane-fake-notifications")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--seed", type=int, help="the run's seed (default: a new one, printed)")
    parser.add_argument("--seconds", type=float, default=60.0, help="how long the actions go on")
    parser.add_argument("--steps", type=int, default=0, help="the number of actions instead (repeats a run)")
    parser.add_argument("--hang", type=float, default=HANG, help="seconds without an answer that fail the run")
    args = parser.parse_args()
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1, 2 ** 31)
    for tool in ("Xvfb", "xdotool", "xwininfo", "dbus-run-session"):
        if not shutil.which(tool):
            print("missing", tool)
            return 77
    if not os.path.exists(args.notifier):
        print("missing the notification server", args.notifier)
        return 1
    why = enter_private_network()
    if why:
        print("no private network, so no monkey run:", why)
        return 77
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    length = ("%d actions" % args.steps) if args.steps else ("%.0f s" % args.seconds)
    print("monkey: seed %d, %s" % (args.seed, length), flush=True)
    repeat = "%s --program %s --notifier %s --artifacts %s --seed %d" % (
        os.path.abspath(__file__), args.program, args.notifier, args.artifacts, args.seed)

    monkey = Monkey(args)
    monkey.step = 0
    failure = None
    ended_by_itself = None
    try:
        try:
            monkey.start_display()
            monkey.managed = monkey.window_manager is not None
            monkey.start_program()
            monkey.wait("the probe", lambda: os.path.exists(monkey.probe_path), timeout=120)
            road.step_a_window_up(monkey)
            monkey.pid = monkey.program_pid()
            # Signed in to the demo account, so the stages, cards and panels are there to reach.
            road.step_b_sign_in(monkey)
            monkey.wait("the stages filled", lambda: sum(monkey.stage_counts().values()) > 0, timeout=60)
            # The actions start from the main window (they open the preferences again themselves).
            # (Esc reaches them when they have the focus; if they do not, they stay open for the actions.)
            monkey.key("Escape")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and monkey.find(
                    lambda w: w.get("name") == NAMES["preferences_window"] and w.get("visible")):
                time.sleep(road.POLL)
            monkey.check()
            print("monkey: signed in; the actions start", flush=True)
            steps = monkey.run()
            if monkey.app.poll() is not None:
                status = monkey.app.returncode
                monkey.check()
                if status != 0:
                    raise Failure("the program ended with status %d (137: killed by a signal, a crash)" % status)
                ended_by_itself = steps
            else:
                monkey.screen_shot("monkey-end")
            print("monkey: %d actions, the slowest answer %.2f s" % (steps, monkey.slowest), flush=True)
        except (Failure, StepFailed) as e:
            failure = str(e)
            monkey.screen_shot("monkey-failed")
        finally:
            if monkey.app:
                if not monkey.end_program() and not failure:
                    failure = "the program did not end within %.0f s of SIGTERM" % QUIT_WAIT
                status = monkey.app.returncode
        report = monkey.sanitizer_report()
        if report and (not failure or "sanitizer" not in failure):
            failure = "a sanitizer's report in the program's output:\n%s%s" % (
                report, "\n(and: %s)" % failure if failure else "")
        elif not failure and status != 0:
            failure = "the program ended with status %s after SIGTERM" % status
        known = {p.pid for p in (monkey.app, monkey.xvfb, monkey.window_manager) if p}
        deadline = time.monotonic() + 10
        left = survivors(known)
        while left and time.monotonic() < deadline:
            time.sleep(0.2)
            left = survivors(known)
        if left:
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            if not failure:
                failure = "processes outlived the program: %s" % left
    finally:
        if os.path.exists(monkey.opened_path):
            with open(monkey.opened_path) as f:
                print("monkey: pages shown in the (stand-in) browser:", len(f.readlines()))
        output = monkey.program_output() if os.path.exists(monkey.output_path) else ""
        with open(os.path.join(monkey.artifacts, "monkey-program.log"), "w") as f:
            f.write(output)
        monkey.stop()
    if failure:
        print("--- the last actions:")
        print("\n".join(monkey.recent))
        print("--- the program's output (its end):")
        print(output[-6000:])
        print("FAILED (seed %d, at action %d): %s" % (args.seed, monkey.step, failure))
        print("repeat it: %s --steps %d" % (repeat, max(monkey.step, 1)))
        return 1
    if ended_by_itself is not None:
        print("monkey passed (seed %d): the program quit by its own Quit after %d actions" % (args.seed, ended_by_itself))
    else:
        print("monkey passed (seed %d, %d actions)" % (args.seed, monkey.step))
    return 0


if __name__ == "__main__":
    sys.exit(main())
