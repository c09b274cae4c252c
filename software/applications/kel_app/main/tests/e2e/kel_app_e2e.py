#!/usr/bin/python3
"""kel_app from a show to the pixels of emulated devices, the way an operator runs it.

On a namespace pair the device emulator presents two units of four "Tile 500" panels, numbered
1 to 8, and a third unit with two "Cube Module" panels, 9 and 10, whose layer runs a colour
calibration; kel_app runs in the other namespace on the X display with private folders and its
output adapter chosen. The show (plan_tool make-wall) holds the eight panels of the shipped
library in a 4 x 2 wall on the canvas and the two calibrated ones in a row below, fed by the
screen source; the screen shows a picture made by ffmpeg. Steps, each needing the one before:

  1. the devices are found and associated; every wall device's pixels (its main layer) equal
     the picture sampled by the panels' geometry (this test's own sampler); every frame's pixel
     data is followed by its FrameSync;
  2. the calibrated panels hold their own colour data as target; the operator opens the Colour
     view from the Advanced menu, selects their profile and types a luminance (xdotool): both
     panels receive the new target; back in the Setup view the targets are kept in the show;
  3. the operator types 60 % into the Setup page's brightness box: the devices' brightness
     curve now ends at 60 %; closing the window saves the show, unjoins every device and ends
     the program cleanly; show_tool opens the saved show; a new start with the show brings the
     picture, the 60 % curves and the changed colour target back (the panels report their
     native colour data again, so only the saved show can bring it);
  4. a device reports a temperature above the type's shutdown temperature: the colour scales
     of the global group (every panel) fall to the end level of the show's thermal settings;
  5. OLA sends Art-Net on the eDMX adapter: the global control's video-mode channel blacks
     the wall out while frames keep going, and video comes back when it is released;
  6. SIGSEGV during output: t6_monitor stores the dump and starts t6_reporter, whose
     "Email" hands a crash package (dump, report and the open show) to xdg-email, a stub here;
     output stops at once and no unjoin is sent, so every device still names this controller
     as its owner (the devices' own fall-back is theirs; the program only stops sending); the
     next start joins every device again and the picture is back.

The wall's "Tile 500" layers have no colour calibration: their calibration value is 0 and the
program neither reads nor sends colour targets for such layers, hence the calibrated panels.

Usage: kel_app_e2e.py <kel_app> <build dir> <source root> <artifact folder>
Exit 77 skips, naming the set-up command or tool that is missing or failed; without OLA only
step 4 is skipped, with a message.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# Every display case makes its X display one way.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 6, "testing", "display"))
import e2e_harness as h  # noqa: E402
import with_display  # noqa: E402

WIDTH, HEIGHT = 1024, 768
ORIGIN = (128, 128)           # the wall's top-left on the canvas, canvas pixels
COLUMNS, ROWS = 4, 2
TYPE = (1, 10, 1)             # "Tile 500" of the shipped library
UNITS = ["02:00:00:00:0a:01", "02:00:00:00:0a:02"]
DEVICES_PER_UNIT = 4
ART_NET_UNIVERSE = 2          # OLA patches its universe 1 to port-address 1; Art-Net n is port-address n - 1
THERMAL_END_LEVEL = 25        # percent
HOT = 50                      # above the type's shutdown temperature (45)
# The global brightness box on the Setup page at this screen size, above a status bar of three
# lines.
BRIGHTNESS_FIELD = (245, 585)
# Two "Cube Module" panels below the wall, on a unit of their own: their layer runs a colour
# calibration (feature 41 at 2, the RAM bank), so the program reads their colour data and sends
# them colour targets. The devices report a native gamut: luminance, then white, red, green and
# blue x and y in thousandths.
CALIBRATED_TYPE = (2, 2, 1)
CALIBRATED_UNIT = "02:00:00:00:0a:03"
CALIBRATED_COUNT = 2
NATIVE = (1500, 313, 329, 640, 330, 300, 600, 150, 60)
TARGET_LUMINANCE = 600
ADVANCED_BUTTON = (809, 54)   # the toolbar's Advanced menu at this screen size
SETUP_VIEW_BUTTON = (689, 54)
PROFILE_ROW = (40, 118)          # the Colour view's first profile (the Cube Module's layer)
# The Colour view's luminance box, above a status bar of three lines.
LUMINANCE_BOX = (580, 533)
REPORTER_TITLE = "^T6 Error Reporter$"
EMAIL_FROM_CORNER = (104, 20) # the reporter's buttons, from its window's bottom right corner
EXIT_FROM_CORNER = (24, 20)

# The engine samples each LED at its centre with integer bilinear weights that round down;
# this test samples the same centres in floating point. On ramps of at most 2 levels per
# canvas pixel a half-pixel disagreement about centres costs at most 1 level, the rounding
# down at most 1; the picture reaches the screen losslessly (PNG-free raw RGB, 24-bit
# display). 3 levels still catches a panel shifted by 2 pixels along green's ramp, by 4 along
# red's, and any swapped, mirrored or transposed panel by tens of levels.
TOLERANCE = 3


def log(text):
    print(text, flush=True)


class Scenario:
    def __init__(self, kel_app, build, source, artifacts, root):
        self.kel_app = kel_app
        self.build = build
        self.source = source
        self.artifacts = artifacts
        self.root = root
        self.tools = {
            "emulator": os.path.join(build, "tools/device_emulator/device_emulator"),
            "plan_tool": os.path.join(build, "tools/plan_tool/plan_tool"),
            "show_tool": os.path.join(build, "tools/show_tool/show_tool"),
            "t6_monitor": os.path.join(os.path.dirname(kel_app), "t6_monitor"),
            "t6_reporter": os.path.join(os.path.dirname(kel_app), "t6_reporter"),
        }
        for name, path in self.tools.items():
            if not os.access(path, os.X_OK):
                raise h.Skip("%s is not built (%s)" % (name, path))
        self.library = os.path.join(source, "resources/library")
        self.panel = h.library_panel(self.library, *TYPE)
        # A fixture driven by one device is sent its main layer only; the ambient layer is
        # not part of a single device's pixel data.
        self.layers = self.panel["layers"][:1]
        self.dot_pitch = self.layers[0][2]
        self.ns = h.NamespacePair()
        self.emulator = None
        self.window = None
        self.app = None
        self.home = os.path.join(root, "home")
        self.show = os.path.join(root, "shows", "Wall.t6show")

    # -- set-up ---------------------------------------------------------------------------

    def set_up(self):
        for tool in ("ffmpeg", "xdotool"):
            if not shutil.which(tool):
                raise h.Skip(tool + " is not installed")
        try:
            import Xlib  # noqa: F401
        except ImportError:
            raise h.Skip("python3-xlib is not installed")
        self.ns.open()
        devices = lambda first: [{"typeKey": list(TYPE), "flags": 3, "features": {"0": "%04x" % n}}
                                 for n in range(first, first + DEVICES_PER_UNIT)]
        # A unit answers for itself as device 0 (its bridge) before its panels count.
        units = [{"mac": mac, "statusVersion": "1.0", "bridge": {"typeKey": [1, 1, 1], "features": {"0": "0000"}},
                  "devices": devices(1 + i * DEVICES_PER_UNIT)}
                 for i, mac in enumerate(UNITS)]
        first = len(UNITS) * DEVICES_PER_UNIT + 1
        units.append({"mac": CALIBRATED_UNIT, "statusVersion": "1.0",
                      "bridge": {"typeKey": [1, 1, 1], "features": {"0": "0000"}},
                      "devices": [{"typeKey": list(CALIBRATED_TYPE), "flags": 3,
                                   "features": {"0": "%04x" % n, "41": "02"}}
                                  for n in range(first, first + CALIBRATED_COUNT)]})
        # The emulator's lines stay with the run's logs.
        folder = os.path.join(self.artifacts, "emulator")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.emulator = h.Emulator(self.tools["emulator"], self.ns, units, folder)
        self.report_native_colour()
        self.picture = h.make_picture(os.path.join(self.root, "picture.rgb"),
                                      os.path.join(self.artifacts, "picture.png"), WIDTH, HEIGHT)
        os.makedirs(os.path.dirname(self.show))
        made = subprocess.run([self.tools["plan_tool"], "make-wall", self.show, "--library", self.library,
                               "--type", "%d.%d.%d" % TYPE, "--grid", "%dx%d" % (COLUMNS, ROWS),
                               "--canvas", "%dx%d" % (WIDTH, HEIGHT), "--origin", "%d,%d" % ORIGIN,
                               "--global-artnet", str(ART_NET_UNIVERSE), "--thermal-end-level",
                               str(THERMAL_END_LEVEL), "--extra", "%d.%d.%d:%d" % (CALIBRATED_TYPE + (CALIBRATED_COUNT,))],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        h.check(made.returncode == 0, "plan_tool make-wall failed:\n" + made.stdout)
        mac = int(self.ns.app_mac().replace(":", ""), 16)
        # Output and eDMX on the one test link.
        h.settings_for(self.home, h.program_version(self.source), mac, ["Preferences\\eDMXInterface=%d" % mac])
        # The mail program: records what it is handed and keeps a copy of the attachment.
        stubs = os.path.join(self.root, "stubs")
        os.makedirs(stubs)
        self.mail_args = os.path.join(self.root, "mail-arguments")
        self.mail_copy = os.path.join(self.root, "mail-attachment.cdp")
        with open(os.path.join(stubs, "xdg-email"), "w") as f:
            f.write('#!/bin/sh\nprev=\nfor a; do [ "$prev" = --attach ] && cp "$a" "%s.part" && mv "%s.part" "%s"; '
                    'prev=$a; done\nprintf "%%s\\n" "$@" > "%s"\n'
                    % (self.mail_copy, self.mail_copy, self.mail_copy, self.mail_args))
        os.chmod(os.path.join(stubs, "xdg-email"), 0o755)
        self.stub_path = stubs
        self.window = h.PictureWindow(self.picture, WIDTH, HEIGHT)

    def tear_down(self):
        if self.app:
            self.app.kill()
        self.olad_stop()
        if self.emulator:
            self.emulator.ask_to_quit()
        self.ns.close()
        if self.emulator:
            self.emulator.kill_if_running()
        if self.window:
            self.window.close()

    # -- helpers ----------------------------------------------------------------------------

    def start_app(self, label):
        self.app = h.KelApp(self.kel_app, self.ns, self.home, [self.show], os.path.join(self.artifacts, label + ".log"),
                            {"PATH": self.stub_path + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")})
        self.app.main_window()
        return self.app

    def fixture_of(self, unit, device):
        """Fixture number n sits in column (n-1) % 4, row (n-1) // 4 of the wall."""
        n = unit * DEVICES_PER_UNIT + device
        return n, ((n - 1) % COLUMNS, (n - 1) // COLUMNS)

    def snapshot(self):
        """{fixture number: {layer: (scales, pixels)}} of the newest whole frame per unit."""
        layer_sizes = [(w, hgt) for w, hgt, _, _ in self.layers]
        result = {}
        for unit, mac in enumerate(UNITS):
            frames = self.emulator.snapshot(mac)
            frame, got = h.assemble(frames, range(1, DEVICES_PER_UNIT + 1), layer_sizes)
            if frame is None:
                return None
            for (device, layer), value in got.items():
                result.setdefault(self.fixture_of(unit, device)[0], {})[layer] = value
        return result

    def expected(self, number):
        column, row = (number - 1) % COLUMNS, (number - 1) // COLUMNS
        w0, h0 = self.layers[0][0], self.layers[0][1]
        origin = (ORIGIN[0] + column * w0, ORIGIN[1] + row * h0)
        return [h.expected_layer(self.picture, WIDTH, HEIGHT, origin, layer, self.dot_pitch) for layer in self.layers]

    def wait_for_picture(self, what, timeout=60):
        """Waits until every device shows the picture; returns the snapshot."""
        last = ""
        deadline = time.time() + timeout
        while time.time() < deadline:
            snap = self.snapshot()
            if snap and len(snap) == COLUMNS * ROWS:
                faults = []
                overall = 0.0
                for number in sorted(snap):
                    for layer, want in enumerate(self.expected(number)):
                        _, got = snap[number][layer]
                        worst, beyond = h.compare(got, want, TOLERANCE)
                        overall = max(overall, worst)
                        if beyond:
                            faults.append("fixture %d layer %d: %d values off by more than %d (worst %.1f)"
                                          % (number, layer, beyond, TOLERANCE, worst))
                if not faults:
                    log("  %s: all %d devices show the picture (largest difference %.1f)" % (what, len(snap), overall))
                    return snap
                last = "\n".join(faults)
            else:
                last = "devices with a whole frame: %s" % (sorted(snap) if snap else [])
            time.sleep(1)
        h.screenshot(os.path.join(self.artifacts, "no_picture.png"))
        raise h.Failure("%s: the devices do not show the picture within %d s:\n%s\nemulator:\n%s"
                        % (what, timeout, last, self.emulator.tail()))

    def check_frame_syncs(self, seconds=3):
        self.emulator.watch.reset()
        time.sleep(seconds)
        figures = self.emulator.watch.figures()
        # Frames must keep coming; how fast is the soak's measure, not this test's (a loaded
        # machine runs the screen source slower).
        h.check(figures["frames"] >= seconds * 3, "only %d frames in %d s" % (figures["frames"], seconds))
        h.check(not figures["missed"], "frames without their FrameSync: %s" % figures["missed"][:20])
        log("  %d frames in %d s, each followed by its FrameSync" % (figures["frames"], seconds))
        return figures

    def curves(self):
        """{(unit, device): {selector: (point 0, point 128, point 256)}} as the devices hold them."""
        result = {}
        for unit, mac in enumerate(UNITS):
            for line in self.emulator.command("state %s all" % mac):
                fields = dict(part.split("=", 1) for part in line.split()[3:] if "=" in part)
                device = int(line.split()[2])
                if device == 0:
                    continue
                result[(unit, device)] = {int(sel): tuple(int(v) for v in points.split("/"))
                                          for sel, points in (c.split(":") for c in fields.get("curves", "").split(",") if c)}
        return result

    def owners(self):
        """{(unit, device): owner MAC} of the panels."""
        result = {}
        for unit, mac in enumerate(UNITS + [CALIBRATED_UNIT]):
            for line in self.emulator.command("state %s all" % mac):
                device = int(line.split()[2])
                if device:
                    result[(unit, device)] = line.split(" owner=")[1].split()[0]
        return result

    def report_native_colour(self):
        """What the calibrated panels answer to a colour-target read until the program writes one."""
        self.emulator.command("colour %s all 0 %s" % (CALIBRATED_UNIT, " ".join(str(v) for v in NATIVE)))

    def targets(self):
        """{device: layer 0's target (luminance, wx, wy, rx, ry, gx, gy, bx, by)} as the calibrated
        panels hold it (coordinates in thousandths); None for a panel without one."""
        result = {}
        for line in self.emulator.command("state %s all" % CALIBRATED_UNIT):
            fields = dict(part.split("=", 1) for part in line.split()[3:] if "=" in part)
            device = int(line.split()[2])
            if device == 0:
                continue
            held = dict(t.split(":") for t in fields.get("targets", "").split(",") if t)
            result[device] = tuple(int(v) for v in held["0"].split("/")) if "0" in held else None
        return result

    def wait_for_targets(self, luminance, timeout=60):
        """Waits until every calibrated panel holds a target of that luminance over the native primaries."""
        want = (luminance,) + NATIVE[1:]
        got = h.wait_until(lambda: (lambda t: t if len(t) == CALIBRATED_COUNT and all(v == want for v in t.values())
                                    else None)(self.targets()), timeout, 0.3)
        h.check(got, "the calibrated panels hold %s, not %s" % (self.targets(), want))
        return got

    def scales(self, snap):
        return {number: snap[number][0][0] for number in snap}

    # -- steps ------------------------------------------------------------------------------

    def step_core(self):
        log("1. devices found, associated and showing the screen")
        started = time.time()
        self.start_app("first")
        joins = h.wait_until(lambda: len(set(
            (line.split(" dst=")[1].split()[0], line.split(" range=")[1].split()[0])
            for line in self.emulator.events_since(started, r"^rx Join "))) >= COLUMNS * ROWS, 60, 0.5)
        h.check(joins, "not every device was joined:\n" + self.emulator.tail())
        snap = self.wait_for_picture("first start")
        self.base_scales = self.scales(snap)
        self.check_frame_syncs()
        h.screenshot(os.path.join(self.artifacts, "running.png"))

    def type_into(self, where, text):
        """Clicks a field of the main window (window coordinates), replaces its text and
        presses Return, as the operator does."""
        window = self.app.main_window()
        self.window.hide()
        try:
            subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], stderr=subprocess.DEVNULL)
            subprocess.run(["xdotool", "mousemove", "--window", str(window), str(where[0]), str(where[1]),
                            "click", "1"], check=True)
            time.sleep(0.3)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
            subprocess.run(["xdotool", "type", "--delay", "50", text], check=True)
            subprocess.run(["xdotool", "key", "Return"], check=True)
            time.sleep(0.5)
            h.screenshot(os.path.join(self.artifacts, "edited.png"))
        finally:
            self.window.show()

    def visible_windows(self):
        return subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.app.pid), "--name", ""],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()

    def click(self, window, where):
        subprocess.run(["xdotool", "mousemove", "--window", str(window), str(where[0]), str(where[1]), "click", "1"],
                       check=True)

    def step_colour(self):
        log("2. a colour target changed in the Colour view")
        # On association each calibrated panel gets its own colour data back as its target.
        self.wait_for_targets(NATIVE[0])
        window = self.app.main_window()
        self.window.hide()
        try:
            subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], stderr=subprocess.DEVNULL)
            # Advanced, then its first entry, "Colour Targets".
            shown = self.visible_windows()
            self.click(window, ADVANCED_BUTTON)
            h.check(h.wait_until(lambda: len(self.visible_windows()) > len(shown), 60, 0.1),
                    "the Advanced menu did not open")
            subprocess.run(["xdotool", "key", "Down", "Return"], check=True)
            h.check(h.wait_until(lambda: len(self.visible_windows()) == len(shown), 60, 0.1),
                    "the Advanced menu did not close")
            time.sleep(0.5)
            h.screenshot(os.path.join(self.artifacts, "colour_view.png"))
            self.click(window, PROFILE_ROW)
            time.sleep(0.5)
            self.click(window, LUMINANCE_BOX)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
            subprocess.run(["xdotool", "type", "--delay", "50", str(TARGET_LUMINANCE)], check=True)
            subprocess.run(["xdotool", "key", "Return"], check=True)
            h.screenshot(os.path.join(self.artifacts, "colour_target.png"))
            self.wait_for_targets(TARGET_LUMINANCE)
            writes = self.emulator.events_since(0, r"^rx ColourTargetWrite .* luminance=%d" % TARGET_LUMINANCE)
            log("  luminance %d -> %d on both calibrated panels (%d writes)" % (NATIVE[0], TARGET_LUMINANCE, len(writes)))
            # Leaving the view keeps the targets in the show.
            self.click(window, SETUP_VIEW_BUTTON)
            time.sleep(0.5)
        finally:
            self.window.show()

    def step_restart(self):
        log("3. changes saved, closed, reopened")
        # The Setup page's global screen settings: brightness down to 60 %. The devices get it
        # as new curves; every panel's curves stay the same over the restart.
        full = self.curves()
        h.check(full and all(full.values()), "the devices hold no curves: %s" % full)
        h.screenshot(os.path.join(self.artifacts, "setup_page.png"))
        # The show may still be saving what the Colour view left (how soon depends on the
        # machine); some save after this point must hold the brightness, by closing at the latest.
        before = os.path.getmtime(self.show)
        self.type_into(BRIGHTNESS_FIELD, "60")
        # The brightness curve ends at the brightness: 60 % of full scale.
        brightness_end = 65535 * 60 // 100
        dimmed = h.wait_until(lambda: (lambda c: c if c and all(
            any(points[2] == brightness_end for points in c[k].values()) for k in c) else None)(self.curves()), 20, 0.5)
        h.check(dimmed, "the brightness change did not reach the devices' curves: %s -> %s" % (full, self.curves()))
        log("  brightness 60 %%: curve ends %s -> %s" % (sorted(full[(0, 1)].items()), sorted(dimmed[(0, 1)].items())))
        # The panels report their native data again: after reopening, only the saved show can
        # bring the changed target back.
        self.report_native_colour()
        closed_at = time.time()
        code = self.app.close()
        output = self.app.output()
        h.check(code == 0, "kel_app exited with %d:\n%s" % (code, output[-3000:]))
        h.check("kel_app exited" in output, "no 'kel_app exited' line")
        h.check(os.path.getmtime(self.show) > before, "the show was not saved after the change")
        unjoined = self.emulator.events_since(closed_at, r"^rx Unjoin ")
        h.check(len(unjoined) >= COLUMNS * ROWS, "a clean close unjoins every device; %d unjoins" % len(unjoined))
        printed = subprocess.run([self.tools["show_tool"], "--summary", self.show], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        h.check(printed.returncode == 0, "show_tool cannot open the saved show:\n" + printed.stdout[-2000:])
        time.sleep(1)
        quiet = self.emulator.watch.figures()
        h.check(time.time() - quiet["last_pixel_time"] >= 0.9, "pixel data goes on after the program ended")
        self.start_app("reopened")
        snap = self.wait_for_picture("after reopening")
        again = h.wait_until(lambda: (lambda c: c if c == dimmed else None)(self.curves()), 60, 0.5)
        h.check(again, "the saved brightness did not come back: curves %s before, %s after" % (dimmed, self.curves()))
        self.wait_for_targets(TARGET_LUMINANCE)
        log("  the brightness curves and the colour target of luminance %d came back" % TARGET_LUMINANCE)
        self.check_frame_syncs(2)

    def step_thermal(self):
        log("4. a hot device throttles the global group")
        # Between the start and the shutdown temperature every full recalculation (10 s) takes
        # the level a share of the way down, so it has no resting value to check; above the
        # shutdown temperature it goes to the end level and stays there.
        h.check(HOT > self.panel["max_ambient"], "the hot reading must pass the type's shutdown temperature")
        target = THERMAL_END_LEVEL * 65535 // 100
        want = {n: tuple(s * target // 65535 for s in scales) for n, scales in self.base_scales.items()}
        self.emulator.command("temperature %s 2 %d" % (UNITS[1], HOT))
        heated, trail = time.time(), []
        got = None
        deadline = time.time() + 60
        while time.time() < deadline:
            snap = self.snapshot()
            if snap and len(snap) == COLUMNS * ROWS:
                got = self.scales(snap)
                trail.append((round(time.time() - heated, 1), got[1][0], got[8][0]))
                if all(all(abs(g - w) <= 1 for g, w in zip(got[n], want[n])) for n in want):
                    log("  fixture scales %s -> %s (level %d of 65535)" % (self.base_scales[1], got[1], target))
                    break
            time.sleep(1)
        else:
            raise h.Failure("the scales did not fall to level %d: want %s, got %s; over time (s, fixture 1, fixture 8): %s"
                            % (target, want, got, trail))
        self.emulator.command("temperature %s 2 20" % UNITS[1])

    def ola(self, tool, *args, timeout=60):
        return subprocess.run(self.ns.run_in(self.ns.peer) + ["setpriv", "--reuid", "nobody", "--regid", "nogroup",
                                                              "--clear-groups", tool] + list(args),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)

    def start_ola(self):
        """olad as nobody in the peer namespace, Art-Net only, broadcasting on the test link;
        OLA universe 1 on the Art-Net device's first port. Returns the port-address."""
        for tool in ("olad", "ola_dev_info", "ola_patch", "ola_set_dmx", "setpriv"):
            if not shutil.which(tool):
                raise h.Skip(tool + " is not installed (OLA step)")
        import pwd
        try:
            nobody = pwd.getpwnam("nobody")
        except KeyError:
            raise h.Skip("no user 'nobody' to run olad as")
        config = os.path.join(self.root, "ola")
        os.makedirs(config)
        files = {"ola-artnet.conf": "enabled = true\nip = %s\nalways_broadcast = true\n" % self.ns.PEER_IP}
        for plugin in ("dummy", "e131", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                       "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi", "stageprofi",
                       "uartdmx", "usbdmx", "usbserial", "nanoleaf", "dmx4linux"):
            files["ola-%s.conf" % plugin] = "enabled = false\n"
        for name, text in files.items():
            with open(os.path.join(config, name), "w") as f:
                f.write(text)
        for path in [config] + [os.path.join(config, name) for name in files]:
            os.chown(path, nobody.pw_uid, nobody.pw_gid)
        os.chmod(self.root, 0o755)
        self.olad = subprocess.Popen(self.ns.run_in(self.ns.peer) + ["setpriv", "--reuid", "nobody", "--regid",
                                     "nogroup", "--clear-groups", "olad", "-c", config, "--no-http"],
                                     stdout=open(os.path.join(self.artifacts, "olad.log"), "w"),
                                     stderr=subprocess.STDOUT)
        # A tool that finds no olad answering starts one of its own with the default configuration:
        # none runs before this one listens on its RPC port.
        listening = h.wait_until(lambda: self.olad.poll() is not None or "pid=%d," % self.olad.pid in subprocess.run(
            self.ns.run_in(self.ns.peer) + ["ss", "-Hltnp", "sport = :9010"], stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True).stdout, 60, 0.1)
        h.check(listening and self.olad.poll() is None, "olad did not listen on its RPC port 9010 (olad.log)")
        info = h.wait_until(lambda: (lambda r: r.stdout if "ArtNet" in r.stdout else None)(self.ola("ola_dev_info")),
                            20, 0.3)
        if not info:
            raise h.Skip("olad offered no Art-Net device (ola_dev_info)")
        device = re.search(r"Device (\d+): ArtNet", info).group(1)
        patched = self.ola("ola_patch", "-d", device, "-p", "0", "-u", "1")
        if patched.returncode != 0:
            raise h.Skip("ola_patch failed: " + patched.stdout)
        m = re.search(r"ArtNet Universe (\d+):(\d+):(\d+), patched to universe 1\b",
                      self.ola("ola_dev_info", "-d", device).stdout)
        h.check(m, "no Art-Net port-address for OLA universe 1")
        return int(m.group(1)) << 8 | int(m.group(2)) << 4 | int(m.group(3))

    def send_global(self, mode_value, until, timeout):
        """Sends the global control's universe (mode channel first) every half second, as a
        console keeps sending, until `until` holds."""
        values = ",".join([str(mode_value)] + ["0"] * 511)
        deadline = time.time() + timeout
        while time.time() < deadline:
            sent = self.ola("ola_set_dmx", "-u", "1", "-d", values)
            h.check(sent.returncode == 0, "ola_set_dmx failed: " + sent.stdout)
            result = until()
            if result:
                return result
            time.sleep(0.5)
        return until()

    def step_art_net(self):
        log("5. Art-Net from OLA switches the video mode")
        try:
            port_address = self.start_ola()
        except h.Skip as skip:
            log("  skipped: %s" % skip)
            self.olad_stop()
            return
        h.check(port_address + 1 == ART_NET_UNIVERSE, "OLA sends on port-address %d, the show listens to Art-Net %d"
                % (port_address, ART_NET_UNIVERSE))

        def black():
            snap = self.snapshot()
            return snap and len(snap) == COLUMNS * ROWS and all(
                all(p == (0, 0, 0) for p in pixels) for layers in snap.values() for _, pixels in layers.values())
        # Mode channel 140: blackout.
        h.check(self.send_global(140, black, 20), "Art-Net mode 140 did not black the wall out:\n"
                + self.app.output()[-2000:])
        log("  mode channel 140: every device black")
        self.check_frame_syncs(2)
        # Mode channel 0: video again.
        self.send_global(0, lambda: self.snapshot_matches(), 20)
        self.wait_for_picture("mode channel back to 0")
        self.olad_stop()

    def snapshot_matches(self):
        snap = self.snapshot()
        if not snap or len(snap) != COLUMNS * ROWS:
            return False
        return all(not h.compare(snap[n][layer][1], want, TOLERANCE)[1]
                   for n in snap for layer, want in enumerate(self.expected(n)))

    def olad_stop(self):
        if getattr(self, "olad", None) and self.olad.poll() is None:
            self.olad.terminate()
            try:
                self.olad.wait(10)
            except subprocess.TimeoutExpired:
                self.olad.kill()
                self.olad.wait()
        self.olad = None

    def step_crash(self):
        log("6. SIGSEGV during output")
        crashed_at = time.time()
        # The reporter's window comes up over the screen the test keeps covered.
        self.window.hide()
        os.kill(self.app.pid, signal.SIGSEGV)
        try:
            self.app.process.wait(30)
        except subprocess.TimeoutExpired:
            raise h.Failure("kel_app did not end after SIGSEGV")
        stopped = time.time()
        # t6_monitor stored the dump and started t6_reporter, which asks what to do with it.
        found = h.wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", REPORTER_TITLE],
                                                    stdout=subprocess.PIPE, text=True).stdout.split(), 60, 0.5)
        h.check(found, "t6_reporter showed no window after the crash:\n" + self.app.output()[-3000:])
        reporter = found[0]
        h.screenshot(os.path.join(self.artifacts, "crash_reporter.png"))
        geometry = dict(line.split("=", 1) for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", reporter], stdout=subprocess.PIPE, text=True).stdout.split())
        width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        # "Email", the first of the three buttons in its bottom right corner.
        subprocess.run(["xdotool", "mousemove", "--window", reporter, str(width - EMAIL_FROM_CORNER[0]),
                        str(height - EMAIL_FROM_CORNER[1]), "click", "1"], check=True)
        mailed = h.wait_until(lambda: os.path.exists(self.mail_args) and os.path.exists(self.mail_copy), 60, 0.5)
        h.check(mailed, "the reporter handed no mail to xdg-email")
        with open(self.mail_args) as f:
            args = f.read().split("\n")
        h.check("--attach" in args and "--subject" in args, "xdg-email got %s" % args)
        listing = subprocess.run(["tar", "tzf", self.mail_copy], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True)
        entries = [os.path.basename(e) for e in listing.stdout.split()]
        h.check(listing.returncode == 0 and "report.xml" in entries and any(e.endswith(".dump") for e in entries)
                and os.path.basename(self.show) in entries,
                "the mailed package is not the dump, the report and the open show:\n" + listing.stdout)
        shutil.copy(self.mail_copy, os.path.join(self.artifacts, "mailed crash package.cdp"))
        log("  mailed package: %s" % ", ".join(sorted(listing.stdout.split())))
        subprocess.run(["xdotool", "mousemove", "--window", reporter, str(width - EXIT_FROM_CORNER[0]),
                        str(height - EXIT_FROM_CORNER[1]), "click", "1"], check=True)
        self.window.show()

        figures = self.emulator.watch.figures()
        h.check(figures["last_pixel_time"] <= stopped + 0.3, "pixel data arrived after the crash")
        h.check(not self.emulator.events_since(crashed_at, r"^rx Unjoin "), "a crashed program sent unjoins")
        # Nobody told the devices: each still names this controller as its owner.
        owners = self.owners()
        h.check(len(owners) == COLUMNS * ROWS + CALIBRATED_COUNT and set(owners.values()) == {self.ns.app_mac()},
                "after the crash the devices name these owners: %s" % owners)
        rejoined_from = time.time()
        self.start_app("after_crash")
        self.wait_for_picture("after the crash")
        # They still name this adapter as their owner; the new run, to which they are new
        # devices, joins every one again.
        joins = self.emulator.events_since(rejoined_from, r"^rx Join ")
        h.check(len(set(line.split(" dst=")[1].split()[0] + line.split(" range=")[1].split()[0] for line in joins))
                == COLUMNS * ROWS + CALIBRATED_COUNT, "after the crash %d joins reached the devices" % len(joins))
        code = self.app.close()
        h.check(code == 0, "kel_app exited with %d after the crash restart" % code)

    def run(self):
        self.set_up()
        self.step_core()
        self.step_colour()
        self.step_restart()
        self.step_thermal()
        self.step_art_net()
        self.step_crash()


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    kel_app, build, source, artifacts = (os.path.abspath(a) for a in sys.argv[1:])
    if not shutil.which("Xvfb"):
        print("SKIP: Xvfb is not installed")
        return h.SKIP
    os.environ.pop("QT_QPA_PLATFORM", None)
    return with_display.run_on_display(lambda: run_case(kel_app, build, source, artifacts),
                                       screen="%dx%dx24" % (WIDTH, HEIGHT))


def run_case(kel_app, build, source, artifacts):
    os.makedirs(artifacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix="kel_e2e_")
    scenario = None
    try:
        scenario = Scenario(kel_app, build, source, artifacts, root)
        scenario.run()
    except h.Skip as skip:
        print("SKIP: %s" % skip)
        return h.SKIP
    except h.Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        if scenario:
            scenario.tear_down()
        shutil.rmtree(root, ignore_errors=True)
    print("kel_app drove the emulated devices from the show; logs and pictures in " + artifacts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
