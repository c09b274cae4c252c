#!/usr/bin/python3
"""Soak run (by hand, not in CI; root): kel_app drives the emulated devices at full pixel scale
for a long time and the figures are printed.

125 "Tile 500" panels (4160 pixels each: 520 000 pixels, the model's full pixel load; the
512 000 of their main layers go on the wire) in a 25 x 5 wall fed by the screen source, two emulated units (64 and 61 devices) on the namespace
pair, the emulator printing one line per frame sync. Every 10 s: kel_app's resident memory,
frames and frame syncs, and the processor time of kel_app's busiest threads; at the end, where the
video thread's frames spent their time (the running totals it prints every 10 s).

Figures: frames per second reaching the devices; frames whose pixel data was not followed by
its sync; resident memory after the first minute and at the end (flat within 5 %); the busiest
thread's processor time per frame as a share of the frame period (the video thread does the
capture, sampling and sending of every frame).

Usage: kel_app_soak.py <build dir> [--minutes 10]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "software/applications/kel_app/main/tests/e2e"))
import e2e_harness as h  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
COLUMNS, ROWS = 25, 5
UNITS = [("02:00:00:00:0b:01", 64), ("02:00:00:00:0b:02", 61)]
TYPE = (1, 10, 1)


class SummaryReader:
    """The emulator's per-frame lines: sync frame= messages= pixels= dropped= / unsynced frame= dropped=.

    "dropped" is what the emulator's own socket dropped because the emulator fell behind reading.
    """

    def __init__(self, process, log_path):
        self.lock = threading.Lock()
        self.syncs = 0
        self.empty_syncs = 0
        self.unsynced = 0
        self.dropped = 0
        self.pixels = 0
        self.ready = threading.Event()
        self.log = open(log_path, "w")
        self.thread = threading.Thread(target=self._read, args=(process,), daemon=True)
        self.thread.start()

    def _read(self, process):
        for line in process.stdout:
            if line.startswith("sync "):
                fields = dict(part.split("=") for part in line.split()[1:])
                with self.lock:
                    self.dropped += int(fields.get("dropped", 0))
                    if int(fields["messages"]):
                        self.syncs += 1
                        self.pixels = int(fields["pixels"])
                    else:
                        self.empty_syncs += 1
                continue
            if line.startswith("unsynced "):
                fields = dict(part.split("=") for part in line.split()[1:])
                with self.lock:
                    self.unsynced += 1
                    self.dropped += int(fields.get("dropped", 0))
            self.log.write(line)
            self.log.flush()
            if line.startswith("ready"):
                self.ready.set()

    def figures(self):
        with self.lock:
            return self.syncs, self.unsynced, self.pixels, self.empty_syncs

    def dropped_frames(self):
        with self.lock:
            return self.dropped


STAGE_LINE = "video frame stages: "


def stage_totals(output):
    """The newest running totals the video thread printed: {"frames": n, stage: microseconds}."""
    at = output.rfind(STAGE_LINE)
    if at < 0:
        return None
    fields = output[at + len(STAGE_LINE):].split("\n", 1)[0].split()
    try:
        values = dict((key, int(value)) for key, value in (field.split("=", 1) for field in fields))
    except ValueError:
        return None
    return {(key[:-3] if key.endswith("_us") else key): value for key, value in values.items()}


def print_stages(first, last):
    """Each stage's time per frame and its share of the frame's period, between two totals."""
    if not first or not last or last.get("frames", 0) <= first.get("frames", 0):
        print("frame stages: not reported (kel_app printed no two totals of the video thread)")
        return
    frames = last["frames"] - first["frames"]
    stages = [k for k in last if k != "frames"]
    per_frame = {k: (last[k] - first.get(k, 0)) / frames / 1000.0 for k in stages}
    period = sum(per_frame.values())
    print("video thread, per frame over %d frames (%.2f ms period, %.1f frames per second on the thread):"
          % (frames, period, 1000.0 / period if period else 0))
    for k in stages:
        print("  %-9s %6.2f ms  %5.1f %%" % (k, per_frame[k], 100.0 * per_frame[k] / period if period else 0))


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def thread_times(pid):
    """{tid: (name, processor seconds)}."""
    ticks = os.sysconf("SC_CLK_TCK")
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        out[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / ticks)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--minutes", type=float, default=10)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if not os.environ.get("KEL_SOAK_ON_DISPLAY"):
        env = dict(os.environ, KEL_SOAK_ON_DISPLAY="1")
        env.pop("QT_QPA_PLATFORM", None)
        # The display made the one way every display case makes it.
        return subprocess.run([sys.executable, os.path.join(SOURCE, "testing/display/with_display.py"),
                               "--screen", "%dx%dx24" % (WIDTH, HEIGHT), "--", sys.executable] + sys.argv,
                              env=env).returncode
    kel_app = os.path.join(build, "software/applications/kel_app/kel_app")
    emulator_binary = os.path.join(build, "tools/device_emulator/device_emulator")
    plan_tool = os.path.join(build, "tools/plan_tool/plan_tool")
    for binary in (kel_app, emulator_binary, plan_tool):
        if not os.access(binary, os.X_OK):
            print("SKIP: %s is not built (ninja -C %s kel_app device_emulator plan_tool t6_monitor)" % (binary, build))
            return h.SKIP
    # kel_app reads its fixture library beside itself or from the source tree above its build
    # folder; without one it stops at start-up on a message box and its main window never shows.
    program_folder = os.path.dirname(os.path.realpath(kel_app))
    libraries = [os.path.join(program_folder, "library"),
                 os.path.normpath(os.path.join(program_folder, "../../../../resources/library"))]
    if not any(os.path.isdir(folder) for folder in libraries):
        print("SKIP: kel_app would wait on its 'Fixture Library' message box: neither %s nor %s exists "
              "(use a build folder directly inside the source tree)" % tuple(libraries))
        return h.SKIP
    root = tempfile.mkdtemp(prefix="kel_soak_")
    ns = h.NamespacePair()
    emulator = app = window = None
    try:
        try:
            import Xlib  # noqa: F401
        except ImportError:
            raise h.Skip("python3-xlib is not installed for %s (run the script with /usr/bin/python3)" % sys.executable)
        ns.open()
        units = [{"mac": mac, "statusVersion": "1.0", "bridge": {"typeKey": [1, 1, 1], "features": {"0": "0000"}},
                  "devices": [{"typeKey": list(TYPE), "flags": 3, "features": {"0": "%04x" % n}}
                              for n in range(first, first + count)]}
                 for (mac, count), first in zip(UNITS, (1, 1 + UNITS[0][1]))]
        import json
        with open(os.path.join(root, "units.json"), "w") as f:
            json.dump({"units": units}, f)
        emulator = subprocess.Popen(ns.run_in(ns.peer) + [emulator_binary, "--interface", ns.peer_link, "--units",
                                                          os.path.join(root, "units.json"), "--frame-summary"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                    bufsize=1)
        reader = SummaryReader(emulator, os.path.join(root, "emulator.log"))
        if not reader.ready.wait(10):
            raise h.Skip("the device emulator did not start")
        picture = h.make_picture(os.path.join(root, "p.rgb"), os.path.join(root, "p.png"), WIDTH, HEIGHT)
        show = os.path.join(root, "Soak.t6show")
        made = subprocess.run([plan_tool, "make-wall", show, "--library", os.path.join(SOURCE, "resources/library"),
                               "--type", "%d.%d.%d" % TYPE, "--grid", "%dx%d" % (COLUMNS, ROWS), "--canvas",
                               "%dx%d" % (WIDTH, HEIGHT)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        h.check(made.returncode == 0, made.stdout)
        home = os.path.join(root, "home")
        mac = int(ns.app_mac().replace(":", ""), 16)
        h.settings_for(home, h.program_version(SOURCE), mac)
        window = h.PictureWindow(picture, WIDTH, HEIGHT)
        app = h.KelApp(kel_app, ns, home, [show], os.path.join(root, "kel_app.log"),
                       extra_env={"QT_LOGGING_RULES": "kel.video.stages.info=true"})
        app.main_window()
        # A panel driven by one device is sent its main layer: 125 x 4096 pixels on the wire.
        main_layer = h.library_panel(os.path.join(SOURCE, "resources/library"), *TYPE)["layers"][0]
        wire_pixels = COLUMNS * ROWS * main_layer[0] * main_layer[1]
        h.check(h.wait_until(lambda: reader.figures()[2] >= wire_pixels, 120, 1),
                "the devices never got a whole frame: %s\n%s" % (reader.figures(), app.output()[-2000:]))
        print("full frames reach the devices; soaking %.1f min" % args.minutes, flush=True)

        # The video thread prints its running totals every 10 s: the window starts at one.
        h.wait_until(lambda: stage_totals(app.output()), 15, 0.5)
        start = time.time()
        first_syncs, first_unsynced, _, _ = reader.figures()
        first_dropped = reader.dropped_frames()
        first_threads = thread_times(app.pid)
        first_stages = stage_totals(app.output())
        rss_after_minute = None
        samples = []
        while time.time() - start < args.minutes * 60:
            time.sleep(10)
            h.check(app.process.poll() is None, "kel_app ended during the soak:\n" + app.output()[-3000:])
            elapsed = time.time() - start
            syncs, unsynced, pixels, _ = reader.figures()
            rss = rss_kib(app.pid)
            if rss_after_minute is None and elapsed >= 60:
                rss_after_minute = rss
            samples.append((elapsed, rss))
            print("%5.0f s  frames %6d  unsynced %d  emulator dropped %d  pixels/frame %d  RSS %.1f MiB"
                  % (elapsed, syncs - first_syncs, unsynced - first_unsynced, reader.dropped_frames() - first_dropped,
                     pixels, rss / 1024), flush=True)
        elapsed = time.time() - start
        syncs, unsynced, pixels, empty = reader.figures()
        frames = syncs - first_syncs
        threads = thread_times(app.pid)
        busiest = sorted(((threads[t][1] - first_threads.get(t, (None, 0))[1], threads[t][0], t) for t in threads),
                         reverse=True)[:3]
        rss_end = rss_kib(app.pid)
        last_stages = stage_totals(app.output())
        rss_base = rss_after_minute or samples[0][1]
        print("\n--- figures")
        print("frames reaching the devices: %d in %.0f s (%.1f per second), %d pixels per frame"
              % (frames, elapsed, frames / elapsed, pixels))
        print("frames without their sync before the next frame: %d" % (unsynced - first_unsynced))
        print("Ethernet frames the emulator's socket dropped, reading too late: %d"
              % (reader.dropped_frames() - first_dropped))
        print("resident memory: %.1f MiB after the first minute, %.1f MiB at the end (%+.1f %%), max %.1f MiB"
              % (rss_base / 1024, rss_end / 1024, 100.0 * (rss_end - rss_base) / rss_base,
                 max(r for e, r in samples if e >= 60) / 1024 if any(e >= 60 for e, _ in samples) else rss_end / 1024))
        growth = 100.0 * (rss_end - rss_base) / rss_base
        print("verdict: resident memory %s within 5 %% after the first minute; %s"
              % ("flat" if abs(growth) <= 5 else "NOT flat",
                 "every frame synced" if unsynced == first_unsynced else "%d frames missed their sync"
                 % (unsynced - first_unsynced)))
        period = 1.0 / max(frames / elapsed, 1e-9)
        for cpu, name, tid in busiest:
            print("thread %d (%s): %.2f ms processor time per frame, %.1f %% of the frame period"
                  % (tid, name, 1000 * cpu / max(frames, 1), 100 * cpu / max(frames, 1) / period))
        print_stages(first_stages, last_stages)
        app.close(120)
        return 0
    except h.Skip as skip:
        print("SKIP: %s" % skip)
        return h.SKIP
    except h.Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        if app:
            app.kill()
        if emulator and emulator.poll() is None:
            try:
                emulator.stdin.write("quit\n")
                emulator.stdin.flush()
                emulator.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                pass
        ns.close()
        if window:
            window.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
