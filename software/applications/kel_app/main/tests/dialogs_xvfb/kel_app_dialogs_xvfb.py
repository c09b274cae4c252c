#!/usr/bin/python3
"""The Settings menu's Preferences and Device & Firmware Library dialogs of the running kel_app.

On a virtual X display under openbox (when installed), kel_app starts as a new user; the
start-up adapter question is answered Cancel and the show-file operations dialog is closed.
With xdotool the operator opens the Settings menu of the tool bar, picks "Preferences", sees
the dialog, closes it with Escape, then does the same with "Device & Firmware Library". Each
dialog must be a visible window of the program with its title, and its screenshot must show
more than a few flat colours where the dialog is. Closing the main window ends the program with
exit code 0.

Usage: kel_app_dialogs_xvfb.py <kel_app> <folder for screenshots>. Exit code 77 skips (a tool
is missing); the name of the missing tool is printed.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "smoke"))
import kel_app_smoke as smoke  # noqa: E402

# The Settings button of the tool bar, in main-window coordinates (the third button of its
# left end, under the title bar); read off a screenshot of the first start.
SETTINGS_BUTTON = (101, 54)

# Menu entries below the disabled "Show Options", counted with the Down key.
DIALOGS = (
    ("Preferences", 1, "preferences.png"),
    ("Device & Firmware Library", 2, "device_and_firmware_library.png"),
)


def log(text):
    print(text, flush=True)


def xdotool(env, *args):
    subprocess.run(["xdotool"] + [str(a) for a in args], env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def titled(env, pid, title):
    return smoke.visible_windows(env, pid, "^%s$" % title.replace("&", "\\&"))


def all_windows(env, pid):
    return smoke.visible_windows(env, pid, "")


def distinct_colours(geometry):
    """How many colours the screen shows inside a rectangle (x, y, w, h), read from the X server."""
    from Xlib import X, display

    d = display.Display()
    try:
        screen = d.screen()
        x, y, w, h = geometry
        x, y = max(0, x), max(0, y)
        w, h = min(w, screen.width_in_pixels - x), min(h, screen.height_in_pixels - y)
        data = screen.root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data
        return len({data[i:i + 3] for i in range(0, len(data), 4)})
    finally:
        d.close()


def open_from_settings_menu(env, pid, window, title, downs):
    """Opens the Settings menu with a click and picks an entry with the keys; returns the
    dialog's window."""
    before = set(all_windows(env, pid))
    xdotool(env, "mousemove", "--window", window, SETTINGS_BUTTON[0], SETTINGS_BUTTON[1])
    xdotool(env, "click", "1")
    menu = smoke.wait_until(lambda: set(all_windows(env, pid)) - before, 60)
    smoke.check(menu, "the Settings button at %s opened no menu" % (SETTINGS_BUTTON,))
    for _ in range(downs):
        xdotool(env, "key", "Down")
    xdotool(env, "key", "Return")
    found = smoke.wait_until(lambda: titled(env, pid, title), 60)
    smoke.check(found, "no window titled %r opened from the Settings menu" % title)
    return found[0]


def check_dialog(env, pid, window, title, dialog, shot):
    # Painted: its area holds more than a background's colours (the check below says if never).
    smoke.wait_until(lambda: distinct_colours(smoke.geometry(env, dialog)) > 16, 10)
    smoke.screenshot(env, shot)
    geometry = smoke.geometry(env, dialog)
    smoke.check(geometry[2] > 100 and geometry[3] > 100, "the %r window is only %dx%d" % ((title,) + geometry[2:]))
    colours = distinct_colours(geometry)
    smoke.check(colours > 16, "the %r dialog's area holds %d colour(s), nothing drawn (see %s)" % (title, colours, shot))
    log("  %r: %dx%d at %d,%d, %d colours" % ((title,) + geometry[2:] + geometry[:2] + (colours,)))
    xdotool(env, "key", "Escape")
    closed = smoke.wait_until(lambda: not titled(env, pid, title), 10)
    if not closed:
        smoke.close_window(dialog)
        closed = smoke.wait_until(lambda: not titled(env, pid, title), 60)
    smoke.check(closed, "the %r dialog did not close" % title)
    # A search that meets the closing dialog's window while the server destroys it reports
    # nothing at all, so the main window counts as gone only when no search finds it.
    stays = smoke.wait_until(lambda: window in all_windows(env, pid), 60)
    smoke.check(stays, "the main window went with the %r dialog" % title)


def run(binary, shots, root):
    env = smoke.fresh_user(os.path.join(root, "user"))
    wm = None
    if shutil.which("openbox") and shutil.which("wmctrl"):
        wm = smoke.start_window_manager(env)
    else:
        log("openbox or wmctrl is not installed: the dialogs are worked without a window manager")
    program = smoke.Program(binary, env, os.path.join(root, "kel_app.log"))
    try:
        smoke.windows(env, 1)
        pid = program.process.pid
        window = smoke.window_of(env, pid)  # the splash has gone
        smoke.close_dialog(env, pid)
        if wm:
            xdotool(env, "windowactivate", "--sync", window)
        time.sleep(0.5)
        smoke.screenshot(env, os.path.join(shots, "main_window.png"))
        for title, downs, name in DIALOGS:
            log("the Settings menu: " + title)
            dialog = open_from_settings_menu(env, pid, window, title, downs)
            check_dialog(env, pid, window, title, dialog, os.path.join(shots, name))
        smoke.close_window(window)
        code = program.wait(60)
    finally:
        program.stop()
        if wm:
            wm.stop()
    output = program.output()
    smoke.check(code == 0, "kel_app exited with %d:\n%s" % (code, output))
    smoke.check("kel_app exited" in output, "no 'kel_app exited' line:\n" + output)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, shots = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    smoke.require_tools()
    return smoke.with_display.run_on_display(lambda: run_case(binary, shots), screen="1600x1000x24")


def run_case(binary, shots):
    os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="kel_dialogs_") as root:
        try:
            run(binary, shots, root)
        except smoke.Failure as failure:
            print("FAILED: %s" % failure)
            log_path = os.path.join(root, "kel_app.log")
            if os.path.exists(log_path):
                with open(log_path, "rb") as f:
                    print("--- kel_app.log\n" + f.read().decode("utf-8", "replace"))
            return 1
    print("Preferences and Device & Firmware Library opened from the Settings menu; screenshots in " + shots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
