#!/usr/bin/env python3
"""Drives toolkit_gallery's frameless windows under Xvfb and openbox with xdotool.

usage: window_manager_test.py <toolkit_gallery> <output folder>

Dialog: a drag on the title bar moves the window (as wmctrl -lG reports it), a double-click
on the title bar fills the work area and a second one brings the old geometry back, a drag on
the right edge band widens it. Wizard and message box: shown frameless with their title bar.
A screenshot of the screen (import -window root) is kept in the output folder.
Exits 77 (skipped) with a message when a needed program is missing.
"""
import os
import shutil
import subprocess
import sys
import time

# Every display case makes its X display and starts its window manager one way.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 3, "testing", "display"))
import with_display  # noqa: E402

SKIP = 77
TOOLS = ["Xvfb", "openbox", "xdotool", "wmctrl", "import"]
# How long openbox may take to manage the screen on a loaded machine; the case's time-out is 600 s.
WINDOW_MANAGER_WAIT = 300


def wait_for(what, predicate, timeout=60.0, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


class Display:
    def __init__(self):
        self.env = dict(os.environ)
        self.processes = []
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.env.pop("WAYLAND_DISPLAY", None)
        self.server = with_display.Display("1280x1024x24")
        self.window_manager = None

    def start(self):
        """The display and openbox managing its screen, made as every display case makes them; a
        failure says what the X server and openbox wrote."""
        try:
            self.server.start()
            self.env.update(self.server.env)
            self.name = self.env["DISPLAY"]
            print(f"waiting for openbox to manage display {self.name} (wmctrl -m)", flush=True)
            self.window_manager = with_display.start_window_manager(self.env, WINDOW_MANAGER_WAIT)
        except with_display.DisplayError as error:
            raise AssertionError(str(error))

    def run(self, command, check=True):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, check=check, timeout=60)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
        if self.window_manager:
            self.window_manager.stop()
        self.server.stop()


def window_geometry(display, title):
    """x, y, width, height of the window with the title, from wmctrl -lG."""
    for line in display.run(["wmctrl", "-lG"]).stdout.splitlines():
        parts = line.split(None, 7)
        if len(parts) == 8 and parts[7] == title:
            return tuple(int(v) for v in parts[2:6])
    return None


def work_area(display):
    for line in display.run(["wmctrl", "-d"]).stdout.splitlines():
        if "*" in line.split()[1]:
            fields = line.split()
            index = fields.index("WA:")
            x, y = (int(v) for v in fields[index + 1].split(","))
            w, h = (int(v) for v in fields[index + 2].split("x"))
            return x, y, w, h
    raise AssertionError("no work area from wmctrl -d")


def settle(display, title, previous):
    """Waits until the geometry differs from the previous one and stays put."""
    changed = wait_for(f"{title} to change", lambda: (lambda g: g if g and g != previous else None)(window_geometry(display, title)))
    time.sleep(0.3)
    return window_geometry(display, title) or changed


def drag(display, start, end):
    x0, y0 = start
    x1, y1 = end
    # As a hand does: the pointer comes to rest over the spot before the button goes down.
    display.run(["xdotool", "mousemove", str(x0 - 5), str(y0)])
    time.sleep(0.1)
    display.run(["xdotool", "mousemove", str(x0), str(y0)])
    time.sleep(0.2)
    display.run(["xdotool", "mousedown", "1"])
    time.sleep(0.2)
    steps = 10
    for i in range(1, steps + 1):
        display.run(["xdotool", "mousemove", str(x0 + (x1 - x0) * i // steps), str(y0 + (y1 - y0) * i // steps)])
        time.sleep(0.03)
    display.run(["xdotool", "mouseup", "1"])
    time.sleep(0.3)


def double_click(display, point):
    display.run(["xdotool", "mousemove", str(point[0]), str(point[1])])
    time.sleep(0.1)
    display.run(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"])


def start_gallery(display, gallery, kind):
    process = subprocess.Popen([gallery, "--window", kind], env=display.env, stdout=subprocess.PIPE, text=True)
    display.processes.append(process)
    line = process.stdout.readline().strip()
    title = f"Toolkit Gallery {kind}"
    geometry = wait_for(f"the {kind} window", lambda: window_geometry(display, title))
    time.sleep(1.0)
    return process, title, line, window_geometry(display, title) or geometry


def check_dialog(display, gallery):
    process, title, line, (x, y, w, h) = start_gallery(display, gallery, "dialog")
    assert line == "shown dialog frameless=1", line
    print(f"dialog at {x},{y} {w}x{h}")

    # Under Xvfb and openbox the very first system move of a fresh window sometimes starts
    # from the window-local press point (seen in Qt's xcb layer, not in our requests): one
    # short grab first, then the measured drags.
    drag(display, (x + w // 3, y + 12), (x + w // 3 + 40, y + 12))
    time.sleep(0.3)
    display.run(["wmctrl", "-r", title, "-e", "0,200,150,-1,-1"])
    x, y, w, h = wait_for("the window back in place",
                          lambda: (lambda g: g if g and g[:2] == (200, 150) else None)(window_geometry(display, title)))
    time.sleep(0.5)

    # Title bar drag: the window moves by about the drag.
    title_point = (x + w // 3, y + 12)
    drag(display, title_point, (title_point[0] + 120, title_point[1] + 80))
    moved = settle(display, title, (x, y, w, h))
    print(f"after title drag: {moved}")
    assert abs(moved[0] - (x + 120)) <= 30 and abs(moved[1] - (y + 80)) <= 30, moved
    assert moved[2:] == (w, h), "a move keeps the size"

    # Double-click: fills the work area, a second one restores.
    x, y, w, h = moved
    area = work_area(display)
    double_click(display, (x + w // 3, y + 12))
    maximised = settle(display, title, moved)
    print(f"after double-click: {maximised}, work area {area}")
    assert abs(maximised[2] - area[2]) <= 4 and abs(maximised[3] - area[3]) <= 4, (maximised, area)
    double_click(display, (maximised[0] + maximised[2] // 3, maximised[1] + 12))
    restored = settle(display, title, maximised)
    print(f"after second double-click: {restored}")
    assert restored[2:] == (w, h), (restored, moved)

    # Edge band drag: the right edge follows the pointer.
    x, y, w, h = restored
    edge = (x + w - 2, y + h // 2)
    drag(display, edge, (edge[0] + 90, edge[1]))
    resized = settle(display, title, restored)
    print(f"after edge drag: {resized}")
    assert resized[2] >= w + 60, (resized, restored)
    assert abs(resized[3] - h) <= 2, "only the width changes"
    return process


def check_shown(display, gallery, kind):
    process, title, line, geometry = start_gallery(display, gallery, kind)
    print(f"{kind}: {line} at {geometry}")
    assert line == f"shown {kind} frameless=1", line
    return process


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/install-deps adds them)")
        return SKIP
    gallery, out = sys.argv[1], sys.argv[2]
    display = Display()
    try:
        display.start()
        check_dialog(display, gallery)
        check_shown(display, gallery, "wizard")
        check_shown(display, gallery, "messagebox")
        time.sleep(0.5)
        shot = os.path.join(out, "toolkit_gallery_screen.png")
        display.run(["import", "-window", "root", shot])
        assert os.path.getsize(shot) > 0
        print(f"screenshot: {shot}")
    finally:
        display.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
