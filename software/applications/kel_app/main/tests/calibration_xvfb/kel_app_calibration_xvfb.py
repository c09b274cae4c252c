#!/usr/bin/python3
"""The Fixture Adjuster of kel_app on emulated devices, worked the way an operator works it.

On a namespace pair the device emulator presents one unit with two panels of a calibrated
type (two modules of 1024 entries per panel); their flash holds bank images written by the
independent python writer (panel 1: factory and field adjusted banks, panel 2: a factory
bank only). kel_app runs in the other namespace on the X display under openbox, with a
two-panel show made by plan_tool make-wall and the type in the user library. With xdotool:

  1. the Fixture Adjuster is chosen from the toolbar's Advanced menu; a click on the plan
     selects panel 1, then Ctrl+A both: every bank the panels hold is read, each module in
     19 reads (the emulator's flash counters);
  2. the red level is typed into the adjuster's spin box: one RAM write per module follows,
     holding what the python model of the level arithmetic makes of the factory bank, and
     the panels run their RAM bank;
  3. "Store to Fixtures": the python reader finds every field adjusted module valid, stored
     today, with the factory bank's metadata and the model's coefficients, and both panels
     run their field adjusted bank; no flash request ever overlapped another;
  4. the bank strip over the plan switches both panels to their factory bank;
  5. a green level edit is previewed; choosing the Setup view asks whether to store it, and
     "Yes" stores it (the reader agrees with the model of both levels) and the panels run
     their field adjusted bank again;
  6. closing the window ends the program cleanly, the panels still on that bank.

Usage: kel_app_calibration_xvfb.py <kel_app> <build dir> <source root> <artifact folder>
Exit 77 skips, naming the set-up command or tool that is missing or failed.
"""

import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "smoke"))
import e2e_harness as h  # noqa: E402
import kel_app_smoke as smoke  # noqa: E402

SCREEN = (1920, 1080)
UNIT = "02:00:00:00:0c:01"
TYPE = (9, 4, 1)               # calibrated_panel.xml
PANELS = 2                     # devices 1 and 2 are fixtures 1 and 2
MODULES = 2
ENTRIES = 1024                 # per module: 88 + 18 x 1024 bytes, 19 reads
READS_PER_MODULE = 19
# Blank flash reads alike: each 1024-byte read of an empty region after its first answers as the
# one before it did, so it may be a copy, and is decided by one read more.
BLANK_REREADS = READS_PER_MODULE - 2


def erase_rereads(erases):
    """Reads more for a device's erases: every erase answer after its first reads alike."""
    return max(0, erases - 1)
FIELD_BASE = 0x200000
RAM_BASE = 0x300000
MODULE_REGION = 0x5000
RED_LEVEL = 90
GREEN_LEVEL = 95
# Source bank seeds: (factory module 0, factory module 1) per device; device 1 also holds a
# field adjusted bank of its own.
FACTORY_SEEDS = {1: (1, 2), 2: (3, 4)}
FIELD_SEEDS = {1: (11, 12)}

# Where the operator clicks, in coordinates of the main window maximised at SCREEN, read off
# screenshots of this show with a status bar of three lines (the artefacts hold one per step).
SETUP_VIEW_BUTTON = (1027, 54)
ADVANCED_BUTTON = (1147, 54)
PLAN_FIXTURE_1 = (932, 468)
RED_SPIN_BOX = (501, 744)
GREEN_SPIN_BOX = (501, 773)
STORE_BUTTON = (969, 833)
BANK_COMBO = (1826, 95)


def log(text):
    print(text, flush=True)


