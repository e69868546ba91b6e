#!/usr/bin/env python3
"""The whole road in the real program: `quorvane --demo` under Xvfb and a
private session bus, driven only by xdotool (real clicks, typing and keys),
watched through the program's test probe (QV_TEST_PROBE), which reads
the window and can only hurry the refresh cycle and the reachability check.

    road.py --program build/bin/quorvane --notifier build/test-bin/quorvane-fake-notifications \
            --artifacts DIR demo [--steps a,b,...]
    road.py --program build/bin/quorvane --artifacts DIR fresh

Every wait polls the probe until its condition holds; past a generous limit
the step fails with a last screenshot. Exit status 0: every step passed,
77: the tools are missing (CTest counts it as skipped).
"""
import argparse
import base64
import glob
import hashlib
import json
import os
import plistlib
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

WAIT = 30.0  # seconds a condition may take before the step fails
MY_EBAY_DELAY_MS = 4000  # My eBay's first answer held back this long in step c
POLL = 0.2
SCREEN = (1600, 1000)

# The object names the later steps need of the window's pieces. They are
# the names those pieces give their widgets; change them here when a piece
# names a widget differently.
NAMES = {
    "main_window": "RZMainWindow",
    "source_list": "RZSourceListOutlineView",  # class name
    "application_menu": "Quorvane",  # the menu bar's first title
    "preferences_action": "openPreferences",  # its Preferences... item (no key on Linux)
    "preferences_window": "Preferences",
    "accounts_pane": "PreferencesToolbarItemIdentifierAccounts",  # the pane's tool button
    "add_account_button": "addAccount",
    "accounts_list": "accountsTableView",
    "sign_in_window": "AuthorizeWebView",
    "sign_in_view": "webview",
    "consent_title": "Grant application access",  # the consent page's title, shown as the window's
    "accept_colour": (0x36, 0x65, 0xf3),  # the consent page's "Agree" button
    "search_field": "searchFieldField",
    "collection_view": "RZCollectionView",  # class name
    "detail_pane": "itemDetailView",
    "detail_title": "titleLabel",
    "detail_picture": "imageView",
    "detail_pages": "RZItemDetailToolbarView",  # class name: Description / Details / Images
    "detail_description": "Description",
    "detail_web_view": "detailWebEngineView",
    "bid_button_text": "Bid\u2026",
    "bid_amount_field": "maxBidField",
    "bid_arm_button": "armBidButton",
    "bid_fire_button": "fireBidButton",
    "bid_confirm_text": "Place Bid",  # the confirmation's button
    "select_variation_text": "Select Variation\u2026",
    "variation_table": "tableView",  # the variation picker's table
    "purchase_button_text": "Purchase\u2026",
    "buy_now_button_text": "Buy It Now",  # the purchase panel's button
    "confirm_purchase_text": "Purchase",  # the purchase confirmation's button
    "watch_action": "toggleItemOnEbayWatchlistAction",  # the Item menu's "Add to eBay Watchlist"
    "item_menu": "Item",
    "watch_remove_text": "Remove from eBay Watchlist",
    "events_pane": "PreferencesToolbarItemIdentifierCalendarEvents",  # the pane's tool button
    "events_checkbox_text": "Add events for favorites automatically",
    "events_create_text": "Create",  # the "Create Events?" alert's button
    "quit_action": "quit",
    "import_button_text": "Import",  # the "Import Searches?" offer's button
    "imported_search": "Teapots",  # the search the demo's My eBay lists as saved on the site
    "remove_account_button": "removeAccount",
    "favorite_action": "markAsFavoriteAction",  # the Item menu's "Mark as Favorite" (Ctrl+D)
    "favorites_file": "SavedFavorites.data",
}

# The host the program watches to know whether it is online, unless set otherwise.
DEFAULT_REACHABILITY_HOST = ("www.ebay.com", 443)

# Seconds over which something must not happen that has no moment to wait for
# (no Finding request while offline).
QUIET_WINDOW = 2.0

# The picture cache's smallest limit (megabytes of 1,000,000 bytes, as the
# cleaner counts them), which an unset "imageCacheSize" (the demo's fresh
# profile has none) is raised to.
PICTURE_CACHE_LIMIT = 200 * 1000 * 1000
# The old pictures the road puts there before the cleaning's first pass.
OLD_PICTURE_SIZE = 10 * 1000 * 1000
OLD_PICTURE_COUNT = 21  # a bit over the limit

STAGES = ["Outbid", "Winning", "Active", "Won", "Lost", "Expired"]


def kept_gl_driver():
    """Under AddressSanitizer (the sanitizer pass sets ASAN_OPTIONS): Mesa's
    software GL driver, loaded into the program for its whole run. Mesa
    unloads the driver when the program closes its display, and what the
    driver allocated once then looks lost to the leak check at exit."""
    if "ASAN_OPTIONS" not in os.environ:
        return None
    for pattern in ("/usr/lib/*/dri/swrast_dri.so", "/usr/lib*/dri/swrast_dri.so"):
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    return None


class StepFailed(Exception):
    pass


# ---- the probe and the tree ------------------------------------------------

def walk(node):
    yield node
    for child in node.get("children", []):
        yield from walk(child)


def walk_rows(rows):
    for row in rows:
        yield row
        yield from walk_rows(row.get("rows", []))


