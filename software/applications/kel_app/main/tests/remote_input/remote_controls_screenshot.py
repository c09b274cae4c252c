#!/usr/bin/env python3
"""The program itself on an X display with a show, switched to the Remote Controls
view's Live Values by mouse and keyboard as an operator would, photographed while input
arrives.

usage: remote_controls_screenshot.py <kel_app> <show> <png> <eDMX adapter MAC as a number>

Runs on the caller's X display (DISPLAY, XAUTHORITY) and in its network namespace (the controller's end of the test network), with a
fresh home whose settings pick that adapter for eDMX and ask no adapter question.
"""
import os
import subprocess
import sys
import tempfile
import time

TITLE = "^Zephon R6-UD$"
SCREEN = (1600, 1000)


def xdotool(env, *args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, timeout=60)


def main_window(env, pid, timeout=60):
    """The program's largest visible window once the splash has gone (its title names the show)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = xdotool(env, "search", "--all", "--onlyvisible", "--pid", pid, "--name", "Zephon").stdout.split()
        sized = []
        for window in found:
            try:
                x, y, width, height = geometry(env, int(window))
            except (KeyError, ValueError, subprocess.CalledProcessError):
                continue
            sized.append((width * height, int(window)))
        if sized and max(sized)[0] >= 800 * 500:
            return max(sized)[1]
        time.sleep(0.5)
    raise RuntimeError("the main window did not appear within %d s" % timeout)


def geometry(env, window):
    values = dict(line.split("=", 1) for line in xdotool(env, "getwindowgeometry", "--shell", window).stdout.split()
                  if "=" in line)
    return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))


def click(env, x, y):
    xdotool(env, "mousemove", "--sync", x, y)
    xdotool(env, "click", "1")
    time.sleep(0.6)


def run(program, show, png, mac, root):
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    for name, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_RUNTIME_DIR", "run"), ("TMPDIR", "tmp")):
        path = os.path.join(root, folder)
        os.makedirs(path, exist_ok=True)
        env[name] = path
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    settings = os.path.join(env["XDG_CONFIG_HOME"], "Zephon Rorovedurori")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "R6-UD.conf"), "w", encoding="utf-8") as f:
        f.write("[6.1.0]\nPreferences\\eDMXInterface=%s\nPreferences\\ShowNetworkInterfaceMenu=false\n"
                "Preferences\\T6NoOutputInterface=true\n" % mac)
    # The display is the caller's (DISPLAY, XAUTHORITY), made by testing/display/with_display.py as
    # for every display case; the program runs on it and this script drives it there.
    log = open(os.path.join(root, "kel_app.log"), "w")
    process = subprocess.Popen([program, show], env=env, stdout=log, stderr=subprocess.STDOUT)
    pid = str(process.pid)
    try:
        try:
            window = main_window(env, pid)
        except RuntimeError:
            subprocess.run(["import", "-window", "root", png.replace(".png", "_failed.png")], env=env, timeout=30)
            subprocess.run(["xdotool", "search", "--name", "."], env=env, timeout=20)
            raise
        time.sleep(3)
        fill_screen(env, window)
        x, y, width, height = geometry(env, window)
        subprocess.run(["import", "-window", "root", png.replace(".png", "_start.png")], env=env, check=True, timeout=60)
        for step in STEPS:
            step(env, x, y, width, height)
        time.sleep(2)
        subprocess.run(["import", "-window", "root", png], env=env, check=True, timeout=60)
    finally:
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        log.close()
        with open(os.path.join(root, "kel_app.log"), encoding="utf-8", errors="replace") as f:
            print(f.read()[-3000:])


# The operator's steps, placed from the window's own geometry: the Remote Controls view
# button of the tool bar, then "Live Values" in the light tab's View Mode combo.
def fill_screen(env, window):
    # No window manager: the window is placed and sized directly, as maximising would.
    xdotool(env, "windowmove", "--sync", window, 0, 0)
    xdotool(env, "windowsize", "--sync", window, SCREEN[0], SCREEN[1])
    time.sleep(1.5)


def remote_controls_view(env, x, y, width, height):
    # The tool bar's view buttons: Setup, Video Input, Remote Controls, the advanced views, Live.
    click(env, x + 915, y + 54)


def live_values(env, x, y, width, height):
    # The light tab's View Mode combo at the right of the options row: its list, one down.
    click(env, x + 1183, y + 96)
    xdotool(env, "key", "--clearmodifiers", "Down")
    time.sleep(0.3)
    xdotool(env, "key", "--clearmodifiers", "Return")
    time.sleep(0.6)


def first_sacn_universe(env, x, y, width, height):
    # The Universe Filter lists Art-Net 2 first, then sACN 7, the universe the feed drives.
    click(env, x + 1351, y + 96)
    xdotool(env, "key", "--clearmodifiers", "Down")
    time.sleep(0.3)
    xdotool(env, "key", "--clearmodifiers", "Return")
    time.sleep(0.6)


STEPS = [remote_controls_view, live_values, first_sacn_universe]


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    program, show, png, mac = sys.argv[1:]
    with tempfile.TemporaryDirectory() as root:
        run(program, show, png, mac, root)
    return 0 if os.path.exists(png) else 1


if __name__ == "__main__":
    sys.exit(main())
