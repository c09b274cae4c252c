#!/usr/bin/python3
"""Starts kel_app on a virtual X display as a new user would and closes it as a user does.

Without a window manager: the program opens its main window with the settings folder empty
and then missing, a second copy runs beside the first, and a WM_DELETE_WINDOW closes each
with exit code 0 and its settings written. Started without a show, each copy offers the
show-file operations dialog over its window; the operator closes it first (with a recent show
stored it counts down to loading that show). With openbox: the window is placed, closed with
Alt+F4, and the next start puts it back where it was.

Usage: kel_app_smoke.py <kel_app> <folder for screenshots>. Exit code 77 skips (a tool is
missing); the name of the missing tool is printed.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

# Every display case makes its X display and starts its window manager one way.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 6, "testing", "display"))
import with_display  # noqa: E402

SKIP = 77
TITLE = "^Zephon R6-UD$"
DIALOG_TITLE = "^Showfile Operations$"
INTERFACE_QUESTION = "^Select Network Interface$"


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def require_tools():
    for tool in ("Xvfb", "xdotool", "import"):
        if not shutil.which(tool):
            skip(tool + " is not installed")
    try:
        import Xlib  # noqa: F401
    except ImportError:
        skip("python3-xlib is not installed")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, step=0.2):
    """The predicate's first true value within the timeout, else its value at the end."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def start_window_manager(env=None):
    """openbox on the display, returned once it manages the screen (a window mapped before that
    stays unmanaged); one that ends first or never takes the screen fails here with its words and
    the X server's."""
    try:
        return with_display.start_window_manager(env)
    except with_display.DisplayError as error:
        raise Failure(str(error))


def window_manager_output(wm):
    """What openbox and the X server wrote so far."""
    return "%s\nthe X server wrote:\n%s" % (wm.output(), with_display.server_output(wm.env))