def parse_ppm(data):
    """Binary PPM (P6, 8 bits) as (width, height, RGB bytes)."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height * 3]


def colour_box(image, colour, tolerance=12):
    """The bounding box {x, y, w, h} of the pixels near a colour, or None."""
    width, height, rgb = image
    r0, g0, b0 = colour
    xs, ys = [], []
    for y in range(0, height, 2):  # every other row and column is enough for a button
        row = rgb[y * width * 3:(y + 1) * width * 3]
        for x in range(0, width, 2):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if abs(r - r0) <= tolerance and abs(g - g0) <= tolerance and abs(b - b0) <= tolerance:
                xs.append(x)
                ys.append(y)
    if len(xs) < 20:
        return None
    return {"x": min(xs), "y": min(ys), "w": max(xs) - min(xs) + 1, "h": max(ys) - min(ys) + 1}


def distinct_colours(image, box):
    """How many colours a box of an image holds."""
    width, height, rgb = image
    seen = set()
    for y in range(max(0, box["y"]), min(height, box["y"] + box["h"])):
        for x in range(max(0, box["x"]), min(width, box["x"] + box["w"])):
            seen.add(bytes(rgb[3 * (y * width + x):3 * (y * width + x) + 3]))
        if len(seen) > 16:
            break
    return len(seen)


def ask_socket(path, request):
    """One JSON request on a local socket; the answer is all it sends until it closes."""
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(10)
    s.connect(path)
    s.sendall(json.dumps(request).encode() + b"\n")
    data = b""
    while True:
        chunk = s.recv(1 << 20)
        if not chunk:
            break
        data += chunk
    s.close()
    return json.loads(data)


def centre(geometry):
    return geometry["x"] + geometry["w"] // 2, geometry["y"] + geometry["h"] // 2


class Road:
    def __init__(self, program, artifacts, demo, notifier=None):
        self.program = program
        # The desktop's notification server, with the program as its child.
        self.notifier = notifier
        self.artifacts = artifacts
        self.demo = demo
        self.home = tempfile.mkdtemp(prefix="quorvane-road-")
        self.probe_path = os.path.join(self.home, "probe.sock")
        self.notices_path = os.path.join(self.home, "notices.sock")
        self.xvfb = None
        self.window_manager = None
        self.app = None
        self.output_path = os.path.join(self.home, "program.log")
        self.display = None
        self.ebay_port = None
        self.last_tree = None
        self.steps = []
        # Run by the quit step right before the quit's keys, and once the
        # program has ended (steps that hold what the quit must keep).
        self.before_quit = []
        self.after_quit = []
        # The old pictures put in the picture cache before the start (p).
        self.old_pictures = []
        os.makedirs(artifacts, exist_ok=True)

    # -- set-up and tear-down --
    def start_display(self):
        # Xvfb picks a free display itself and names it: two road tests
        # starting at once must never share one.
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
                                      "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.time() + 10
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.time()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise StepFailed("Xvfb did not start")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise StepFailed("Xvfb did not start")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.start_window_manager()

    def start_window_manager(self):
        """openbox on the road's own display: the panels are placed, framed
        and dragged as a user's desktop does. It goes with the display."""
        if not shutil.which("openbox"):
            print("no openbox: the road runs without a window manager")
            return
        config = os.path.join(self.home, "openbox")
        os.makedirs(config, exist_ok=True)
        self.window_manager = subprocess.Popen(
            ["openbox", "--sm-disable", "--config-file", os.path.join(config, "rc.xml")],
            env={**os.environ, "DISPLAY": self.display, "HOME": self.home, "XDG_CONFIG_HOME": config},
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.home, "openbox.log"), "w"), start_new_session=True)
        # Up once it owns the screen's window-manager selection.
        deadline = time.time() + 10
        while time.time() < deadline:
            probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                   env={**os.environ, "DISPLAY": self.display}, capture_output=True, text=True)
            if "window id" in probe.stdout:
                return
            if self.window_manager.poll() is not None:
                print("openbox ended with status", self.window_manager.returncode)
                break
            time.sleep(POLL)
        with open(os.path.join(self.home, "openbox.log"), errors="replace") as f:
            raise StepFailed("openbox did not start: " + f.read()[-2000:])

    def environment(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
        env.update({"HOME": self.home, "DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb",
                    "QV_TEST_PROBE": self.probe_path, "QV_REPORT_WINDOW_SHOWN": "1",
                    # A transfer on the window's thread ends the program: the road fails.
                    "QV_TESTING": "1", "LANG": "C.UTF-8",
                    # The demo's rival outbids only when step i says so.
                    "QUORVANE_DEMO_RIVAL_AFTER": "0"})
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        # Under AddressSanitizer: Chromium inside Qt WebEngine frees some of its
        # objects through a base of another size; only that check is off.
        sanitizer = ["new_delete_type_mismatch=0"]
        if kept_gl_driver():
            # The driver goes before the sanitizer's runtime in the load order.
            sanitizer.append("verify_asan_link_order=0")
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS")] + sanitizer))
        return env

    def start_program(self):
        command = [self.program] + (["--demo"] if self.demo else [])
        driver = kept_gl_driver()
        if driver:
            command = ["env", "LD_PRELOAD=" + driver] + command
        if self.demo:
            # A private session bus with a notification server on it; the
            # fresh machine has none at all.
            command = ["dbus-run-session", "--", self.notifier, self.notices_path, "--"] + command
        self.output = open(self.output_path, "w")
        self.app = subprocess.Popen(command, env=self.environment(), stdout=self.output, stderr=subprocess.STDOUT,
                                    start_new_session=True)

    def stop(self):
        if self.app and self.app.poll() is None:
            os.killpg(self.app.pid, signal.SIGKILL)
            self.app.wait()
        if self.window_manager and self.window_manager.poll() is None:
            self.window_manager.terminate()
            try:
                self.window_manager.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.window_manager.pid, signal.SIGKILL)
                self.window_manager.wait()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def program_pid(self):
        """The program's own process (under dbus-run-session in the demo)."""
        if not self.demo:
            return self.app.pid
        wanted = os.path.basename(self.program)
        for pid in self.descendants(self.app.pid):
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().strip() == wanted[:15]:
                        return pid
            except OSError:
                pass
        return self.app.pid

    @staticmethod
    def descendants(pid):
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            return []
        out = []
        for c in children:
            out.append(c)
            out.extend(Road.descendants(c))
        return out

    def program_output(self):
        with open(self.output_path, errors="replace") as f:
            return f.read()

    # -- the probe --
    def probe(self, request):
        return ask_socket(self.probe_path, request)

    def tree(self):
        self.last_tree = self.probe({"cmd": "tree"})
        return self.last_tree

    def widgets(self, tree=None):
        tree = tree or self.tree()
        for window in tree["windows"]:
            yield from walk(window)

    def find(self, pred, tree=None):
        for w in self.widgets(tree):
            if pred(w):
                return w
        return None

    def screenshot(self, name, window=""):
        try:
            answer = self.probe({"cmd": "grab", "window": window})
        except OSError as e:
            print("no screenshot %s: %s" % (name, e))
            return None
        if "png" not in answer:
            print("no screenshot %s: %s" % (name, answer.get("error")))
            return None
        path = os.path.join(self.artifacts, name + ".png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(answer["png"]))
        print("screenshot:", path)
        return path

    def screen_shot(self, name):
        """The whole screen as the user sees it (window frames, pop-ups)."""
        return self.screenshot(name, "screen")

    def pixels(self, window):
        """The window's picture as (width, height, RGB bytes), or None."""
        answer = self.probe({"cmd": "grab", "window": window, "format": "ppm"})
        if "ppm" not in answer:
            return None
        return parse_ppm(base64.b64decode(answer["ppm"]))

    def wait(self, what, condition, timeout=WAIT):
        """Polls until condition() answers a true value, which it returns."""
        deadline = time.time() + timeout
        last_error = None
        while time.time() < deadline:
            if self.app and self.app.poll() is not None:
                raise StepFailed("the program ended (status %s) while waiting for %s\n%s"
                                 % (self.app.returncode, what, self.program_output()[-4000:]))
            try:
                value = condition()
                if value:
                    return value
            except (OSError, ValueError, KeyError) as e:
                last_error = e
            time.sleep(POLL)
        name = "failed-" + re.sub(r"[^a-z0-9]+", "-", what.lower()).strip("-")
        self.screenshot(name)  # the active window (a dialog, a panel)
        self.screenshot(name + "-main", NAMES["main_window"])
        if self.last_tree:
            with open(os.path.join(self.artifacts, name + "-tree.json"), "w") as f:
                json.dump(self.last_tree, f, indent=1)
        raise StepFailed("timed out after %.0f s waiting for %s (last error: %s)" % (timeout, what, last_error))

    def hold(self, what, seconds, check):
        """Runs check() every poll for a few seconds while the program lives:
        for what must not happen, which has no moment to wait for."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.app and self.app.poll() is not None:
                raise StepFailed("the program ended (status %s) during %s\n%s"
                                 % (self.app.returncode, what, self.program_output()[-4000:]))
            check()
            time.sleep(POLL)
        self.tree()  # the window's thread answers after all

    # -- input, only through the X server --
    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env={**os.environ, "DISPLAY": self.display},
                       check=True, stdout=subprocess.DEVNULL)

    def click(self, geometry):
        x, y = centre(geometry)
        if not (0 <= x < SCREEN[0] and 0 <= y < SCREEN[1]):
            self.screenshot("failed-off-screen")
            raise StepFailed("the click's target %s is off the screen" % geometry)
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", 1)

    def right_click(self, geometry):
        x, y = centre(geometry)
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", 3)

    def move_window(self, title, x, y):
        """Moves a window as a user drags it aside."""
        self.xdotool("search", "--name", "^%s$" % re.escape(title), "windowmove", x, y)

    def type(self, text):
        self.xdotool("type", "--delay", 40, text)

    def key(self, *keys):
        self.xdotool("key", *keys)

    # -- the desktop's notifications --
    def notifications(self, request):
        return ask_socket(self.notices_path, request)

    def notices(self):
        return self.notifications({"cmd": "notices"})["notices"]

    # -- the demo servers --
    def requests(self):
        url = "http://127.0.0.1:%d/demo/requests" % self.ebay_port
        with urllib.request.urlopen(url, timeout=5) as r:
            return json.loads(r.read())["requests"]

    def delay(self, call, ms):
        url = "http://127.0.0.1:%d/demo/delay?call=%s&ms=%d" % (self.ebay_port, call, ms)
        urllib.request.urlopen(url, timeout=5).read()

    def outbid(self):
        url = "http://127.0.0.1:%d/demo/outbid" % self.ebay_port
        with urllib.request.urlopen(url, timeout=5) as r:
            return json.loads(r.read())

    def set_reachable(self, reachable):
        """Takes the demo's network away (the port the program watches
        refuses) or brings it back; the eBay server answers throughout."""
        url = "http://127.0.0.1:%d/demo/network?reachable=%d" % (self.ebay_port, 1 if reachable else 0)
        with urllib.request.urlopen(url, timeout=5) as r:
            if json.loads(r.read()).get("reachable") != reachable:
                raise StepFailed("the demo's network did not become %s" % ("reachable" if reachable else "unreachable"))

    def finding_count(self):
        return sum(1 for r in self.requests() if r["service"] == "finding")

    def calls(self):
        return [r["call"] for r in self.requests()]

    def servers_alive(self):
        try:
            self.requests()
            return True
        except OSError:
            return False

    # -- what the steps read --
    def main_window(self, tree=None):
        return self.find(lambda w: w.get("name") == NAMES["main_window"], tree)

    def source_rows(self, tree=None):
        view = self.find(lambda w: w.get("class") == NAMES["source_list"] and w.get("visible"), tree)
        return list(walk_rows(view.get("rows", []))) if view else None

    def stage_counts(self, tree=None):
        rows = self.source_rows(tree) or []
        return {r["text"]: r.get("roles", {}).get("2", 0) for r in rows if r["text"] in STAGES}

    def search_rows(self, tree=None):
        """The saved searches' rows (the source list's first group)."""
        view = self.find(lambda w: w.get("class") == NAMES["source_list"] and w.get("visible"), tree)
        groups = view.get("rows", []) if view else []
        return groups[0].get("rows", []) if groups else []

    def cards(self, tree=None):
        view = self.find(lambda w: w.get("class") == NAMES["collection_view"] and w.get("visible"), tree)
        return view.get("rows", []) if view else []


# ---- the steps ---------------------------------------------------------------

def step_a_window_up(road):
    """The window is up with the six stages, their counts empty."""
    def ready():
        tree = road.tree()
        window = road.main_window(tree)
        if not window or not window.get("visible"):
            return None
        counts = road.stage_counts(tree)
        return (window, counts) if len(counts) == 6 else None
    window, counts = road.wait("the main window with the six stages", ready)
    expected_title = "Quorvane (Demo)" if road.demo else "Quorvane"
    if window.get("title") != expected_title:
        raise StepFailed("window title %r, expected %r" % (window.get("title"), expected_title))
    if any(counts.values()):
        raise StepFailed("the stages are not empty: %s" % counts)
    view = road.find(lambda w: w.get("class") == NAMES["source_list"] and w.get("visible"))
    if view.get("currentText") != "Active":
        raise StepFailed("the selected row is %r, not Active" % view.get("currentText"))
    # Help > Try the Demo…, offered outside the demo only.
    demo_item = next((a for w in road.widgets() for a in w.get("actions", []) if a.get("name") == "tryTheDemo"), None)
    if not demo_item or demo_item["enabled"] == road.demo:
        raise StepFailed("the Help menu's demo item is %s" % demo_item)
    if road.demo:
        match = road.wait("the demo servers' port in the log",
                          lambda: re.search(r"servers on port (\d+)", road.program_output()))
        road.ebay_port = int(match.group(1))
        if not road.servers_alive():
            raise StepFailed("the demo servers do not answer")
    road.screenshot("a-window-up")


def choose_menu_item(road, menu_title, action_name):
    """Clicks a title of the menu bar, then the item (by its action's name) in the menu it opens."""
    def bar_item():
        for w in road.widgets():
            if w.get("class") == "QMenuBar" and w.get("visible"):
                for a in w.get("actions", []):
                    if a.get("text") == menu_title and "geometry" in a:
                        return a
        return None
    road.click(road.wait("the menu bar's %s" % menu_title, bar_item)["geometry"])

    def menu_item():
        for w in road.widgets():
            if w.get("visible"):
                for a in w.get("actions", []):
                    if a.get("name") == action_name and a.get("enabled") and "geometry" in a:
                        return a
        return None
    road.click(road.wait("the menu item %s" % action_name, menu_item)["geometry"])


def open_preferences_pane(road, title, button_name):
    """Preferences from the application menu, then the pane's tool bar button."""
    choose_menu_item(road, NAMES["application_menu"], NAMES["preferences_action"])
    road.wait("the preferences window", lambda: road.find(
        lambda w: w.get("name") == NAMES["preferences_window"] and w.get("visible")))
    pane = road.wait("the %s pane's button" % title, lambda: road.find(
        lambda w: w.get("name") == button_name and w.get("visible")))
    road.click(pane["geometry"])


def step_b_sign_in(road):
    """Preferences -> Accounts -> Add: the consent page, its button, demo_buyer listed."""
    if "c" in road.steps:
        # My eBay's first answer, right after the sign-in, is held back: step c
        # watches the window meanwhile.
        road.delay("GetMyeBayBuying", MY_EBAY_DELAY_MS)
    open_preferences_pane(road, "Accounts", NAMES["accounts_pane"])
    add = road.wait("the Add button", lambda: road.find(
        lambda w: w.get("name") == NAMES["add_account_button"] and w.get("visible") and w.get("enabled")))
    road.click(add["geometry"])
    road.wait("the consent page's request", lambda: "authorize" in road.calls())
    sign_in = road.wait("the consent page in the sign-in window", lambda: road.find(
        lambda w: w.get("name") == NAMES["sign_in_window"] and w.get("visible") and
        w.get("title") == NAMES["consent_title"]))

    # The "Agree" button, found by its colour once the page has painted.
    def agree():
        image = road.pixels(NAMES["sign_in_window"])
        return image and colour_box(image, NAMES["accept_colour"])
    button = road.wait("the consent page's Agree button painted", agree)
    road.screenshot("b-consent-page", NAMES["sign_in_window"])
    window = sign_in["geometry"]
    road.click({"x": window["x"] + button["x"], "y": window["y"] + button["y"], "w": button["w"], "h": button["h"]})
    road.wait("the token exchange and GetUser", lambda: {"token", "GetUser"} <= set(road.calls()))
    road.wait("the sign-in window closed", lambda: not road.find(
        lambda w: w.get("name") == NAMES["sign_in_window"] and w.get("visible")))
    road.wait("demo_buyer in the accounts list", lambda: road.find(
        lambda w: w.get("name") == NAMES["accounts_list"] and w.get("visible") and
        any(r["text"] == "demo_buyer" for r in walk_rows(w.get("rows", [])))))
    road.screenshot("b-signed-in", NAMES["preferences_window"])


def step_c_stages_fill(road):
    """My eBay fills the stages; with its route delayed the probe still answers."""
    expected = {"Outbid": 1, "Winning": 1, "Active": 3, "Won": 1, "Lost": 1, "Expired": 1}
    road.wait("My eBay asked for", lambda: "GetMyeBayBuying" in road.calls())
    asked = time.time()
    slowest = 0.0
    answers_while_held = 0

    def filled():
        nonlocal slowest, answers_while_held
        start = time.time()
        counts = road.stage_counts()
        slowest = max(slowest, time.time() - start)
        if time.time() < asked + MY_EBAY_DELAY_MS / 1000.0:
            answers_while_held += 1
        return counts == expected
    road.wait("the stages %s" % expected, filled, timeout=60)
    road.delay("GetMyeBayBuying", 0)
    if slowest > 2.0:
        raise StepFailed("the window did not answer the probe for %.1f s while My eBay was slow" % slowest)
    if answers_while_held < 3:
        raise StepFailed("the window answered only %d times while My eBay's answer was held back"
                         % answers_while_held)
    road.screenshot("c-stages-filled")


def step_d_search(road):
    """"vintage lamp" + Return: the search selected, 24 cards, its unread badge."""
    field = road.wait("the search field", lambda: road.find(
        lambda w: w.get("name") == NAMES["search_field"] and w.get("visible") and w.get("enabled")))
    road.click(field["geometry"])
    road.type("vintage lamp")
    road.wait("the typed words in the search field", lambda: road.find(
        lambda w: w.get("name") == NAMES["search_field"] and w.get("text") == "vintage lamp"))
    road.key("Return")

    def selected():
        tree = road.tree()
        view = road.find(lambda w: w.get("class") == NAMES["source_list"] and w.get("visible"), tree)
        rows = road.source_rows(tree) or []
        row = next((r for r in rows if r["text"].lower() == "vintage lamp"), None)
        return row and view.get("currentText", "").lower() == "vintage lamp" and \
            len(road.cards(tree)) == 24 and row.get("roles", {}).get("2", 0) > 0
    road.wait("the search selected with 24 cards and its badge", selected, timeout=60)
    road.screenshot("d-search")


def step_n_mark_all_read(road):
    """The search row's "Mark All as Read": its count and every card's unread dot go at once."""
    def search_row():
        return next((r for r in (road.source_rows() or []) if r["text"].lower() == "vintage lamp"), None)
    row = road.wait("the search row with its count", lambda: (search_row() or {}).get("roles", {}).get("2") and
                    search_row())
    if not any(c.get("roles", {}).get("3") for c in road.cards()):
        raise StepFailed("no card shows an unread dot before Mark All as Read")
    road.right_click(row["geometry"])

    def mark_all():
        for w in road.widgets():
            if w.get("class") == "QMenu" and w.get("visible"):
                for a in w.get("actions", []):
                    if a.get("name") == "markAllItemsAsRead" and a.get("enabled") and "geometry" in a:
                        return a
        return None
    road.click(road.wait("the row's Mark All as Read", mark_all)["geometry"])
    marked = time.time()

    def all_read():
        tree = road.tree()
        rows = road.source_rows(tree) or []
        count = next((r.get("roles", {}).get("2", 0) for r in rows if r["text"].lower() == "vintage lamp"), None)
        cards = road.cards(tree)
        return count == 0 and cards and not any(c.get("roles", {}).get("3") for c in cards)
    road.wait("the count and the unread dots gone", all_read, timeout=3)
    shown = time.time()
    print("marked all read, shown after %.2f s" % (shown - marked))
    # The picture once the dots' half-second fade is over.
    road.wait("the dots' fade", lambda: time.time() - shown >= 0.6)
    road.screenshot("n-all-read", NAMES["main_window"])


def open_card(road, index):
    """Clicks the card at index of the list; answers its title as the detail pane shows it."""
    cards = road.wait("the cards", lambda: len(road.cards()) > index and road.cards())
    before = road.find(lambda w: w.get("name") == NAMES["detail_title"] and w.get("visible"))
    old = before.get("text") if before else None
    road.click(cards[index]["geometry"])

    def shown():
        title = road.find(lambda w: w.get("name") == NAMES["detail_title"] and w.get("visible"))
        return title and title.get("text") and title.get("text") != old and title["text"]
    return road.wait("the detail pane's title for card %d" % index, shown)


def step_e_open_item(road):
    """A card clicked: its title, a picture that is not blank, the Description page."""
    title = open_card(road, 0)
    road.wait("the pictures requested", lambda: any(r["service"] == "pictures" for r in road.requests()))

    def picture():
        widget = road.find(lambda w: w.get("name") == NAMES["detail_picture"] and w.get("visible"))
        window = road.main_window()
        image = road.pixels(NAMES["main_window"])
        if not (widget and window and image):
            return None
        g, wg = widget["geometry"], window["geometry"]
        box = {"x": g["x"] - wg["x"], "y": g["y"] - wg["y"], "w": g["w"], "h": g["h"]}
        return distinct_colours(image, box) > 16
    road.wait("the detail picture painted (more than a few colours)", picture)

    def description():
        bar = road.find(lambda w: w.get("class") == NAMES["detail_pages"] and w.get("visible"))
        web = road.find(lambda w: w.get("name") == NAMES["detail_web_view"] and w.get("visible"))
        return bar and NAMES["detail_description"] in bar.get("selectedKeywords", []) and \
            web and web.get("url", "").startswith("qrc:")
    road.wait("the Description page", description)
    road.screenshot("e-item-%s" % re.sub(r"[^a-z0-9]+", "-", title.lower())[:30], NAMES["main_window"])


def arm_bid(road, amount_text, panel_shown=None):
    """Opens the bid panel of the selected item, types the amount and arms
    it (panel_shown runs once the panel is up); answers the Fire button."""
    bid = road.wait("the Bid button", lambda: road.find(
        lambda w: w.get("text") == NAMES["bid_button_text"] and w.get("visible") and w.get("enabled")))
    road.click(bid["geometry"])
    amount = road.wait("the bid amount field", lambda: road.find(
        lambda w: w.get("name") == NAMES["bid_amount_field"] and w.get("visible") and w.get("enabled")))
    if panel_shown:
        panel_shown()
    road.click(amount["geometry"])
    road.key("ctrl+a")
    road.type(amount_text)
    road.wait("%s in the field" % amount_text, lambda: road.find(
        lambda w: w.get("name") == NAMES["bid_amount_field"] and w.get("text") == amount_text))
    arm = road.wait("Arm", lambda: road.find(
        lambda w: w.get("name") == NAMES["bid_arm_button"] and w.get("visible") and w.get("enabled")))
    road.click(arm["geometry"])
    return road.wait("Fire", lambda: road.find(
        lambda w: w.get("name") == NAMES["bid_fire_button"] and w.get("visible") and w.get("enabled")))


def step_f_bid(road):
    """Bid: the panel, 12.50 typed, Arm, Fire; PlaceOffer at the fake; Winning 2."""
    fire = arm_bid(road, "12.50", lambda: check_panel_over_main_window(
        road, lambda w: road.find(lambda x: x.get("name") == NAMES["bid_amount_field"], {"windows": [w]}),
        "f-bid-panel-placed"))
    road.screenshot("f-armed")
    road.click(fire["geometry"])
    # The program asks once more, naming the amount.
    confirm = road.wait("the bid's confirmation naming 12.50", lambda: road.find(
        lambda w: w.get("text") == NAMES["bid_confirm_text"] and w.get("visible") and w.get("class") == "QPushButton"
        and any("12.50" in (x.get("text") or "") for x in road.widgets() if x.get("visible"))))
    road.screenshot("f-confirm")
    road.click(confirm["geometry"])
    road.wait("PlaceOffer with 12.50 at the fake", lambda: any(
        r["call"] == "PlaceOffer" and r.get("maxBid") == "12.50" for r in road.requests()))
    road.wait("Winning 2", lambda: road.stage_counts().get("Winning") == 2, timeout=60)
    road.screenshot("f-bid", NAMES["main_window"])
    # The panel stays open; out of the way of the menus and the cards. It
    # animates its own size after a bid: it is moved once that has settled.
    def panel():
        return next(w for w in road.tree()["windows"] if w.get("visible") and
                    road.find(lambda x: x.get("name") == NAMES["bid_amount_field"], {"windows": [w]}))
    last = [None]

    def settled(condition=lambda g: True):
        g = panel()["geometry"]
        still, last[0] = g == last[0], g
        return still and condition(g)
    road.wait("the bid panel settled", settled)
    shown = panel()
    road.move_window(shown["title"], SCREEN[0] - shown["geometry"]["w"], SCREEN[1] - shown["geometry"]["h"])
    road.wait("the bid panel moved aside and settled", lambda: settled(lambda g: g["x"] > 0))


def check_panel_over_main_window(road, is_panel, shot):
    """A panel opens over the main window, its title bar on the screen: under a
    window manager it can be dragged and closed from there."""
    def panel():
        return next((w for w in road.tree()["windows"] if w.get("visible") and w.get("name") != NAMES["main_window"]
                     and is_panel(w)), None)
    shown = road.wait("the panel", panel)
    main = road.main_window()["geometry"]
    if road.window_manager:
        # Placed, and framed, by the window manager: the frame's title bar
        # lies above the panel's own top.
        road.wait("the panel framed", lambda: panel()["geometry"]["y"] > 0)
    g = panel()["geometry"]
    inside = main["x"] <= g["x"] and g["x"] + g["w"] <= main["x"] + main["w"] and main["y"] < g["y"] < main["y"] + main["h"]
    if not inside or g["y"] <= 0:
        road.screen_shot("failed-" + shot)
        raise StepFailed("the panel %s is not over the main window %s" % (g, main))
    road.screen_shot(shot)
    return shown


def uncovered_card(road, start):
    """The first card from index start whose middle no other window covers (the bid panel stays open)."""
    tree = road.tree()
    others = [w["geometry"] for w in tree["windows"]
              if w.get("visible") and w.get("name") != NAMES["main_window"]]
    for index, card in enumerate(road.cards(tree)):
        x, y = centre(card["geometry"])
        if index >= start and y < SCREEN[1] and not any(
                o["x"] <= x < o["x"] + o["w"] and o["y"] <= y < o["y"] + o["h"] for o in others):
            return index
    raise StepFailed("every card is covered by %s" % others)


def step_g_watch(road):
    """Another card, "Add to eBay Watchlist": AddToWatchList at the fake; Active 4."""
    open_card(road, uncovered_card(road, 1))
    choose_menu_item(road, NAMES["item_menu"], NAMES["watch_action"])
    road.wait("AddToWatchList at the fake", lambda: "AddToWatchList" in road.calls())
    road.wait("Active 4", lambda: road.stage_counts().get("Active") == 4, timeout=60)
    road.screenshot("g-watch", NAMES["main_window"])


def step_i_unwatch(road):
    """The watched card: the Item menu offers "Remove from eBay Watchlist"; RemoveFromWatchList; "Add" again."""
    def watch_item():
        for w in road.widgets():
            for a in w.get("actions", []):
                if a.get("name") == NAMES["watch_action"]:
                    return a
        return None

    # The menu's text is set when the menu opens: open it and read the item.
    choose_menu_item_text = NAMES["watch_remove_text"]

    def bar_item():
        for w in road.widgets():
            if w.get("class") == "QMenuBar" and w.get("visible"):
                for a in w.get("actions", []):
                    if a.get("text") == NAMES["item_menu"] and "geometry" in a:
                        return a
        return None
    road.click(road.wait("the menu bar's Item", bar_item)["geometry"])
    item = road.wait('"%s" in the Item menu' % choose_menu_item_text, lambda: (
        lambda a: a if a and a.get("text") == choose_menu_item_text and a.get("enabled") and "geometry" in a
        else None)(watch_item()))
    road.screenshot("i-remove-offered")
    road.click(item["geometry"])
    road.wait("RemoveFromWatchList at the fake", lambda: "RemoveFromWatchList" in road.calls())
    # The favourite stays; the menu offers adding it again.
    road.click(road.wait("the menu bar's Item", bar_item)["geometry"])
    road.wait('"Add to eBay Watchlist" in the Item menu', lambda: (
        lambda a: a and a.get("text") == "Add to eBay Watchlist" and "geometry" in a)(watch_item()))
    road.screenshot("i-unwatched")
    road.key("Escape")
    road.wait("the Item menu closed", lambda: not any(
        w.get("class") == "QMenu" and w.get("visible") for w in road.widgets()))


def calendar_files(road):
    folder = os.path.join(road.home, ".cache", "Quorvane", "Demo", "data", "Quorvane", "Calendars")
    if not os.path.isdir(folder):
        return {}
    found = {}
    for name in os.listdir(folder):
        if name.endswith(".ics"):
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                found[name] = f.read()
    return found


def step_j_calendar(road):
    """Preferences -> Events: events for favourites on, "Create": the running favourites' events in Quorvane.ics."""
    open_preferences_pane(road, "Events", NAMES["events_pane"])
    box = road.wait("the events check box", lambda: road.find(
        lambda w: w.get("text") == NAMES["events_checkbox_text"] and w.get("visible") and w.get("enabled")))
    road.click(box["geometry"])
    create = road.wait('the "Create Events?" alert', lambda: road.find(
        lambda w: w.get("class") == "QPushButton" and w.get("text") == NAMES["events_create_text"] and
        w.get("visible")))
    road.screenshot("j-create-events")
    road.click(create["geometry"])

    def events():
        text = calendar_files(road).get("Quorvane.ics", "")
        # An event per running favourite (Outbid, Winning, Active: at least
        # the three watched ones), each at its listing's end with its link.
        return text.count("BEGIN:VEVENT") >= 3 and text.count("URL:https://www.ebay.com/itm/") == \
            text.count("BEGIN:VEVENT") and "DTSTART:" in text
    road.wait("the running favourites' events in Quorvane.ics", events, timeout=60)
    road.screenshot("j-events", NAMES["preferences_window"])
    # Esc on the open Sound pop-up closes the pop-up, not the window.
    sound = road.wait("the Sound pop-up", lambda: road.find(
        lambda w: w.get("name") == "soundsPopupButton" and w.get("visible") and w.get("enabled")))
    road.click(sound["geometry"])

    def popup_open():
        return any(w.get("visible") and w.get("class") == "QComboBoxPrivateContainer" for w in road.tree()["windows"])
    road.wait("the Sound pop-up's list", popup_open)
    road.screen_shot("j-sound-popup-open")
    road.key("Escape")
    road.wait("the pop-up closed by Esc", lambda: not popup_open())
    if not road.find(lambda w: w.get("name") == NAMES["preferences_window"] and w.get("visible")):
        road.screen_shot("failed-j-esc")
        raise StepFailed("Esc on the pop-up closed the preferences window too")
    road.screen_shot("j-esc-closed-only-the-popup")
    road.key("Escape")
    road.wait("the preferences window closed by the next Esc", lambda: not road.find(
        lambda w: w.get("name") == NAMES["preferences_window"] and w.get("visible")))


def step_k_outbid_push(road):
    """The demo's rival outbids while another program is in front: a desktop notification; its click selects the item."""
    env = {**os.environ, "DISPLAY": road.display}
    # As a user would: the program's window has the focus, then another
    # program's window takes it. (Without a window manager nothing hands the
    # focus back after a panel closes, so the program's own window gets it first.)
    title = road.main_window()["title"]
    road.xdotool("search", "--name", "^%s$" % re.escape(title), "windowfocus", "--sync")
    road.wait("the program in front", lambda: road.tree().get("applicationActive") is True)
    other = subprocess.Popen(["xmessage", "-geometry", "+%d+%d" % (SCREEN[0] - 300, SCREEN[1] - 120),
                              "another program"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        found = road.wait("another program's window", lambda: subprocess.run(
            ["xdotool", "search", "--class", "Xmessage"], env=env, capture_output=True, text=True).stdout.split())
        road.xdotool("windowfocus", "--sync", found[0])
        road.wait("the program in the background", lambda: road.tree().get("applicationActive") is False)
        before = road.stage_counts()
        outbid = road.outbid()
        pushed = time.time()
        if not outbid.get("itemID") or not outbid.get("pushed"):
            raise StepFailed("the demo did not outbid: %s" % outbid)
        notice = road.wait("the Outbid notification", lambda: next(
            (n for n in road.notices() if n["summary"] == "Outbid" and outbid["title"] in n["body"]), None))
        # The push's own My eBay refresh moves the item: seconds, not the next cycle's three minutes.
        road.wait("Outbid and Winning counted again after the push", lambda: (
            lambda c: c.get("Outbid") == before.get("Outbid", 0) + 1 and c.get("Winning") == before.get("Winning", 0) - 1
        )(road.stage_counts()), timeout=20)
        print("the stages followed the push after %.1f s" % (time.time() - pushed))
        road.screenshot("k-counts-after-push", NAMES["main_window"])
    finally:
        other.terminate()
        other.wait()
    if "default" not in notice["actions"]:
        raise StepFailed("the notification cannot be clicked: %s" % notice)
    road.notifications({"cmd": "click", "id": notice["id"]})
    road.wait("the outbid item in the detail pane", lambda: road.find(
        lambda w: w.get("name") == NAMES["detail_title"] and w.get("visible") and w.get("text") == outbid["title"]))
    view = road.find(lambda w: w.get("class") == NAMES["source_list"] and w.get("visible"))
    if view.get("currentText") != "Outbid":
        raise StepFailed("the clicked push selected %r, not Outbid" % view.get("currentText"))
    road.screenshot("k-outbid", NAMES["main_window"])


def step_l_esc_closes_panel(road):
    """Esc closes the bid panel left open by f."""
    def panel():
        return next((w for w in road.tree()["windows"] if w.get("visible") and
                     road.find(lambda x: x.get("name") == NAMES["bid_amount_field"], {"windows": [w]})), None)
    shown = road.wait("the bid panel still open", panel)
    g = shown["geometry"]
    # The countdown at its top: a click there only makes the panel the active window.
    road.click({"x": g["x"] + g["w"] // 2 - 10, "y": g["y"] + 20, "w": 20, "h": 20})
    road.key("Escape")
    road.wait("the bid panel closed by Esc", lambda: panel() is None)
    road.screenshot("l-panel-closed", NAMES["main_window"])


def step_m_variation_purchase(road):
    """The teapot's colours: Buy opens the picker, not the panel; a colour, Buy It Now, Purchase: Won 2."""
    active = road.wait("the Active row", lambda: next(
        (r for r in (road.source_rows() or []) if r["text"] == "Active" and r.get("geometry")), None))
    road.click(active["geometry"])
    cards = road.wait("the Active cards", lambda: len(road.cards()) >= 3 and road.cards())

    def teapot_shown():
        title = road.find(lambda w: w.get("name") == NAMES["detail_title"] and w.get("visible"))
        return title and "Teapot" in (title.get("text") or "")
    # The first card clicked, then the keys walk the list card by card
    # (the cards stand in several columns; the last ones lie below the
    # screen's edge) until the teapot is shown.
    road.click(cards[0]["geometry"])
    for keys in [None] + ["Right"] * (len(cards) - 1):
        if keys:
            road.key(keys)
        try:
            road.wait("the teapot in the detail pane", teapot_shown, timeout=4)
            break
        except StepFailed:
            continue
    else:
        raise StepFailed("no teapot among the Active cards")
    choose = road.wait("Select Variation…", lambda: road.find(
        lambda w: w.get("text") == NAMES["select_variation_text"] and w.get("visible") and w.get("enabled")))
    road.click(choose["geometry"])
    picker = road.wait("the colours to choose from", lambda: road.find(
        lambda w: w.get("name") == NAMES["variation_table"] and w.get("visible") and
        any(r.get("geometry") for r in w.get("rows", []))))
    # Without a colour no purchase panel opens.
    if any(w.get("visible") and (w.get("title") or "").startswith("Purchase Item #") for w in road.tree()["windows"]):
        raise StepFailed("the purchase panel opened before a colour was chosen")
    road.screenshot("m-colours")
    road.click(picker["rows"][0]["geometry"])
    purchase = road.wait("Purchase… after the choice", lambda: road.find(
        lambda w: w.get("text") == NAMES["purchase_button_text"] and w.get("visible") and w.get("enabled")))
    road.click(purchase["geometry"])
    buy = road.wait("the panel's Buy It Now", lambda: road.find(
        lambda w: w.get("text") == NAMES["buy_now_button_text"] and w.get("class") == "QPushButton" and
        w.get("visible") and w.get("enabled")))
    check_panel_over_main_window(road, lambda w: (w.get("title") or "").startswith("Purchase Item #"),
                                 "m-purchase-panel-placed")
    buy = road.find(lambda w: w.get("text") == NAMES["buy_now_button_text"] and w.get("class") == "QPushButton" and
                    w.get("visible") and w.get("enabled"))
    road.screenshot("m-panel")
    road.click(buy["geometry"])
    confirm = road.wait("the confirmation's Purchase", lambda: road.find(
        lambda w: w.get("text") == NAMES["confirm_purchase_text"] and w.get("class") == "QPushButton" and
        w.get("visible")))
    road.click(confirm["geometry"])
    road.wait("PlaceOffer Purchase at the fake", lambda: any(
        r["call"] == "PlaceOffer" and r.get("action") == "Purchase" for r in road.requests()))
    ok = road.wait("the purchase's OK", lambda: road.find(
        lambda w: w.get("text") == "OK" and w.get("class") == "QPushButton" and w.get("visible")))
    road.screenshot("m-purchased")
    road.click(ok["geometry"])
    road.wait("Won 2", lambda: road.stage_counts().get("Won") == 2, timeout=60)
    road.screenshot("m-won", NAMES["main_window"])
    # The purchase panel stays open over the main window: Esc closes it for
    # the next steps.
    def purchase_panel():
        return next((w for w in road.tree()["windows"] if w.get("visible") and
                     (w.get("title") or "").startswith("Purchase Item #")), None)
    shown = purchase_panel()
    if shown:
        g = shown["geometry"]
        road.click({"x": g["x"] + g["w"] - 30, "y": g["y"] + 20, "w": 20, "h": 20})
        road.key("Escape")
        road.wait("the purchase panel closed by Esc", lambda: purchase_panel() is None)


def alert_button(road, text):
    """A shown alert's push button by its text."""
    return road.find(lambda w: w.get("class") == "QPushButton" and w.get("text") == text and w.get("visible"))


def step_s_import_searches(road):
    """My eBay lists a search saved on the site: the offer to import it accepted, the search in the source list."""
    offer = road.wait('the "Import Searches?" offer', lambda: alert_button(road, NAMES["import_button_text"]),
                      timeout=60)
    road.screen_shot("s-import-offer")
    road.click(offer["geometry"])
    done = road.wait('"Searches Imported" and its OK', lambda: not alert_button(road, NAMES["import_button_text"]) and
                     alert_button(road, "OK"))
    road.screen_shot("s-imported-count")
    road.click(done["geometry"])
    road.wait("%s in the source list" % NAMES["imported_search"], lambda: any(
        r["text"] == NAMES["imported_search"] for r in (road.source_rows() or [])))
    road.wait("the alerts closed", lambda: not alert_button(road, "OK"))
    road.screenshot("s-imported-search", NAMES["main_window"])


def bid_panel(road):
    return next((w for w in road.tree()["windows"] if w.get("visible") and
                 road.find(lambda x: x.get("name") == NAMES["bid_amount_field"], {"windows": [w]})), None)


def step_o_bid_without_account(road):
    """A bid armed, its account removed in Preferences, then Fire: nothing reaches the fake."""
    outbid = road.wait("the Outbid row", lambda: next(
        (r for r in (road.source_rows() or []) if r["text"] == "Outbid" and r.get("geometry")), None))
    road.click(outbid["geometry"])
    cards = road.wait("the Outbid card", lambda: road.cards())
    road.click(cards[0]["geometry"])
    arm_bid(road, "99.00")
    road.screenshot("o-armed")
    # Out of the way of the preferences window.
    shown = bid_panel(road)
    road.move_window(shown["title"], SCREEN[0] - shown["geometry"]["w"], SCREEN[1] - shown["geometry"]["h"])

    open_preferences_pane(road, "Accounts", NAMES["accounts_pane"])
    row = road.wait("demo_buyer in the accounts list", lambda: next(
        (r for w in road.widgets() if w.get("name") == NAMES["accounts_list"] and w.get("visible")
         for r in walk_rows(w.get("rows", [])) if r["text"] == "demo_buyer" and r.get("geometry")), None))
    road.click(row["geometry"])
    remove = road.wait("Remove", lambda: road.find(
        lambda w: w.get("name") == NAMES["remove_account_button"] and w.get("visible") and w.get("enabled")))
    road.click(remove["geometry"])
    confirm = road.wait("the removal's OK", lambda: alert_button(road, "OK"))
    road.click(confirm["geometry"])
    road.wait("no account listed", lambda: road.find(
        lambda w: w.get("name") == NAMES["accounts_list"] and w.get("visible") and
        not any(r["text"] == "demo_buyer" for r in walk_rows(w.get("rows", [])))))
    road.screenshot("o-account-removed", NAMES["preferences_window"])
    road.key("Escape")
    road.wait("the preferences window closed", lambda: not road.find(
        lambda w: w.get("name") == NAMES["preferences_window"] and w.get("visible")))

    offers = len([r for r in road.requests() if r["call"] == "PlaceOffer"])
    fire = road.wait("the armed panel", lambda: road.find(
        lambda w: w.get("name") == NAMES["bid_fire_button"] and w.get("visible")))
    if fire.get("enabled"):
        road.click(fire["geometry"])
    # Whatever the panel asks next is answered as a user would: yes.
    def confirm_if_asked():
        place = alert_button(road, NAMES["bid_confirm_text"])
        if place:
            road.screen_shot("o-confirmation-without-account")
            road.click(place["geometry"])
    road.hold("the fire click handled", 3, confirm_if_asked)
    road.screen_shot("o-fired")

    # The fire click and any confirmation are handled on the window's
    # thread, which has answered the probe since: an offer would be on its
    # way. An absence has no moment to wait for: three quiet seconds.
    def no_offer():
        sent = [r for r in road.requests() if r["call"] == "PlaceOffer"]
        if len(sent) > offers:
            raise StepFailed("a bid of the removed account reached the fake: %s" % sent[-1])
    road.hold("no PlaceOffer at the fake", 3, no_offer)
    # The panel goes, for the next steps (after any alert it showed).
    for text in ("Cancel", "OK"):
        shown_alert = alert_button(road, text)
        if shown_alert:
            road.screen_shot("o-alert")
            road.click(shown_alert["geometry"])
            road.wait("the alert closed", lambda: not alert_button(road, text))
    shown = road.wait("the bid panel", lambda: bid_panel(road))
    g = shown["geometry"]
    road.click({"x": g["x"] + g["w"] // 2 - 10, "y": g["y"] + 20, "w": 20, "h": 20})
    road.key("Escape")
    road.wait("the bid panel closed by Esc", lambda: bid_panel(road) is None)


def store_strings(path):
    """Every text of a store file (a keyed archive in a binary property list)."""
    with open(path, "rb") as f:
        root = plistlib.load(f)
    found = set()

    def collect(value):
        if isinstance(value, str):
            found.add(value)
        elif isinstance(value, dict):
            for k, v in value.items():
                collect(k)
                collect(v)
        elif isinstance(value, list):
            for v in value:
                collect(v)
    collect(root)
    return found


def favorites_file(road):
    return os.path.join(road.home, ".cache", "Quorvane", "Demo", "data", "Quorvane", NAMES["favorites_file"])


def step_q_favorite_before_quit(road):
    """A favourite added just before Ctrl+Q (Ctrl+D, then the quit's keys) is in the favourites file after."""
    search = road.wait("the vintage lamp row", lambda: next(
        (r for r in (road.source_rows() or []) if r["text"].lower() == "vintage lamp" and r.get("geometry")), None))
    road.click(search["geometry"])
    road.wait("the search's cards", lambda: len(road.cards()) >= 8)
    saved = store_strings(favorites_file(road)) if os.path.exists(favorites_file(road)) else set()
    # A card that is no favourite yet: its title is not in the file.
    for index in range(2, 8):
        title = open_card(road, index)
        if title not in saved:
            break
    else:
        raise StepFailed("every card tried is a favourite already")
    card = road.cards()[index]
    print("the favourite added before the quit: %s" % title)
    road.screenshot("q-no-favourite-yet", NAMES["main_window"])

    def add_favorite():
        road.click(card["geometry"])
        road.key("ctrl+d")

    def in_file():
        if title not in store_strings(favorites_file(road)):
            raise StepFailed("the favourite added before the quit (%s) is not in %s" % (title, NAMES["favorites_file"]))
    road.before_quit.append(add_favorite)
    road.after_quit.append(in_file)


def step_r_refresh_cycle(road):
    """The refresh cycle, fired through the probe, runs twice, sends nothing while offline and runs again once back."""
    tree = road.tree()
    searches = [r["text"] for r in road.search_rows(tree)]
    view = road.find(lambda w: w.get("class") == NAMES["source_list"] and w.get("visible"), tree)
    # Every saved search but the selected one has its Finding request.
    expected = len(searches) - (1 if view and view.get("currentText") in searches else 0)
    if expected < 1:
        raise StepFailed("the cycle has no search to run (searches %s, selected %r): it needs d and s"
                         % (searches, view and view.get("currentText")))

    def settled():
        # No cycle operation under way: a fire now is a new cycle, not a skip.
        cycle = road.tree().get("refreshCycle") or {}
        return cycle.get("timerPending") and cycle.get("running") == 0

    def fire():
        road.wait("the refresh cycle between runs", settled)
        answer = road.probe({"cmd": "fireRefreshCycle"})
        if not answer.get("fired"):
            raise StepFailed("the probe did not fire the refresh cycle: %s" % answer)

    def online(flag):
        road.probe({"cmd": "checkReachability"})
        return road.wait("the program %s" % ("online" if flag else "offline"),
                         lambda: (road.tree().get("reachability") or {}).get("online") is flag)

    def cycle(what):
        before = road.finding_count()
        fire()
        road.wait("%s: %d Finding request(s) of the cycle (searches %s)" % (what, expected, searches),
                  lambda: road.finding_count() >= before + expected)

    cycle("the first fired cycle")
    cycle("the second fired cycle")

    road.set_reachable(False)
    try:
        online(False)
        before = road.finding_count()
        fire()

        # Nothing to wait for: a cycle that goes offline sends nothing, so
        # the absence is checked over a short window.
        def none_sent():
            if road.finding_count() != before:
                raise StepFailed("the cycle sent %d Finding request(s) while the program was offline"
                                 % (road.finding_count() - before))
        road.hold("the offline cycle", QUIET_WINDOW, none_sent)
    finally:
        road.set_reachable(True)
    online(True)
    cycle("the cycle back online")
    print("the refresh cycle ran on each fire (%d search(es)), and not while offline" % expected)


def picture_cache_folder(road):
    return os.path.join(road.home, ".cache", "Quorvane", "Demo", "cache", "Quorvane", "AuctionImages")


def prefill_picture_cache(road):
    """Old pictures a bit over the cache's limit, put in the demo's fresh
    profile before the cleaning's first pass. The demo clears its profile as
    it starts, so they go in as soon as its cache folder is made; the first
    pass comes 10 s after the launch, seconds later."""
    cache = os.path.join(road.home, ".cache", "Quorvane", "Demo", "cache")
    road.wait("the demo's cache folder", lambda: os.path.isdir(cache), timeout=WAIT)
    folder = picture_cache_folder(road)
    long_ago = time.time() - 86400
    for i in range(OLD_PICTURE_COUNT):
        digest = hashlib.sha1(b"road old picture %d" % i).hexdigest()
        sub = os.path.join(folder, digest[:2])
        os.makedirs(sub, mode=0o700, exist_ok=True)
        path = os.path.join(sub, digest[2:] + ".data")
        # Sparse: the cleaner goes by the files' sizes and times, and the
        # road needs no 200 MB of disk.
        with open(path, "wb") as f:
            os.fchmod(f.fileno(), 0o600)
            f.truncate(OLD_PICTURE_SIZE)
        os.utime(path, (long_ago + i, long_ago + i))  # the first the oldest
        road.old_pictures.append(path)


def cached_files(folder):
    """Every file below the folder, as the cleaner counts them (no dot names)."""
    out = {}
    for parent, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in files:
            if not name.startswith("."):
                path = os.path.join(parent, name)
                try:
                    out[path] = os.stat(path).st_size
                except OSError:
                    pass  # cleaned meanwhile
    return out


def step_p_picture_cache_limit(road):
    """The picture cache, filled over its smallest limit before the run, is cleaned to it: the oldest pictures go, the run's own stay."""
    if not road.old_pictures:
        raise StepFailed("the picture cache was not filled before the start")
    folder = picture_cache_folder(road)
    old = set(road.old_pictures)
    loaded = [p for p in cached_files(folder) if p not in old]
    if not loaded:
        raise StepFailed("the run put no picture of its own in %s" % folder)
    total = road.wait("the picture cache at or under %d MB" % (PICTURE_CACHE_LIMIT // 1000000), lambda: (
        lambda t: t if t <= PICTURE_CACHE_LIMIT else None)(sum(cached_files(folder).values())))
    files = cached_files(folder)
    lost = [p for p in loaded if p not in files]
    if lost:
        raise StepFailed("the cleaning removed %d picture(s) the run loaded: %s" % (len(lost), lost[:3]))
    gone = [p for p in road.old_pictures if p not in files]
    if gone != road.old_pictures[:len(gone)]:
        raise StepFailed("the cleaning did not take the oldest pictures first: %d of %d gone, not the first"
                         % (len(gone), len(road.old_pictures)))
    # It stops once under the limit: it empties no cache.
    if total < PICTURE_CACHE_LIMIT - 2 * OLD_PICTURE_SIZE:
        raise StepFailed("the cleaning left %d bytes, far under the limit" % total)
    print("the picture cache: %d old pictures gone, %d bytes left, the run's %d kept" % (len(gone), total, len(loaded)))


def check_default_reachability_host(road):
    """The fresh machine watches eBay's web host (tests reach no outside host: QV_TESTING keeps it off the network)."""
    watched = road.wait("the reachability watcher", lambda: road.tree().get("reachability"))
    if (watched.get("host"), watched.get("port")) != DEFAULT_REACHABILITY_HOST:
        raise StepFailed("the launch watches %s:%s, not the default %s:%d" %
                         ((watched.get("host"), watched.get("port")) + DEFAULT_REACHABILITY_HOST))
    print("the launch watches %s:%d" % DEFAULT_REACHABILITY_HOST)


ROAD_ORDER = ["token", "GetUser", "GetMyeBayBuying", "findItemsAdvanced", "GetMultipleItems", "GetAllBidders",
              "PlaceOffer", "AddToWatchList", "RemoveFromWatchList"]


def check_request_order(road, steps):
    """The requests of the steps run arrive in the road's order."""
    calls = road.calls()
    expected = [c for c in ROAD_ORDER if (c not in ("token", "GetUser") or "b" in steps) and
                (c != "GetMyeBayBuying" or "c" in steps) and
                (c not in ("findItemsAdvanced", "GetMultipleItems") or "d" in steps) and
                (c not in ("GetAllBidders", "PlaceOffer") or "f" in steps) and
                (c != "AddToWatchList" or "g" in steps) and
                (c != "RemoveFromWatchList" or "i" in steps)]
    at = 0
    for c in expected:
        try:
            at = calls.index(c, at) + 1
        except ValueError:
            raise StepFailed("the requests are not in the road's order: %s not after %s in %s"
                             % (c, expected[:expected.index(c)], calls))
    # The new saved search and the read marks go up to the demo's cloud.
    if "d" in steps and not any(c.startswith("PUT ") for c in calls):
        raise StepFailed("no cloud PUT in %s" % calls)


def step_h_quit(road):
    """Quit by the Quit item's keys: a clean exit, the servers gone."""
    quit_item = road.wait("the Quit item", lambda: next(
        (a for w in road.widgets() for a in w.get("actions", [])
         if a.get("name") == NAMES["quit_action"] and a.get("shortcut")), None))
    # The keys go to the main window: the pointer over a quiet part of it (its
    # source list's empty foot), a click to make it the active window.
    view = road.find(lambda w: w.get("class") == NAMES["source_list"] and w.get("visible"))
    g = view["geometry"]
    road.click({"x": g["x"], "y": g["y"] + g["h"] - 30, "w": g["w"], "h": 20})
    road.wait("the main window active", lambda: road.tree().get("active") == NAMES["main_window"])
    for action in road.before_quit:
        action()
    road.key(quit_item["shortcut"].lower())
    try:
        status = road.app.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        road.screenshot("failed-quit")
        raise StepFailed("the program did not quit")
    if status != 0:
        raise StepFailed("the program quit with status %d\n%s" % (status, road.program_output()[-4000:]))
    if road.demo and road.ebay_port:
        deadline = time.time() + 10
        while road.servers_alive():
            if time.time() > deadline:
                raise StepFailed("the demo servers outlived the program")
            time.sleep(POLL)
    if "Network request on the main thread" in road.program_output():
        raise StepFailed("a transfer ran on the window's thread")
    if road.demo:
        # Nothing of the demo outside its profile.
        for own in (".config/Quorvane", ".local/share/Quorvane"):
            if os.path.exists(os.path.join(road.home, own)):
                raise StepFailed("the demo wrote the user's own %s" % own)
    for check in road.after_quit:
        check()


DEFAULT_STEPS = "a,b,c,s,d,n,e,f,g,i,l,m,j,k,r,o,p,q"

STEPS = {
    "a": step_a_window_up,
    "b": step_b_sign_in,  # needs the preferences and the sign-in window
    "c": step_c_stages_fill,  # needs b
    "d": step_d_search,  # needs the toolbar's search field
    "e": step_e_open_item,  # needs the detail pane
    "f": step_f_bid,  # needs the bid panel
    "g": step_g_watch,  # needs the detail pane's watch action
    "i": step_i_unwatch,  # needs g
    "j": step_j_calendar,  # needs c (running favourites)
    "k": step_k_outbid_push,  # needs c (a winning bid) and a notification server
    "l": step_l_esc_closes_panel,  # needs f's panel
    "m": step_m_variation_purchase,  # needs c's stages
    "n": step_n_mark_all_read,  # needs d's search
    "s": step_s_import_searches,  # needs b (the offer's alert stays open without it)
    "o": step_o_bid_without_account,  # needs c's Outbid item; removes the account: late
    "q": step_q_favorite_before_quit,  # needs d's search; acts within the quit step h
    "r": step_r_refresh_cycle,  # needs d's and s's searches (one not selected)
    "p": step_p_picture_cache_limit,  # its cache filled at the start; late (cleaned 10 s after launch)
}


def run(args):
    for tool in ("Xvfb", "xdotool") + (("dbus-run-session",) if args.mode == "demo" else ()):
        if not shutil.which(tool):
            print("missing", tool)
            return 77
    if args.mode == "demo" and not (args.notifier and os.path.exists(args.notifier)):
        print("missing the notification server", args.notifier)
        return 1
    road = Road(os.path.abspath(args.program), os.path.abspath(args.artifacts), args.mode == "demo",
                args.notifier and os.path.abspath(args.notifier))
    steps = [s for s in args.steps.split(",") if s] if args.mode == "demo" else ["a"]
    # The sign-in brings My eBay's saved search and its import offer, an
    # alert that would stand in the later steps' way: s answers it.
    if "b" in steps and "s" not in steps:
        steps.insert(steps.index("c" if "c" in steps else "b") + 1, "s")
    road.steps = steps
    try:
        road.start_display()
        road.start_program()
        if "p" in steps:
            prefill_picture_cache(road)
        road.wait("the probe", lambda: os.path.exists(road.probe_path))
        for name in steps:
            print("step", name, "-", STEPS[name].__doc__.strip().splitlines()[0])
            STEPS[name](road)
        if road.demo:
            check_request_order(road, steps)
        if args.mode == "fresh":
            check_default_reachability_host(road)
            road.screenshot("fresh-machine")
        print("step h - quit")
        step_h_quit(road)
        print("road passed:", ", ".join(steps + ["h"]))
        return 0
    except StepFailed as e:
        print("FAILED:", e)
        return 1
    finally:
        road.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--notifier", help="quorvane-fake-notifications, for the demo")
    parser.add_argument("--steps", default=os.environ.get("QV_ROAD_STEPS", DEFAULT_STEPS))
    parser.add_argument("mode", choices=["demo", "fresh"])
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
