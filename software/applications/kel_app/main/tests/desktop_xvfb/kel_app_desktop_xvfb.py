#!/usr/bin/python3
"""kel_app on a virtual X display under openbox, worked with the mouse, the keys and the
clipboard as an operator works it, on the full-scale show that plan_tool make-show writes.

  1. The first copy opens the show, which was saved locked: a key brings the passcode
     dialog, the show's passcode typed into it unlocks the Setup page (a screenshot), whose
     plan shows the whole workspace, zoomed to fit.
  2. A fixture dragged on the plan moves; Ctrl+Z puts it back exactly where it was.
  3. Ctrl+C copies it. A second copy, on a copy of the show, deletes two fixtures to make
     room; junk put on the clipboard under the plan record's type by another program
     (xclip), whether random bytes or the real record cut short, pastes nothing and the
     program keeps running; then Ctrl+V of what the first copy copied asks how to number
     (another show) and pastes it. Alt+F4 saves that show: show_tool counts one fixture
     more than after the deletions.
  4. The first copy drags the fixture again, its window is placed and sized, and Alt+F4
     saves the show (show_tool finds the fixture moved) and the window's place; the next
     start puts the window back there.

Usage: kel_app_desktop_xvfb.py <kel_app> <build dir> <artifact folder>
Exit 77 skips, naming the tool that is missing.
"""

import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "smoke"))
import kel_app_smoke as smoke  # noqa: E402

SKIP = 77
SCREEN = (1600, 1000)
RECORD_TYPE = "application/X-context-data"
PASTE_QUESTION = "^Paste from Show$"
FIXTURE_ARRAY = 1

# The two loose fixtures the operator works on (numbers 53.5 and 153.5), by object id. Where
# they lie is found, not read off a screenshot: plan_tool draws the Setup plan of the show as
# the program does, with the first N fixtures selected, so the pixels that change from N to
# N + 1 are fixture N's; its place within the workspace carries over to the program's plan.
# The plan is found by its background colour, which nothing else in the window uses, and the
# workspace on it by the workspace's colour.
FIXTURE_ID = 52
FIXTURE_NUMBER = 53.5
OTHER_FIXTURE_ID = 152
PLAN_BACKGROUND = (25, 26, 26)
WORKSPACE = (24, 28, 33)
SHOT_SIZE = (3200, 1800)
DRAG = (60, 40)                # how far the fixture is dragged, in screen pixels
# The full-scale show is saved locked with this passcode.
PASSCODE = "1234"
PASSCODE_QUESTION = "^Enter Password$"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(text):
    print(text, flush=True)


def require_tools():
    for tool in ("Xvfb", "openbox", "wmctrl", "xdotool", "xclip", "import"):
        if not shutil.which(tool):
            smoke.skip(tool + " is not installed")
    for module in ("Xlib", "numpy"):
        try:
            __import__(module)
        except ImportError:
            smoke.skip("python3 module %s is not installed (%s)" % (module, sys.executable))


def run_tool(args, what):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300,
                            env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    check(result.returncode == 0, "%s failed:\n%s" % (what, result.stdout[-3000:]))
    return result.stdout