class Program:
    """One running kel_app with its output collected in a file."""

    def __init__(self, binary, env, log_path, args=()):
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen([binary] + list(args), env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def wait(self, timeout):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            stacks = self.stacks()
            self.process.kill()
            self.process.wait()
            raise Failure("kel_app did not end within %d s after its window was closed%s" % (timeout, stacks))
        self.log.close()
        return code

    def stacks(self):
        """Where a program that does not end is waiting, when gdb is there to ask."""
        if not shutil.which("gdb"):
            return ""
        result = subprocess.run(["gdb", "-p", str(self.process.pid), "-batch", "-ex", "thread apply all bt 30"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=60)
        frames = [line for line in result.stdout.splitlines() if line.startswith(("#", "Thread"))]
        return ":\n" + "\n".join(frames[:400])

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def dismiss_interface_question(env):
    """A new user without a chosen device-network adapter is asked for one at start-up; the
    smoke runs answer Cancel, which stores nothing."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", INTERFACE_QUESTION], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for line in result.stdout.split():
        check(not splash_above(int(line)), "the splash screen covers the adapter question")
        close_window(int(line))


def splash_above(window_id):
    """Whether a mapped splash screen is stacked above the window. Only without a window
    manager are both children of the root, which lists its children bottom to top."""
    from Xlib import X, display

    d = display.Display()
    try:
        splash_type = d.intern_atom("_NET_WM_WINDOW_TYPE_SPLASH")
        window_type = d.intern_atom("_NET_WM_WINDOW_TYPE")
        children = d.screen().root.query_tree().children
        ids = [child.id for child in children]
        if window_id not in ids:
            return False
        for child in children[ids.index(window_id) + 1:]:
            if child.get_attributes().map_state != X.IsViewable:
                continue
            types = child.get_full_property(window_type, X.AnyPropertyType)
            if types and splash_type in types.value:
                return True
        return False
    finally:
        d.close()


def windows(env, count, timeout=90):
    """Waits until `count` visible main windows exist; returns their ids."""
    deadline = time.time() + timeout
    found = []
    while time.time() < deadline:
        dismiss_interface_question(env)
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        found = [int(line) for line in result.stdout.split()]
        if len(found) >= count:
            return found
        time.sleep(0.2)
    raise Failure("%d main window(s) expected, %d appeared within %d s" % (count, len(found), timeout))


def is_splash(window_id):
    """Whether the window is a splash screen by the type it gives the window manager."""
    from Xlib import X, display, error

    d = display.Display()
    try:
        types = d.create_resource_object("window", window_id).get_full_property(
            d.intern_atom("_NET_WM_WINDOW_TYPE"), X.AnyPropertyType)
        return bool(types) and d.intern_atom("_NET_WM_WINDOW_TYPE_SPLASH") in types.value
    except error.XError:
        return False  # gone meanwhile
    finally:
        d.close()


def window_of(env, pid, timeout=90):
    """The main window of one program: its process's visible titled window once the splash
    (which carries the same title while it is up) has gone."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        dismiss_interface_question(env)
        result = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", TITLE], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        found = [int(line) for line in result.stdout.split()]
        if len(found) == 1 and not is_splash(found[0]):
            return found[0]
        time.sleep(0.2)
    raise Failure("the main window of process %d did not appear alone within %d s" % (pid, timeout))


_DISPLAYS = {}


def close_window(window_id):
    """Asks the window to close the way a window manager's close button does. One connection
    per X display serves every request: a connection opened and closed per message lost
    messages while another client was exiting."""
    from Xlib import X, display, protocol

    name = os.environ.get("DISPLAY", "")
    d = _DISPLAYS.get(name)
    if d is None:
        d = _DISPLAYS[name] = display.Display()
    window = d.create_resource_object("window", window_id)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.sync()


def visible_windows(env, pid, title):
    result = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", title],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return [int(line) for line in result.stdout.split()]


def wait_for_dialog(env, pid, timeout=60):
    """The show-file operations dialog a program offers when it starts without a show."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = visible_windows(env, pid, DIALOG_TITLE)
        if found:
            return found[0]
        time.sleep(0.2)
    raise Failure("process %d offered no show-file operations dialog within %d s" % (pid, timeout))


def close_dialog(env, pid, timeout=60):
    """Closes the start-up dialog as the operator does; the main window stays."""
    dialog = wait_for_dialog(env, pid)
    close_window(dialog)
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not visible_windows(env, pid, DIALOG_TITLE):
            return
        time.sleep(0.2)
    raise Failure("the show-file operations dialog of process %d did not close" % pid)


def geometry(env, window_id):
    result = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window_id)], env=env,
                            stdout=subprocess.PIPE, text=True, check=True)
    values = dict(line.split("=", 1) for line in result.stdout.split() if "=" in line)
    return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))


def fresh_user(root):
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    for name, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_RUNTIME_DIR", "run"), ("TMPDIR", "tmp")):
        path = os.path.join(root, folder)
        os.makedirs(path, exist_ok=True)
        env[name] = path
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    return env


def settings_file(env):
    return os.path.join(env["XDG_CONFIG_HOME"], "Zephon Rorovedurori", "R6-UD.conf")


def settings_text(env):
    path = settings_file(env)
    check(os.path.isfile(path), "no settings written at " + path)
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def screenshot(env, path):
    subprocess.run(["import", "-window", "root", path], env=env, check=True)
    check(os.path.getsize(path) > 0, "empty screenshot " + path)


def run_and_close(binary, env, log_path, copies=1):
    programs = []
    try:
        # Each copy shows its window before the next starts, so they really run side by side.
        for i in range(copies):
            programs.append(Program(binary, env, "%s.%d" % (log_path, i)))
            windows(env, i + 1)
        ids = windows(env, copies)
        for program in programs:
            close_dialog(env, program.process.pid)
        # Each program's own main window, once its splash (of the same title) has gone.
        for program in programs:
            close_window(window_of(env, program.process.pid))
        for program in programs:
            code = program.wait(60)
            output = program.output()
            check(code == 0, "kel_app exited with %d:\n%s" % (code, output))
            check("kel_app exited" in output, "no 'kel_app exited' line:\n" + output)
    finally:
        for program in programs:
            program.stop()


def without_window_manager(binary, shots, root):
    print("without a window manager", flush=True)
    env = fresh_user(os.path.join(root, "first"))
    # The settings folder exists and is empty.
    os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "Zephon Rorovedurori"))
    program = Program(binary, env, os.path.join(root, "first.log"))
    try:
        windows(env, 1)
        window_id = window_of(env, program.process.pid)  # the splash has gone
        wait_for_dialog(env, program.process.pid)
        screenshot(env, os.path.join(shots, "main_window.png"))
        # A first start opens maximised: with nobody to maximise it, the window takes the
        # screen itself.
        screen = subprocess.run(["xdotool", "getdisplaygeometry"], env=env, stdout=subprocess.PIPE, text=True,
                                check=True).stdout.split()

        def takes_screen(placed):
            return all(int(side) - 8 <= got <= int(side) for got, side in zip(placed[2:], screen))

        def screen_taken():
            now = geometry(env, window_id)
            return now if takes_screen(now) else None

        placed = wait_until(screen_taken, 10) or geometry(env, window_id)
        check(takes_screen(placed),
              "a first start without a window manager left the window at %dx%d on a %sx%s screen"
              % (placed[2], placed[3], screen[0], screen[1]))
        close_dialog(env, program.process.pid)
        close_window(window_id)
        code = program.wait(60)
    finally:
        program.stop()
    output = program.output()
    check(code == 0, "kel_app exited with %d:\n%s" % (code, output))
    check("kel_app exited" in output, "no 'kel_app exited' line:\n" + output)
    text = settings_text(env)
    check("[6.1.0]" in text and "Geometry=" in text, "the window geometry was not stored:\n" + text)

    print("two copies, no settings folder", flush=True)
    # The settings folder is missing altogether; a second copy runs beside the first.
    shutil.rmtree(env["XDG_CONFIG_HOME"])
    run_and_close(binary, env, os.path.join(root, "copies.log"), copies=2)
    check("Geometry=" in settings_text(env), "the copies stored no geometry")

    print("a recent show counts down", flush=True)
    recent = os.path.join(env["HOME"], "Recent Stage.t6show")
    open(recent, "wb").close()
    with open(settings_file(env), "a", encoding="utf-8") as f:
        f.write("\n[6.1.0]\nFile%%20Operations\\RecentConfig0=%s\n" % recent)
    program = Program(binary, env, os.path.join(root, "recent.log"))
    try:
        windows(env, 1)
        wait_for_dialog(env, program.process.pid)
        time.sleep(1.5)
        screenshot(env, os.path.join(shots, "showfile_operations_countdown.png"))
        close_dialog(env, program.process.pid)
        close_window(window_of(env, program.process.pid))
        code = program.wait(60)
    finally:
        program.stop()
    output = program.output()
    check(code == 0, "kel_app exited with %d:\n%s" % (code, output))
    check("Loading show" not in output, "the closed dialog still loaded the show:\n" + output)


def with_window_manager(binary, shots, root):
    print("with openbox", flush=True)
    if not shutil.which("openbox") or not shutil.which("wmctrl"):
        print("openbox or wmctrl is not installed: the Alt+F4 round trip is not run")
        return
    env = fresh_user(os.path.join(root, "placed"))
    wm = start_window_manager(env)
    try:
        program = Program(binary, env, os.path.join(root, "placed.log"))
        try:
            windows(env, 1)
            window_id = window_of(env, program.process.pid)
            close_dialog(env, program.process.pid)
            if shutil.which("wmctrl"):
                subprocess.run(["wmctrl", "-i", "-r", hex(window_id), "-b", "remove,maximized_vert,maximized_horz"],
                               env=env, check=False)
            subprocess.run(["xdotool", "windowsize", "--sync", str(window_id), "900", "640"], env=env, check=False)
            subprocess.run(["xdotool", "windowmove", "--sync", str(window_id), "120", "90"], env=env, check=False)
            time.sleep(0.5)
            placed = geometry(env, window_id)
            check(placed[2:] == (900, 640), "the window manager did not size the window: %s" % (placed,))
            subprocess.run(["xdotool", "windowactivate", "--sync", str(window_id)], env=env, check=False)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], env=env, check=True)
            code = program.wait(60)
        finally:
            program.stop()
        check(code == 0, "kel_app exited with %d after Alt+F4:\n%s" % (code, program.output()))
        check("Geometry=" in settings_text(env), "Alt+F4 stored no geometry")

        program = Program(binary, env, os.path.join(root, "restored.log"))
        try:
            windows(env, 1)
            window_id = window_of(env, program.process.pid)

            def placed_again():
                now = geometry(env, window_id)
                return now if now[2:] == placed[2:] and all(abs(a - b) <= 2 for a, b in zip(now[:2], placed[:2])) else None

            # Where the window manager puts it once it is mapped; the checks below say what differs.
            restored = wait_until(placed_again, 10) or geometry(env, window_id)
            screenshot(env, os.path.join(shots, "main_window_restored.png"))
            close_dialog(env, program.process.pid)
            close_window(window_id)
            program.wait(60)
        finally:
            program.stop()
        check(restored[2:] == placed[2:], "size %s restored as %s" % (placed[2:], restored[2:]))
        check(abs(restored[0] - placed[0]) <= 2 and abs(restored[1] - placed[1]) <= 2,
              "position %s restored as %s" % (placed[:2], restored[:2]))
    finally:
        wm.stop()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, shots = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    require_tools()
    return with_display.run_on_display(lambda: run(binary, shots), screen="1600x1000x24")


def run(binary, shots):
    os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="kel_smoke_") as root:
        try:
            without_window_manager(binary, shots, root)
            with_window_manager(binary, shots, root)
        except Failure as failure:
            print("FAILED: %s" % failure)
            for name in sorted(os.listdir(root)):
                if ".log" in name:
                    with open(os.path.join(root, name), "rb") as log:
                        print("--- %s\n%s" % (name, log.read().decode("utf-8", "replace")))
            return 1
    print("kel_app opened, ran beside a second copy and closed; screenshots in " + shots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