def geometry(window):
    """(x, y, width, height) of an X window on the screen."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], stdout=subprocess.PIPE,
                         text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values.get(k, -1)) for k in ("X", "Y", "WIDTH", "HEIGHT"))


class Scenario:
    def __init__(self, kel_app, build, source, artifacts, root):
        self.kel_app = kel_app
        self.source = source
        self.artifacts = artifacts
        self.root = root
        self.tools = {
            "emulator": os.path.join(build, "tools/device_emulator/device_emulator"),
            "plan_tool": os.path.join(build, "tools/plan_tool/plan_tool"),
        }
        for name, path in self.tools.items():
            if not os.access(path, os.X_OK):
                raise h.Skip("%s is not built (%s)" % (name, path))
        self.banks_py = os.path.join(source, "software/applications/kel_app/appengine/calibration/tests/calibration_banks.py")
        self.type_file = os.path.join(HERE, "calibrated_panel.xml")
        self.ns = h.NamespacePair()
        self.emulator = None
        self.app = None
        self.wm = None
        self.home = os.path.join(root, "home")
        self.show = os.path.join(root, "shows", "Calibrated.t6show")
        self.banks = os.path.join(root, "banks")
        self.shot = 0

    # -- set-up ---------------------------------------------------------------------------

    def set_up(self):
        for tool in ("xdotool", "openbox", "wmctrl"):
            if not shutil.which(tool):
                raise h.Skip(tool + " is not installed")
        for module in ("Xlib", "crcmod"):
            try:
                __import__(module)
            except ImportError:
                raise h.Skip("python3 module %s is not installed (%s)" % (module, sys.executable))
        os.makedirs(self.banks)
        for seed in [s for seeds in list(FACTORY_SEEDS.values()) + list(FIELD_SEEDS.values()) for s in seeds]:
            self.banks_tool("write", self.bank_file(seed), "--entries", str(ENTRIES), "--seed", str(seed))

        try:
            self.wm = smoke.start_window_manager()
        except smoke.Failure as failure:
            raise h.Failure(str(failure))
        if self.wm.poll() is not None:
            raise h.Skip("openbox --sm-disable ended with %d; openbox wrote:\n%s"
                         % (self.wm.process.returncode, smoke.window_manager_output(self.wm)))
        self.ns.open()
        devices = []
        for device in range(1, PANELS + 1):
            images = [{"layer": 0, "bank": "Factory", "modules": [self.bank_file(s) for s in FACTORY_SEEDS[device]]}]
            if device in FIELD_SEEDS:
                images.append({"layer": 0, "bank": "FieldAdjusted",
                               "modules": [self.bank_file(s) for s in FIELD_SEEDS[device]]})
            # Feature 0 is the fixture number the device is associated by; 41 the
            # calibration feature, running the factory bank (value 1).
            devices.append({"typeKey": list(TYPE), "flags": 3, "typeFile": self.type_file,
                            "features": {"0": "%04x" % device, "41": "01"}, "bankImages": images})
        units = [{"mac": UNIT, "statusVersion": "1.0", "bridge": {"typeKey": [1, 1, 1], "features": {"0": "0000"}},
                  "devices": devices}]
        folder = os.path.join(self.root, "emulator")
        os.makedirs(folder)
        self.emulator = h.Emulator(self.tools["emulator"], self.ns, units, folder)

        # plan_tool reads the type from a library folder of its own; kel_app from the user library.
        library = os.path.join(self.root, "library")
        os.makedirs(library)
        shutil.copy(os.path.join(self.source, "resources/library/manufacturers.xml"), library)
        shutil.copy(self.type_file, library)
        os.makedirs(os.path.dirname(self.show))
        made = subprocess.run([self.tools["plan_tool"], "make-wall", self.show, "--library", library,
                               "--type", "%d.%d.%d" % TYPE, "--grid", "%dx1" % PANELS, "--canvas", "256x128",
                               "--origin", "64,32"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        h.check(made.returncode == 0, "plan_tool make-wall failed:\n" + made.stdout)
        mac = int(self.ns.app_mac().replace(":", ""), 16)
        h.settings_for(self.home, h.program_version(self.source), mac)
        user_library = os.path.join(self.home, "data", "Zephon Rorovedurori", "R6-UD", "user_library")
        os.makedirs(user_library)
        shutil.copy(self.type_file, user_library)

    def tear_down(self):
        if self.app:
            self.app.kill()
        if self.emulator:
            self.emulator.ask_to_quit()
        self.ns.close()
        if self.emulator:
            self.emulator.kill_if_running()
        if self.emulator:
            shutil.copy(self.emulator.log.name, self.artifacts)
        if self.wm:
            self.wm.stop()

    # -- helpers ----------------------------------------------------------------------------

    def bank_file(self, seed):
        return os.path.join(self.banks, "bank%d.bin" % seed)

    def banks_tool(self, *args):
        result = subprocess.run([sys.executable, self.banks_py] + list(args), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=60)
        h.check(result.returncode == 0, "calibration_banks.py %s: %s" % (" ".join(args), result.stdout))
        return result.stdout

    def snap(self, name):
        self.shot += 1
        h.screenshot(os.path.join(self.artifacts, "%02d_%s.png" % (self.shot, name)))

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)

    def click(self, where, modifiers=None):
        """A left click at main-window coordinates, with keys held when asked."""
        self.xdotool("mousemove", "--window", self.window, where[0], where[1])
        if modifiers:
            self.xdotool("keydown", modifiers)
        self.xdotool("click", "1")
        if modifiers:
            self.xdotool("keyup", modifiers)
        time.sleep(0.3)

    def popup(self, before, timeout=60):
        """The geometry (x, y, w, h) of the window the program opened since `before`."""
        def find():
            # The button's tooltip may show before the menu and beside it: a menu of four entries
            # is taller than a tooltip's line.
            found = [w for w in set(self.visible_windows()) - set(before) if geometry(w)[3] >= 60]
            return max(found, key=lambda w: geometry(w)[3]) if found else None
        window = h.wait_until(find, timeout, 0.1)
        if not window:
            self.snap("no_menu")
        h.check(window, "no menu opened (windows of the program before the click: %s, now: %s)"
                % (sorted(before), sorted(self.visible_windows())))
        return geometry(window)

    def visible_windows(self):
        result = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.app.pid), "--name", ""],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return [int(x) for x in result.stdout.split()]

    def flash_stats(self, device):
        """(reads, erases, writes, overlaps) the emulator counted for one device."""
        self.emulator.command("flash-stats %s %d" % (UNIT, device))
        # The answer goes to the emulator's log before its 'ok'.
        with open(self.emulator.log.name) as f:
            lines = [line for line in f if line.startswith("flash-stats %s %d " % (UNIT, device))]
        h.check(lines, "the emulator printed no flash-stats line")
        m = re.search(r"reads=(\d+) erases=(\d+) writes=(\d+) overlaps=(\d+)", lines[-1])
        return tuple(int(v) for v in m.groups())

    def running_bank(self, device):
        lines = self.emulator.command("state %s %d" % (UNIT, device))
        m = re.search(r" banks=0:(\S+?)(,|\s|$)", " ".join(lines))
        return m.group(1) if m else None

    def verdict(self, device, bank, module, levels):
        """The python reader's view of one module region against the factory bank it came from."""
        stored = os.path.join(self.root, "stored-%d-%s-%d.bin" % (device, bank, module))
        self.emulator.command("save-bank %s %d 0 %s %d %s" % (UNIT, device, bank, module, stored))
        return json.loads(self.banks_tool("check", stored, "--source", self.bank_file(FACTORY_SEEDS[device][module]),
                                          "--entries", str(ENTRIES), "--levels", "%d,%d,%d" % levels))

    # -- steps ------------------------------------------------------------------------------

    def start(self):
        log("0. kel_app joins the emulated panels")
        started = time.time()
        # The store date is the program's local time: the same zone as this test's "today".
        zone = {"TZ": os.environ["TZ"]} if "TZ" in os.environ else None
        output = os.path.join(self.artifacts, "kel_app.log")
        if os.path.exists(output):
            os.remove(output)
        self.app = h.KelApp(self.kel_app, self.ns, self.home, [self.show], output, zone)
        self.window = self.app.main_window()
        joined = h.wait_until(lambda: len(set(line.split(" range=")[1].split()[0] for line in
                                              self.emulator.events_since(started, r"^rx Join "))) >= PANELS, 60, 0.3)
        h.check(joined, "the panels were not joined:\n" + self.emulator.tail())
        subprocess.run(["xdotool", "windowactivate", "--sync", str(self.window)], stderr=subprocess.DEVNULL)
        # The clicks below are placed for the first start's maximised window.
        size = h.wait_until(lambda: (lambda s: s if s == SCREEN else None)(geometry(self.window)[2:]), 10) \
            or geometry(self.window)[2:]
        h.check(size == SCREEN, "the main window is %dx%d, not maximised" % size)
        self.snap("started")

    def flash_requests(self, kind, device, since):
        """(address, size) of every flash request of one kind that reached one device since then."""
        out = []
        for line in self.emulator.events_since(since, r"^rx Flash%sRequest .* range=%d-%d " % (kind, device, device)):
            m = re.search(r" address=(\d+) size=(\d+)", line)
            out.append((int(m.group(1)), int(m.group(2))))
        return out

    def wait_for_flash(self, what, want, timeout=60):
        """Waits until every device's flash counters reach `want` {device: (reads, erases,
        writes)} and stay there for half a second."""
        def reached():
            got = {d: self.flash_stats(d)[:3] for d in want}
            return got if got == want else None
        got = h.wait_until(reached, timeout, 0.2)
        if got:
            time.sleep(0.5)
            got = reached()
        if not got:
            self.snap(what.replace(" ", "_"))
        h.check(got, "%s: flash requests (reads, erases, writes) %s, expected %s:\n%s"
                % (what, {d: self.flash_stats(d)[:3] for d in want}, want, self.emulator.tail()))

    # -- steps ------------------------------------------------------------------------------

    def step_read(self):
        log("1. the Fixture Adjuster from the Advanced menu; panel 1 clicked on the plan, then Ctrl+A")
        since = time.time()
        # On a loaded machine the menu's entry may be clicked before the menu takes clicks: the
        # menu closes with nothing chosen and the plan's click reads nothing. The adjuster is
        # chosen again then; a read begun says it was open.
        for attempt in range(3):
            before = self.visible_windows()
            self.click(ADVANCED_BUTTON)
            x, y, w, height = self.popup(before)
            # Colour Targets, Edge Compensation, Fixture Adjuster, Thermal Throttling: the third.
            time.sleep(0.3)
            self.xdotool("mousemove", x + w // 2, y + height * 5 // 8)
            self.xdotool("click", "1")
            time.sleep(0.5)
            self.snap("fixture_adjuster")
            # Panel 1 clicked: both banks of both modules.
            self.click(PLAN_FIXTURE_1)
            if h.wait_until(lambda: self.flash_stats(1)[0] > 0, 20, 0.2):
                break
            log("  the Fixture Adjuster did not open (attempt %d): chosen again" % (attempt + 1))
        per_bank = MODULES * READS_PER_MODULE
        self.wait_for_flash("reading panel 1", {1: (2 * per_bank, 0, 0), 2: (0, 0, 0)})
        # Ctrl+A selects every adjustable fixture, which adds panel 2: its factory bank, then
        # the empty field adjusted region of module 0, read whole and found invalid, which
        # ends its read.
        self.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.wait_for_flash("reading after Ctrl+A",
                            {1: (2 * per_bank, 0, 0), 2: (per_bank + READS_PER_MODULE + BLANK_REREADS, 0, 0)})
        for device in (1, 2):
            sizes = [size for _, size in self.flash_requests("Read", device, since)]
            h.check(sizes[:READS_PER_MODULE] == [1024] * (READS_PER_MODULE - 1) + [88],
                    "device %d: a module is read as %s" % (device, sizes[:READS_PER_MODULE]))
            h.check(self.running_bank(device) == "Factory", "device %d left its factory bank on a read" % device)
        self.snap("banks_read")
        log("  %s" % ", ".join("device %d: %d reads" % (d, self.flash_stats(d)[0]) for d in (1, 2)))

    def step_preview(self):
        log("2. the red level typed into the adjuster: the RAM bank previews it")
        typed = self.type_level(RED_SPIN_BOX, RED_LEVEL)
        per_bank = MODULES * READS_PER_MODULE
        reads = {1: 2 * per_bank, 2: per_bank + READS_PER_MODULE + BLANK_REREADS}
        # One erase and one module's writes per module for the whole edit.
        self.wait_for_flash("the RAM preview", {d: (reads[d] + erase_rereads(MODULES), MODULES, per_bank)
                                                for d in (1, 2)})
        for device in (1, 2):
            erased = [address for address, _ in self.flash_requests("Erase", device, typed)]
            h.check(erased == [RAM_BASE + m * MODULE_REGION for m in range(MODULES)],
                    "device %d: erased %s for the preview" % (device, erased))
            h.check(self.running_bank(device) == "RAM", "device %d does not run its RAM bank: %s"
                    % (device, self.emulator.command("state %s %d" % (UNIT, device))))
            for module in range(MODULES):
                verdict = self.verdict(device, "RAM", module, (RED_LEVEL, 100, 100))
                h.check(verdict["valid"] and verdict["coefficients"],
                        "device %d RAM module %d is not the model's: %s" % (device, module, verdict))
        # The preview waits for the edits to settle.
        with self.emulator.events_lock:
            first = min(t for t, line in self.emulator.events if t >= typed and line.startswith("rx FlashEraseRequest"))
        h.check(first - typed >= 1.5, "the RAM write began %.1f s after the edit" % (first - typed))
        self.snap("previewed")
        log("  each module written once; the RAM banks hold the model's coefficients")

    def step_store(self):
        log("3. Store to Fixtures")
        stored_from = time.time()
        self.click(STORE_BUTTON)
        per_bank = MODULES * READS_PER_MODULE
        # The field adjusted bank erased and written per module, then read back whole.
        reads = {1: 3 * per_bank, 2: 2 * per_bank + READS_PER_MODULE + BLANK_REREADS}
        self.wait_for_flash("storing", {d: (reads[d] + erase_rereads(2 * MODULES), 2 * MODULES, 2 * per_bank)
                                        for d in (1, 2)})
        days = {datetime.date.fromtimestamp(t) for t in (stored_from, time.time())}
        for device in (1, 2):
            switched = h.wait_until(lambda: self.running_bank(device) == "FieldAdjusted", 60, 0.2)
            h.check(switched, "device %d does not run its field adjusted bank: %s"
                    % (device, self.emulator.command("state %s %d" % (UNIT, device))))
            for module in range(MODULES):
                verdict = self.verdict(device, "FieldAdjusted", module, (RED_LEVEL, 100, 100))
                day, month, year = verdict["date"][:3] if verdict["date"] else (0, 0, 0)
                h.check(verdict["valid"], "device %d field module %d is not valid: %s" % (device, module, verdict))
                h.check(any((day, month, year) == (d.day, d.month, d.year) for d in days),
                        "device %d field module %d is dated %s" % (device, module, verdict["date"]))
                h.check(verdict["metadata"], "device %d field module %d lost the factory header" % (device, module))
                h.check(verdict["coefficients"], "device %d field module %d is not the model's: %s"
                        % (device, module, verdict))
            h.check(self.flash_stats(device)[3] == 0, "flash requests overlapped")
        self.snap("stored")
        log("  both panels store valid banks dated today, equal to the model, and run them")

    def step_switch(self):
        log("4. the bank strip over the plan switches the panels back to their factory bank")
        since = time.time()
        self.click(BANK_COMBO)
        # Uncalibrated, Factory Calibrated, Field Adjusted (current), Unsaved Changes.
        self.xdotool("key", "Up")
        self.xdotool("key", "Return")
        for device in (1, 2):
            switched = h.wait_until(lambda: self.emulator.events_since(
                since, r"^rx FeatureWrite .* range=%d-%d .*\(bank=0:Factory\)" % (device, device)), 5, 0.2)
            h.check(switched and self.running_bank(device) == "Factory",
                    "device %d was not switched to its factory bank: %s"
                    % (device, self.emulator.command("state %s %d" % (UNIT, device))))
        self.snap("switched")

    def type_level(self, where, value):
        """Replaces a level spin box's value as typed, Return ends it; returns when."""
        self.click(where)
        self.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.xdotool("type", "--delay", "60", str(value))
        self.xdotool("key", "Return")
        return time.time()

    def wait_for_requests(self, what, kind, since, count, timeout=60):
        """Waits until each device has had `count` flash requests of one kind since then."""
        got = h.wait_until(lambda: all(len(self.flash_requests(kind, d, since)) >= count for d in (1, 2)), timeout, 0.2)
        h.check(got, "%s: %s flash %s requests, expected %d each:\n%s"
                % (what, [len(self.flash_requests(kind, d, since)) for d in (1, 2)], kind.lower(), count,
                   self.emulator.tail()))

    def step_leave(self):
        log("5. a green edit, then the Setup view: the question on leaving stores it")
        typed = self.type_level(GREEN_SPIN_BOX, GREEN_LEVEL)
        self.wait_for_requests("the green preview", "Write", typed, MODULES * READS_PER_MODULE)
        time.sleep(0.5)
        leaving = time.time()
        self.click(SETUP_VIEW_BUTTON)
        question = h.wait_until(lambda: subprocess.run(
            ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.app.pid), "--name", "^Unstored Adjustments$"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split(), 10, 0.2)
        h.check(question, "leaving the Fixture Adjuster with an unstored edit asked nothing")
        self.snap("question")
        subprocess.run(["xdotool", "windowactivate", "--sync", question[0]], stderr=subprocess.DEVNULL)
        self.xdotool("key", "y")
        # Erased, written and read back per module, then the view goes and the panels return
        # to the bank they last stored.
        self.wait_for_requests("storing on leaving", "Read", leaving, MODULES * READS_PER_MODULE)
        for device in (1, 2):
            erased = [address for address, _ in self.flash_requests("Erase", device, leaving)]
            h.check(erased == [FIELD_BASE + m * MODULE_REGION for m in range(MODULES)],
                    "device %d: erased %s on leaving" % (device, erased))
            switched = h.wait_until(lambda: self.running_bank(device) == "FieldAdjusted", 60, 0.2)
            h.check(switched, "device %d runs %s after the view was left" % (device, self.running_bank(device)))
            for module in range(MODULES):
                verdict = self.verdict(device, "FieldAdjusted", module, (RED_LEVEL, GREEN_LEVEL, 100))
                h.check(verdict["valid"] and verdict["coefficients"],
                        "device %d field module %d after leaving: %s" % (device, module, verdict))
        self.snap("left")

    def step_close(self):
        log("6. closing the window leaves the panels on the bank they last stored")
        code = self.app.close()
        h.check(code == 0, "kel_app exited with %d:\n%s" % (code, self.app.output()[-3000:]))
        for device in (1, 2):
            h.check(self.running_bank(device) == "FieldAdjusted",
                    "device %d runs %s after the program ended" % (device, self.running_bank(device)))

    def run(self):
        self.set_up()
        self.start()
        self.step_read()
        self.step_preview()
        self.step_store()
        self.step_switch()
        self.step_leave()
        self.step_close()


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    kel_app, build, source, artifacts = (os.path.abspath(a) for a in sys.argv[1:])
    if not shutil.which("Xvfb"):
        print("SKIP: Xvfb is not installed")
        return h.SKIP
    os.environ.pop("QT_QPA_PLATFORM", None)
    return smoke.with_display.run_on_display(lambda: run_case(kel_app, build, source, artifacts),
                                             screen="%dx%dx24" % SCREEN)


def run_case(kel_app, build, source, artifacts):
    os.makedirs(artifacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix="kel_calibration_")
    scenario = None
    began = time.time()
    try:
        scenario = Scenario(kel_app, build, source, artifacts, root)
        scenario.run()
    except h.Skip as skip:
        print("SKIP: %s" % skip)
        return h.SKIP
    except h.Failure as failure:
        print("FAILED: %s" % failure)
        if scenario:
            scenario.snap("failed")
        return 1
    finally:
        if scenario:
            scenario.tear_down()
        shutil.rmtree(root, ignore_errors=True)
    print("read, previewed, stored and switched from the Fixture Adjuster in %.0f s; logs and screenshots in %s"
          % (time.time() - began, artifacts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
