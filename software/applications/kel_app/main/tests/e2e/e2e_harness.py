"""What the end-to-end scenario and the soak run share: a namespace pair, the device
emulator on one end, kel_app on the other under the X display, the picture the screen source
shows, and an independent reading of the pixels and frame syncs the devices received.

Every set-up command that fails raises Skip naming the command; only what happens after the
set-up can fail a run.
"""

import collections
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import threading
import time
import xml.etree.ElementTree as ElementTree

SKIP = 77
X_ABOVE = 0  # Xlib's X.Above


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def setup_command(args, **kwargs):
    """A set-up step: its failure skips the run, naming the command."""
    try:
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60, **kwargs)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise Skip("%s: %s" % (" ".join(args), error))
    if result.returncode != 0:
        raise Skip("%s failed: %s" % (" ".join(args), result.stdout.strip()))
    return result.stdout


def wait_until(predicate, timeout, step=0.1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


# ---------------------------------------------------------------------------------------------
# Network namespaces


class NamespacePair:
    """Two namespaces joined by a veth pair, named after this process; removed by close()."""

    APP_IP = "10.201.0.1"
    PEER_IP = "10.201.0.2"

    def __init__(self):
        tag = "ke%d" % os.getpid()
        self.app, self.peer = tag + "-app", tag + "-dev"
        self.app_link, self.peer_link = tag + "a", tag + "d"
        self.made = []

    def open(self):
        if os.geteuid() != 0:
            raise Skip("not root: network namespaces and raw sockets need it")
        if not shutil.which("ip"):
            raise Skip("ip (iproute2) is not installed")
        for ns in (self.app, self.peer):
            setup_command(["ip", "netns", "add", ns])
            self.made.append(ns)
        setup_command(["ip", "link", "add", self.app_link, "type", "veth", "peer", "name", self.peer_link])
        setup_command(["ip", "link", "set", self.app_link, "netns", self.app])
        setup_command(["ip", "link", "set", self.peer_link, "netns", self.peer])
        for ns, link, ip in ((self.app, self.app_link, self.APP_IP), (self.peer, self.peer_link, self.PEER_IP)):
            setup_command(["ip", "-n", ns, "link", "set", "lo", "up"])
            setup_command(["ip", "-n", ns, "addr", "add", ip + "/24", "broadcast", "10.201.0.255", "dev", link])
            setup_command(["ip", "-n", ns, "link", "set", link, "up"])

    def app_mac(self):
        out = setup_command(["ip", "-n", self.app, "-br", "link", "show", self.app_link])
        return out.split()[2]

    def run_in(self, ns):
        return ["ip", "netns", "exec", ns]

    def close(self):
        """Ends whatever still runs inside the namespaces (each by its id), then removes them."""
        for ns in self.made:
            pids = subprocess.run(["ip", "netns", "pids", ns], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGTERM)
                except (ProcessLookupError, ValueError):
                    pass
            deadline = time.time() + 5
            while time.time() < deadline and subprocess.run(["ip", "netns", "pids", ns], stdout=subprocess.PIPE,
                                                            stderr=subprocess.DEVNULL, text=True).stdout.split():
                time.sleep(0.1)
            for pid in subprocess.run(["ip", "netns", "pids", ns], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      text=True).stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
        for ns in reversed(self.made):
            subprocess.run(["ip", "netns", "del", ns], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.made = []


# ---------------------------------------------------------------------------------------------
# The device type, read from the library file itself


def library_panel(library_folder, manufacturer, series, product):
    """Layers (pixels across, down, pitch across, pitch down) and thermal limits of one type."""
    for name in sorted(os.listdir(library_folder)):
        if not name.endswith(".xml"):
            continue
        try:
            root = ElementTree.parse(os.path.join(library_folder, name)).getroot()
        except ElementTree.ParseError:
            continue
        if root.tag.split("}")[-1] != "T6Model":
            continue
        if (root.get("ManufacturerId"), root.get("SeriesId"), root.get("ProductId")) != (
                str(manufacturer), str(series), str(product)):
            continue
        ns = root.tag[:root.tag.index("}") + 1] if root.tag.startswith("{") else ""
        layers = []
        for layer in root.iter(ns + "Layer"):
            dims = layer.find(ns + "Dimensions")
            get = lambda tag: dims.find(ns + tag).text.strip()
            layers.append((int(get("HorizontalPixels")), int(get("VerticalPixels")),
                           float(get("HorizontalPixelPitch")), float(get("VerticalPixelPitch"))))
        physical = root.find(ns + "PhysicalProperties")
        return {
            "name": root.find(ns + "Name").text,
            "layers": layers,
            "max_ambient": int(physical.find(ns + "MaxAmbientTemperature").text),
            "throttle_start": int(physical.find(ns + "DefaultThermalThrottlingStart").text),
        }
    raise Failure("type %d.%d.%d is not in %s" % (manufacturer, series, product, library_folder))


# ---------------------------------------------------------------------------------------------
# Device emulator


PIXEL_LINE = re.compile(r"^frame=(\d+) range=(\d+)-(\d+) layers=(\d+)-(\d+) index=\d+ entry=\d+ "
                        r"scales=(\d+),(\d+),(\d+) at=(\d+),(\d+) pixels=([0-9a-f]*)$")
FRAME_FIELD = re.compile(r" frame=(\d+)")


class FrameSyncWatch:
    """Follows the per-frame messages in the order the devices received them: every frame's
    pixel data must be followed by that frame's FrameSync before the next frame's pixel data."""

    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with self.lock:
            self.current = None
            self.synced = True
            self.frames = 0          # frames whose pixel data was complete (the next frame began)
            self.missed = []         # frame counters whose sync never came
            self.stray_syncs = 0
            self.last_pixel_time = 0.0
            self.last_sync_time = 0.0
            self.pixel_messages = 0

    def pixel_data(self, frame):
        with self.lock:
            self.pixel_messages += 1
            self.last_pixel_time = time.time()
            if frame == self.current:
                return
            if self.current is not None:
                self.frames += 1
                if not self.synced:
                    self.missed.append(self.current)
            self.current = frame
            self.synced = False

    def frame_sync(self, frame):
        with self.lock:
            self.last_sync_time = time.time()
            if frame == self.current and not self.synced:
                self.synced = True
            else:
                self.stray_syncs += 1

    def figures(self):
        with self.lock:
            return {"frames": self.frames, "missed": list(self.missed), "stray_syncs": self.stray_syncs,
                    "pixel_messages": self.pixel_messages, "last_pixel_time": self.last_pixel_time,
                    "last_sync_time": self.last_sync_time}


class Emulator:
    """tools/device_emulator in the peer namespace, its output read as it comes."""

    def __init__(self, binary, namespaces, units, folder):
        self.units = units
        self.folder = folder
        self.dump_path = os.path.join(folder, "pixels.txt")
        units_path = os.path.join(folder, "units.json")
        with open(units_path, "w") as f:
            json.dump({"units": units}, f)
        self.log = open(os.path.join(folder, "emulator.log"), "w")
        self.replies = queue.Queue()
        self.events = collections.deque(maxlen=20000)
        self.events_lock = threading.Lock()
        self.watch = FrameSyncWatch()
        self.ready = threading.Event()
        self.process = subprocess.Popen(
            namespaces.run_in(namespaces.peer) + [binary, "--interface", namespaces.peer_link, "--units", units_path,
                                                  "--pixel-dump", self.dump_path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.ready.wait(60):
            raise Skip("the device emulator did not start: " + self.tail())
        # Pixels are written only while a snapshot asks for them: a full frame is ~200 kB.
        self.command("pixel-dump off")

    def ask_to_quit(self, timeout=5):
        """Asks a running emulator to end on its own, so that it says goodbye to its devices."""
        if self.process.poll() is not None:
            return
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            self.process.wait(timeout)
        except (OSError, subprocess.TimeoutExpired):
            pass

    def kill_if_running(self):
        if self.process.poll() is None:
            self.process.kill()

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            if line.startswith("rx PixelData"):
                m = FRAME_FIELD.search(line)
                if m:
                    self.watch.pixel_data(int(m.group(1)))
                continue
            if line.startswith("rx FrameSync"):
                m = FRAME_FIELD.search(line)
                if m:
                    self.watch.frame_sync(int(m.group(1)))
                continue
            self.log.write(line + "\n")
            self.log.flush()
            if line.startswith("ready"):
                self.ready.set()
            elif line.startswith(("ok ", "error ", "state ", "frame ", "flash ")):
                self.replies.put(line)
            if line.startswith("rx "):
                with self.events_lock:
                    self.events.append((time.time(), line))

    def tail(self, n=20):
        try:
            with open(self.log.name) as f:
                return "\n".join(f.read().splitlines()[-n:])
        except OSError:
            return ""

    def command(self, text, timeout=60):
        """Sends one command; returns the lines it printed up to its 'ok' (raises on error)."""
        name = text.split()[0]
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        lines = []
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.replies.get(timeout=0.2)
            except queue.Empty:
                continue
            if line == "ok " + name:
                return lines
            if line.startswith("error " + name):
                raise Failure("emulator: " + line)
            lines.append(line)
        raise Failure("the emulator did not answer '%s'" % text)

    def events_since(self, since, pattern):
        rx = re.compile(pattern)
        with self.events_lock:
            return [line for t, line in self.events if t >= since and rx.search(line)]

    def snapshot(self, unit_mac, seconds=0.5):
        """The pixels one unit's devices received over a short window, as
        {device index: {layer: (frame counter, scales, [pixel bytes])}} of the newest frame
        that reached every device of the unit whole."""
        self.command("pixel-dump on " + unit_mac)
        time.sleep(seconds)
        self.command("pixel-dump off")
        frames = collections.OrderedDict()  # frame -> {(device, layer): {"scales", "pixels": {index: rgb}}}
        with open(self.dump_path) as f:
            for line in f:
                m = PIXEL_LINE.match(line.strip())
                if not m:
                    continue
                frame, first, last, l3, l4 = (int(m.group(i)) for i in range(1, 6))
                scales = tuple(int(m.group(i)) for i in range(6, 9))
                column, row = int(m.group(9)), int(m.group(10))
                data = bytes.fromhex(m.group(11))
                if first != last:
                    continue  # a range packet: not what these single-device fixtures are sent
                layer = l3 - 1 if l3 != 255 else 0
                per = frames.setdefault(frame, {}).setdefault((first, layer), {"scales": scales, "runs": []})
                per["runs"].append((column, row, data))
        return frames


def assemble(frames, devices, layer_sizes):
    """The newest frame in which every device got every pixel of every layer:
    (frame, {(device, layer): (scales, list of (r, g, b) row by row)}) or (None, {})."""
    for frame in reversed(list(frames.keys())):
        got = frames[frame]
        result = {}
        whole = True
        for device in devices:
            for layer, (w, h) in enumerate(layer_sizes):
                entry = got.get((device, layer))
                if not entry:
                    whole = False
                    break
                pixels = [None] * (w * h)
                for column, row, data in entry["runs"]:
                    # The entry's first pixel: row and column are the low 8 bits of its index.
                    start = row * w + column
                    for k in range(len(data) // 3):
                        if 0 <= start + k < len(pixels):
                            pixels[start + k] = tuple(data[3 * k:3 * k + 3])
                if any(p is None for p in pixels):
                    whole = False
                    break
                result[(device, layer)] = (entry["scales"], pixels)
            if not whole:
                break
        if whole:
            return frame, result
    return None, {}


# ---------------------------------------------------------------------------------------------
# The picture on the X display


def make_picture(path_rgb, path_png, width, height):
    """Smooth ramps, so that the sampler's half-pixel conventions cost at most a level or two,
    in three directions, so that a swapped, mirrored or transposed panel is many levels off:
    red rises 1 per pixel across, green 2 per pixel down, blue 1 per pixel along x + 2y
    (each a triangle wave, continuous everywhere)."""
    graph = ("format=gbrp,geq=r='min(255,abs(mod(X,512)-256))':g='min(255,2*abs(mod(Y,256)-128))':"
             "b='min(255,abs(mod(X+2*Y,512)-256))'")
    source = "nullsrc=s=%dx%d" % (width, height)
    for target, fmt in ((path_rgb, ["-f", "rawvideo", "-pix_fmt", "rgb24"]), (path_png, ["-pix_fmt", "rgb24"])):
        setup_command(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-vf", graph, "-frames:v", "1"]
                      + fmt + [target])
    with open(path_rgb, "rb") as f:
        data = f.read()
    check(len(data) == width * height * 3, "ffmpeg wrote %d bytes for a %dx%d picture" % (len(data), width, height))
    return data


class PictureWindow:
    """The picture over the whole screen in a window of its own, kept above every other: the
    server repaints it from its background pixmap, a thread raises it a few times a second."""

    def __init__(self, rgb, width, height):
        from Xlib import X, display
        self.display = display.Display()
        screen = self.display.screen()
        self.pixmap = screen.root.create_pixmap(width, height, screen.root_depth)
        gc = self.pixmap.create_gc()
        rows = max(1, 60000 // (width * 4))
        for y in range(0, height, rows):
            n = min(rows, height - y)
            part = rgb[3 * y * width:3 * (y + n) * width]
            chunk = bytearray(width * n * 4)
            chunk[0::4], chunk[1::4], chunk[2::4] = part[2::3], part[1::3], part[0::3]
            self.pixmap.put_image(gc, 0, y, width, n, X.ZPixmap, screen.root_depth, 0, bytes(chunk))
        self.window = screen.root.create_window(0, 0, width, height, 0, screen.root_depth, X.InputOutput,
                                                X.CopyFromParent, override_redirect=True,
                                                background_pixmap=self.pixmap)
        self.window.map()
        self.display.sync()
        self.shown = True
        self.lock = threading.Lock()
        self.stop_event = threading.Event()
        self.thread = threading.Thread(target=self._raise, daemon=True)
        self.thread.start()

    def _raise(self):
        from Xlib import X
        while not self.stop_event.wait(0.2):
            with self.lock:
                if self.shown:
                    self.window.configure(stack_mode=X.Above)
                    self.display.sync()

    def hide(self):
        """Out of the way while the test works the program's window."""
        with self.lock:
            self.shown = False
            self.window.unmap()
            self.display.sync()

    def show(self):
        with self.lock:
            self.window.map()
            self.window.configure(stack_mode=X_ABOVE)
            self.display.sync()
            self.shown = True

    def close(self):
        self.stop_event.set()
        self.thread.join()
        self.window.destroy()
        self.display.sync()
        self.display.close()


def bilinear(rgb, width, height, x, y):
    """The picture at (x, y), pixel centres at whole numbers."""
    x0, y0 = int(x // 1), int(y // 1)
    fx, fy = x - x0, y - y0
    out = []
    for c in range(3):
        total = 0.0
        for dx, dy, weight in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy),
                               (1, 1, fx * fy)):
            if weight == 0:
                continue
            px = min(max(x0 + dx, 0), width - 1)
            py = min(max(y0 + dy, 0), height - 1)
            total += weight * rgb[3 * (py * width + px) + c]
        out.append(total)
    return out


def expected_layer(rgb, width, height, origin, layer, dot_pitch):
    """Every LED of one layer sampled at its centre: the layer covers the panel from its
    top-left corner at `origin` (canvas pixels), one LED every pitch millimetres."""
    w, h, pitch_x, pitch_y = layer
    sx, sy = pitch_x / dot_pitch, pitch_y / dot_pitch
    return [bilinear(rgb, width, height, origin[0] + (j + 0.5) * sx - 0.5, origin[1] + (i + 0.5) * sy - 0.5)
            for i in range(h) for j in range(w)]


def compare(received, expected, tolerance):
    """(worst difference, number of channel values beyond the tolerance)."""
    worst, beyond = 0.0, 0
    for got, want in zip(received, expected):
        for g, e in zip(got, want):
            d = abs(g - e)
            worst = max(worst, d)
            beyond += d > tolerance
    return worst, beyond


# ---------------------------------------------------------------------------------------------
# kel_app


TITLE = "^Zephon R6-UD$"


class KelApp:
    """One run of kel_app in the controller namespace, as a user with private folders."""

    def __init__(self, binary, namespaces, home, args, log_path, extra_env=None):
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_RUNTIME_DIR": os.path.join(home, "run"),
               "TMPDIR": os.path.join(home, "tmp"), "DISPLAY": os.environ["DISPLAY"],
               "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        if "XAUTHORITY" in os.environ:
            env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        env.update(extra_env or {})
        self.env = env
        self.log_path = log_path
        self.log = open(log_path, "ab")
        command = namespaces.run_in(namespaces.app) + ["env", "-i"] + ["%s=%s" % kv for kv in env.items()] + [binary] + args
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT)

    @property
    def pid(self):
        return self.process.pid

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def main_window(self, timeout=90):
        def find():
            result = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.pid), "--name",
                                     TITLE], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            found = [int(x) for x in result.stdout.split()]
            return found[0] if len(found) == 1 else None
        window = wait_until(find, timeout, 0.3)
        check(window, "kel_app's main window did not appear alone within %d s: waited for one visible window of "
              "process %d named '%s' on display %s (xdotool search --all --onlyvisible --pid %d --name '%s'); "
              "%s\n%s" % (timeout, self.pid, TITLE, self.env.get("DISPLAY"), self.pid, TITLE, self.windows_seen(),
                          self.output()[-3000:]))
        return window

    def windows_seen(self):
        """What the X display shows of this process, for a failure message."""
        if self.process.poll() is not None:
            return "kel_app had ended with exit code %s" % self.process.returncode
        result = subprocess.run(["xdotool", "search", "--all", "--pid", str(self.pid), "--name", "."],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        names = []
        for window in result.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", window], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True).stdout.strip()
            names.append("%s '%s'" % (window, name))
        return "kel_app still runs; its named windows: %s" % (", ".join(names) or "none")

    def close(self, timeout=60):
        """Closes the main window as a window manager's close button does; returns the exit code."""
        close_window(self.main_window(30))
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("kel_app did not end within %d s after its window was closed" % timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


_DISPLAY = {}


def close_window(window_id):
    from Xlib import X, display, protocol
    d = _DISPLAY.get("d")
    if d is None:
        d = _DISPLAY["d"] = display.Display()
    window = d.create_resource_object("window", window_id)
    event = protocol.event.ClientMessage(window=window, client_type=d.intern_atom("WM_PROTOCOLS"),
                                         data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.sync()


def settings_for(home, version, mac_value, extra=None):
    folder = os.path.join(home, "config", "Zephon Rorovedurori")
    for sub in ("config/Zephon Rorovedurori", "data", "run", "tmp"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.chmod(os.path.join(home, "run"), 0o700)
    # The adapter is chosen: no question at start-up.
    lines = ["[%s]" % version, "Preferences\\T6OutputInterface=%d" % mac_value,
             "Preferences\\ShowNetworkInterfaceMenu=false"]
    lines += extra or []
    with open(os.path.join(folder, "R6-UD.conf"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return os.path.join(folder, "R6-UD.conf")


def program_version(source_root):
    path = os.path.join(source_root, "software/meridane_components/pylon_core/version/software_version.h")
    with open(path) as f:
        m = re.search(r"program\(\) \{ return SoftwareVersion\{(\d+), (\d+), (\d+)", f.read())
    check(m, "cannot tell the program's version from " + path)
    return "%s.%s.%s" % m.groups()


def screenshot(path):
    if shutil.which("import"):
        subprocess.run(["import", "-window", "root", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