class Copy:
    """One running kel_app with its show, its user folders and its main window."""

    def __init__(self, scenario, name, env, show, locked=True):
        self.s = scenario
        self.name = name
        self.env = env
        self.program = smoke.Program(scenario.kel_app, env, os.path.join(scenario.artifacts, name + ".log"), [show])
        self.window = smoke.window_of(env, self.pid)
        self.plan_area = None
        if locked:
            self.unlock()
        else:
            time.sleep(3)
            self.settle()

    def unlock(self):
        """The show opens locked on Live: a key brings the passcode dialog once it is loaded."""
        def asked():
            self.key("space")
            return smoke.wait_until(lambda: smoke.visible_windows(self.env, self.pid, PASSCODE_QUESTION), 2)
        question = smoke.wait_until(asked, 60, 0)
        check(question, "%s: a key on the locked window asked for no passcode" % self.name)
        self.xdotool("windowactivate", "--sync", question[0])
        self.xdotool("type", "--delay", "80", PASSCODE)
        self.xdotool("key", "Return")
        gone = smoke.wait_until(lambda: not smoke.visible_windows(self.env, self.pid, PASSCODE_QUESTION), 60)
        check(gone, "%s: the right passcode did not close the dialog" % self.name)
        self.settle()

    @property
    def pid(self):
        return self.program.process.pid

    def alive(self):
        return self.program.process.poll() is None

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)

    def activate(self):
        self.xdotool("windowactivate", "--sync", self.window)
        time.sleep(0.3)

    def key(self, keys):
        self.activate()
        self.xdotool("key", "--clearmodifiers", keys)
        time.sleep(0.5)

    def click(self, where):
        self.activate()
        self.xdotool("mousemove", "--window", self.window, where[0], where[1])
        self.xdotool("click", "1")
        time.sleep(0.5)

    def drag(self, start, by):
        """Presses on a point of the plan, moves in small steps and lets go."""
        self.activate()
        self.xdotool("mousemove", "--window", self.window, start[0], start[1])
        time.sleep(0.2)
        self.xdotool("mousedown", "1")
        steps = 10
        for i in range(1, steps + 1):
            self.xdotool("mousemove", "--window", self.window, start[0] + by[0] * i // steps,
                         start[1] + by[1] * i // steps)
            time.sleep(0.05)
        time.sleep(0.2)
        self.xdotool("mouseup", "1")
        time.sleep(0.5)

    def grab(self):
        """The pixels of the window, the mouse resting away from the plan (in the status bar)."""
        import numpy
        x, y, width, height = smoke.geometry(self.env, self.window)
        self.xdotool("mousemove", "--window", self.window, width // 4, height - 12)
        time.sleep(0.4)
        raw = subprocess.run(["import", "-window", str(self.window), "-depth", "8", "rgb:-"], env=self.env,
                             stdout=subprocess.PIPE, check=True).stdout
        image = numpy.frombuffer(raw, dtype=numpy.uint8)
        check(image.size == width * height * 3, "a window grab of %d bytes for %dx%d" % (image.size, width, height))
        return image.reshape((height, width, 3))

    def plan(self):
        """The pixels of the plan view (of the whole window until the plan is found). The side
        panel under the plan shows while something is selected, so the plan is found anew in
        each grab; its top left stays where it is."""
        image = self.grab()
        if not self.plan_area:
            return image
        found = bounding_box(image, PLAN_BACKGROUND)
        check(found and found[:2] == self.plan_area[:2], "%s: the plan moved to %s" % (self.name, found))
        px, py, pw, ph = found
        return image[py:py + ph, px:px + pw].copy()

    def find_plan(self):
        """The plan view and, through the workspace on it, where the two fixtures lie."""
        image = self.settle()
        plan = bounding_box(image, PLAN_BACKGROUND)
        check(plan and plan[2] > 400 and plan[3] > 300, "%s: no Setup plan in the window (%s)" % (self.name, plan))
        px, py, pw, ph = plan
        workspace = bounding_box(image[py:py + ph, px:px + pw], WORKSPACE)
        check(workspace, "%s: no workspace on the plan" % self.name)
        wx, wy, ww, wh = workspace
        shot = self.s.spots["workspace"]
        check(abs(ww / wh - shot[2] / shot[3]) < 0.01,
              "%s: the workspace on the plan is %dx%d, not shaped as plan_tool draws it (%dx%d): not all in sight"
              % ((self.name, ww, wh) + tuple(shot[2:])))
        self.plan_area = plan

        def place(spot):
            return (px + wx + round(spot[0] * ww), py + wy + round(spot[1] * wh))
        self.fixture = place(self.s.spots[FIXTURE_ID])
        self.other_fixture = place(self.s.spots[OTHER_FIXTURE_ID])
        log("   %s: plan at %s, workspace at %s, fixture %s at %s, fixture %s at %s"
            % (self.name, plan, workspace, FIXTURE_NUMBER, self.fixture, OTHER_FIXTURE_ID + 1.5, self.other_fixture))

    def settle(self, timeout=60):
        """Waits until the plan stops changing (the show painted); returns it."""
        previous = self.plan()
        deadline = time.time() + timeout
        while time.time() < deadline:
            time.sleep(0.5)
            current = self.plan()
            if differing(previous, current) == 0:
                return current
            previous = current
        raise Failure("%s: the plan kept changing for %d s" % (self.name, timeout))

    def snap(self, what):
        self.s.snap("%s_%s" % (self.name, what))

    def close_with_alt_f4(self):
        self.key("alt+F4")
        code = self.program.wait(60)
        check(code == 0, "%s exited with %d after Alt+F4:\n%s" % (self.name, code, self.program.output()[-3000:]))

    def stop(self):
        self.program.stop()


def common(a, b):
    """Two grabs of the plan cut to the part both show."""
    height, width = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    return a[:height, :width], b[:height, :width]


def changed_area(a, b, plan):
    """The bounding box (x, y, width, height) of the pixels that differ, in window coordinates."""
    import numpy
    a, b = common(a, b)
    rows, columns = numpy.nonzero(numpy.any(a != b, axis=2))
    if not len(rows):
        return None
    return (plan[0] + int(columns.min()), plan[1] + int(rows.min()), int(columns.max() - columns.min() + 1),
            int(rows.max() - rows.min() + 1))


def bounding_box(image, colour):
    """The bounding box (x, y, width, height) of the pixels of one colour, or None."""
    import numpy
    rows, columns = numpy.nonzero(numpy.all(image == numpy.array(colour, dtype=numpy.uint8), axis=2))
    if not len(rows):
        return None
    return (int(columns.min()), int(rows.min()), int(columns.max() - columns.min() + 1),
            int(rows.max() - rows.min() + 1))


def read_png(path):
    import numpy
    size = subprocess.run(["identify", "-format", "%w %h", path], stdout=subprocess.PIPE, text=True, check=True)
    width, height = (int(v) for v in size.stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
    return numpy.frombuffer(raw, dtype=numpy.uint8).reshape((height, width, 3))


def within(area, point, margin):
    """Whether a changed area (or none) lies inside the square of `margin` around a point."""
    if area is None:
        return True
    x, y, width, height = area
    return (x >= point[0] - margin and y >= point[1] - margin and x + width <= point[0] + margin
            and y + height <= point[1] + margin)


def differing(a, b):
    """How many pixels differ between two grabs of the plan, where both show it."""
    import numpy
    a, b = common(a, b)
    return int(numpy.count_nonzero(numpy.any(a != b, axis=2)))


class Scenario:
    def __init__(self, kel_app, build, artifacts, root):
        self.kel_app = kel_app
        self.artifacts = artifacts
        self.root = root
        self.plan_tool = os.path.join(build, "tools/plan_tool/plan_tool")
        self.show_tool = os.path.join(build, "tools/show_tool/show_tool")
        for path in (self.plan_tool, self.show_tool):
            if not os.access(path, os.X_OK):
                smoke.skip("%s is not built" % path)
        self.shows = os.path.join(root, "shows")
        self.first_show = os.path.join(self.shows, "Full Scale.t6show")
        self.second_show = os.path.join(self.shows, "Second Stage.t6show")
        self.shot = 0
        self.wm = None
        self.copies = []
        self.clipboard_owner = None

    # -- helpers ----------------------------------------------------------------------------

    def snap(self, name):
        self.shot += 1
        smoke.screenshot(os.environ, os.path.join(self.artifacts, "%02d_%s.png" % (self.shot, name)))

    def fixture_count(self, show):
        summary = run_tool([self.show_tool, "--summary", show], "show_tool --summary")
        m = re.search(r"^array %d: (\d+) objects" % FIXTURE_ARRAY, summary, re.M)
        check(m, "show_tool lists no fixture array:\n" + summary[:2000])
        return int(m.group(1))

    def dump(self, show):
        return run_tool([self.show_tool, show], "show_tool")

    def serve_clipboard(self, data):
        """Another program owns the clipboard with `data` under the plan record's type."""
        self.stop_clipboard_owner()
        path = os.path.join(self.root, "clipboard.bin")
        with open(path, "wb") as f:
            f.write(data)
        self.clipboard_owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", RECORD_TYPE,
                                                 "-i", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        offered = smoke.wait_until(lambda: RECORD_TYPE in subprocess.run(
            ["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"], stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True).stdout, 5)
        check(offered, "xclip does not offer %s" % RECORD_TYPE)

    def stop_clipboard_owner(self):
        if self.clipboard_owner and self.clipboard_owner.poll() is None:
            self.clipboard_owner.terminate()
            self.clipboard_owner.wait()
        self.clipboard_owner = None

    def copied_record(self):
        """The plan record on the clipboard: checked to be one loose fixture, the one clicked."""
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", RECORD_TYPE], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=60)
        record = result.stdout
        check(result.returncode == 0 and len(record) > 90,
              "the clipboard holds no plan record after Ctrl+C (%d bytes)" % len(record))
        # Session (a 38-byte text with its length), kind, bounds, lowest number, group count.
        (session,) = struct.unpack(">I", record[:4])
        kind, = struct.unpack(">i", record[4 + session:8 + session])
        lowest, = struct.unpack(">d", record[40 + session:48 + session])
        check(session == 38 and kind == 1 and lowest == FIXTURE_NUMBER,
              "the record is of kind %d from number %s, not fixture %s" % (kind, lowest, FIXTURE_NUMBER))
        return record

    def start(self, name, show, home=None, locked=True, works_on_plan=True):
        env = smoke.fresh_user(home or os.path.join(self.root, name))
        copy = Copy(self, name, env, show, locked)
        self.copies.append(copy)
        if works_on_plan:
            copy.find_plan()
        return copy

    def find_spots(self):
        """Where the workspace lies on plan_tool's drawing of the Setup plan, and where each of
        the two fixtures lies within it, as fractions of its width and height."""
        def shot(selected):
            path = os.path.join(self.root, "select_%d.png" % selected)
            run_tool([self.plan_tool, "shot", self.first_show, path, "--select", str(selected),
                      "--size", "%dx%d" % SHOT_SIZE], "plan_tool shot")
            return read_png(path)
        self.spots = {}
        for fixture in (FIXTURE_ID, OTHER_FIXTURE_ID):
            before, after = shot(fixture), shot(fixture + 1)
            workspace = bounding_box(before, WORKSPACE)
            check(workspace, "plan_tool drew no workspace")
            area = changed_area(before, after, (0, 0))
            check(area and area[2] < 60 and area[3] < 60,
                  "selecting fixture %d changed %s of plan_tool's drawing" % (fixture, area))
            wx, wy, ww, wh = workspace
            self.spots[fixture] = ((area[0] + area[2] / 2 - wx) / ww, (area[1] + area[3] / 2 - wy) / wh)
            self.spots["workspace"] = workspace

    # -- steps ------------------------------------------------------------------------------

    def set_up(self):
        os.makedirs(self.shows)
        run_tool([self.plan_tool, "make-show", self.first_show], "plan_tool make-show")
        shutil.copy(self.first_show, self.second_show)
        self.fixtures = self.fixture_count(self.first_show)
        self.original = self.dump(self.first_show)
        self.find_spots()
        self.wm = smoke.start_window_manager()
        check(self.wm.poll() is None, "openbox ended at once; openbox wrote:\n" + smoke.window_manager_output(self.wm))

    def tear_down(self):
        self.stop_clipboard_owner()
        for copy in self.copies:
            copy.stop()
        if self.wm:
            self.wm.stop()

    def step_open(self):
        log("1. the full-scale show opens on the Setup page")
        self.first = self.start("first", self.first_show)
        size = smoke.geometry(self.first.env, self.first.window)[2:]
        check(size[0] >= SCREEN[0] - 10, "the first start is not maximised: %dx%d" % size)
        self.first.snap("setup_page")
        plan = self.first.plan()
        check(differing(plan, plan[:1, :1].repeat(plan.shape[0], 0).repeat(plan.shape[1], 1)) > 1000,
              "the Setup plan shows no fixtures")

    def step_drag_and_undo(self):
        log("2. a fixture dragged on the plan, then Ctrl+Z")
        first = self.first
        fixture = first.fixture
        first.click(fixture)
        selected = first.settle()
        first.drag(fixture, DRAG)
        moved = first.settle()
        first.snap("dragged")
        check(differing(selected, moved) > 20, "dragging the fixture changed nothing on the plan")
        first.key("ctrl+z")
        undone = first.settle()
        first.snap("undone")
        # Back in place: nothing differs outside the fixture's own spot (its marker may be drawn
        # in another state there), and nothing is left where it was dropped.
        plan = first.plan_area
        check(within(changed_area(selected, undone, plan), fixture, 30),
              "after Ctrl+Z the plan differs from before the drag within %s" % (changed_area(selected, undone, plan),))
        dropped = (fixture[0] + DRAG[0], fixture[1] + DRAG[1])
        check(not within(changed_area(selected, moved, plan), fixture, 30)
              and within(changed_area(selected, moved, plan), dropped, 30 + max(DRAG)),
              "the drag changed the plan within %s" % (changed_area(selected, moved, plan),))

    def step_copy_and_paste(self):
        log("3. Ctrl+C in the first copy; junk and then the copied fixture pasted into the second")
        self.first.key("ctrl+c")
        record = self.copied_record()
        second = self.second = self.start("second", self.second_show)
        # Room for the paste: the show is full.
        for where in (second.fixture, second.other_fixture):
            before = second.plan()
            second.click(where)
            second.key("Delete")
            # At the fitted zoom a ring is a few pixels across: what changed must lie there.
            area = changed_area(before, second.settle(), second.plan_area)
            check(area and within(area, where, 30), "deleting the fixture at %s changed the plan within %s"
                  % (where, area))
        emptied = second.settle()
        second.snap("two_deleted")

        random.seed(7)
        junk = {"random bytes": bytes(random.getrandbits(8) for _ in range(4096)),
                "the copied record cut short": record[:len(record) // 2]}
        for what, data in junk.items():
            self.serve_clipboard(data)
            second.key("ctrl+v")
            time.sleep(1.0)
            check(second.alive(), "pasting %s ended the program:\n%s" % (what, second.program.output()[-3000:]))
            check(not smoke.visible_windows(second.env, second.pid, PASTE_QUESTION),
                  "pasting %s asked how to number" % what)
            check(differing(emptied, second.settle()) == 0, "pasting %s changed the plan" % what)
        self.stop_clipboard_owner()

        # The first copy offers its record again, the second pastes it.
        self.first.key("ctrl+c")
        check(self.copied_record() == record, "the record copied again differs from the first")
        second.key("ctrl+v")
        question = smoke.wait_until(lambda: smoke.visible_windows(second.env, second.pid, PASTE_QUESTION), 60)
        check(question, "a paste from another show did not ask how to number")
        self.snap("paste_question")
        second.xdotool("windowactivate", "--sync", question[0])
        second.xdotool("key", "Return")
        time.sleep(0.5)
        pasted = second.settle()
        second.snap("pasted")
        check(differing(emptied, pasted) > 20, "the paste changed nothing on the plan")
        second.close_with_alt_f4()
        self.copies.remove(second)
        count = self.fixture_count(self.second_show)
        check(count == self.fixtures - 1,
              "the second show holds %d fixtures: %d, less two deleted, plus one pasted, expected"
              % (count, self.fixtures))

    def step_save_and_restore(self):
        log("4. a kept drag, the window placed, Alt+F4; the next start restores the window")
        first = self.first
        first.drag(first.fixture, DRAG)
        first.settle()
        env, window = first.env, first.window
        subprocess.run(["wmctrl", "-i", "-r", hex(window), "-b", "remove,maximized_vert,maximized_horz"], env=env,
                       check=False)
        first.xdotool("windowsize", "--sync", window, 1000, 700)
        first.xdotool("windowmove", "--sync", window, 120, 90)
        time.sleep(0.5)
        placed = smoke.geometry(env, window)
        check(placed[2:] == (1000, 700), "the window manager did not size the window: %s" % (placed,))
        first.close_with_alt_f4()
        self.copies.remove(first)
        check("Geometry=" in smoke.settings_text(env), "Alt+F4 stored no window geometry")
        saved = self.dump(self.first_show)
        check(self.fixture_count(self.first_show) == self.fixtures, "the saved show lost fixtures")
        check(changed_objects(self.original, saved), "Alt+F4 saved no change of the show")

        # Unlocked by the operator, the show was saved without its passcode.
        again = self.start("first_again", self.first_show, home=os.path.dirname(env["HOME"]), locked=False,
                           works_on_plan=False)
        restored = smoke.geometry(again.env, again.window)
        again.snap("restored")
        check(restored[2:] == placed[2:], "size %s restored as %s" % (placed[2:], restored[2:]))
        check(abs(restored[0] - placed[0]) <= 2 and abs(restored[1] - placed[1]) <= 2,
              "position %s restored as %s" % (placed[:2], restored[:2]))
        smoke.close_window(again.window)
        check(again.program.wait(60) == 0, "the restarted copy did not end cleanly")

    def run(self):
        self.set_up()
        self.step_open()
        self.step_drag_and_undo()
        self.step_copy_and_paste()
        self.step_save_and_restore()


def changed_objects(before, after):
    """The slots whose object content differs between two show_tool dumps."""
    def objects(dump):
        out, key, lines = {}, None, []
        for line in dump.splitlines():
            if line.startswith("array "):
                array = line.split(":")[0]
            elif re.match(r"^  \d+: ", line):
                if key:
                    out[key] = lines
                key, lines = (array, line.split(":")[0].strip()), []
            elif line.startswith("      ") and key:
                lines.append(line)
        if key:
            out[key] = lines
        return out
    a, b = objects(before), objects(after)
    return sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    kel_app, build, artifacts = (os.path.abspath(a) for a in sys.argv[1:])
    require_tools()
    os.environ.pop("QT_QPA_PLATFORM", None)
    return smoke.with_display.run_on_display(lambda: run_case(kel_app, build, artifacts),
                                             screen="%dx%dx24" % SCREEN)


def run_case(kel_app, build, artifacts):
    os.makedirs(artifacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix="kel_desktop_")
    scenario = Scenario(kel_app, build, artifacts, root)
    began = time.time()
    try:
        scenario.run()
    except (Failure, smoke.Failure) as failure:
        print("FAILED: %s" % failure)
        scenario.snap("failed")
        return 1
    finally:
        scenario.tear_down()
        shutil.rmtree(root, ignore_errors=True)
    print("opened, dragged and undone, copied into a second copy past junk, saved and restored in %.0f s; "
          "screenshots and logs in %s" % (time.time() - began, artifacts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
