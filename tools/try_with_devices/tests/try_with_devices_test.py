#!/usr/bin/python3
"""tools/try_with_devices/try_with_devices.sh run as a newcomer runs it, on an X display of its own.

The script starts kel_app with a wall of the eight shipped "Tile 500" panels (plan_tool make-wall,
a global control on Art-Net universe 1)
beside its emulated units and ends it after a few seconds. While it runs, the operator's work
lands in kel_app's private home: a show in the single-file form and one in the folder form,
in the Documents folder the New Show wizard proposes; a show of the same name already lies in the
folder the script was started from. Afterwards:

  * both shows are in the folder the script was started from, whole, each named on the output,
    and the show that was there before is untouched; the private folder is gone;
  * the units refused no feature write of the program (the emulator's log holds no "bad@"
    record); that a unit holds its type's features is proven on the emulator itself
    (DeviceEmulatorUnitFile in network_comms_tests);
  * a console on the side the script names reaches kel_app: an ArtPoll sent there to kel_app's
    address is answered from it (the wall's global control listens on Art-Net universe 1);
  * the program met the calibrated panels (it read their features) beside the tiles.

A second, shorter run keeps the emulator's log so small that the script empties it several times
while the wall plays: its closing count still holds every message, at least as many as the device
messages counted on the emulator's side of the link meanwhile.

Usage: try_with_devices_test.py <source root> <build dir>
Exit 77 skips, naming what is missing (root, iproute2, the built programs).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SECONDS = 25             # kel_app's run under the script
DEADLINE = SECONDS + 90  # the whole script, its clean-up included
TYPE = "1.10.1"          # "Tile 500" of the shipped library


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(77)


def fail(reason):
    print("FAIL: " + reason)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def wait_until(predicate, timeout, step=0.2):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def tree(folder):
    """Every file below folder, by its relative path, with its bytes."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            files[os.path.relpath(path, folder)] = read_bytes(path)
    return files


class ScriptOutput:
    """The script's output, read as it comes."""

    def __init__(self, stream):
        self.lines = []
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for line in iter(stream.readline, ""):
            with self._lock:
                self.lines.append(line.rstrip("\n"))

    def find(self, pattern):
        with self._lock:
            for line in self.lines:
                match = re.search(pattern, line)
                if match:
                    return match
        return None

    def text(self):
        with self._lock:
            return "\n".join(self.lines)

    def join(self):
        self._thread.join(timeout=10)


def main(argv):
    if len(argv) != 3:
        fail("usage: try_with_devices_test.py <source root> <build dir>")
    source_root, build = (os.path.abspath(a) for a in argv[1:])
    if os.geteuid() != 0:
        skip("needs root (network namespaces)")
    if not shutil.which("ip"):
        skip("ip (iproute2) is not installed")
    plan_tool = os.path.join(build, "tools", "plan_tool", "plan_tool")
    show_tool = os.path.join(build, "tools", "show_tool", "show_tool")
    for program in (plan_tool, show_tool, os.path.join(build, "tools", "device_emulator", "device_emulator"),
                    *(os.path.join(build, "software", "applications", "kel_app", name)
                      for name in ("kel_app", "t6_monitor", "t6_reporter"))):
        if not os.access(program, os.X_OK):
            skip(program + " is not built")

    folder = tempfile.mkdtemp(prefix="try-with-devices-test.")
    try:
        run(source_root, build, plan_tool, show_tool, folder)
        count_through_emptied_logs(source_root, build, os.path.join(folder, "wall.t6show"), folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("PASS")
    return 0


def run(source_root, build, plan_tool, show_tool, folder):
    wall = os.path.join(folder, "wall.t6show")
    made = subprocess.run([plan_tool, "make-wall", wall, "--library", os.path.join(source_root, "resources", "library"),
                           "--type", TYPE, "--grid", "4x2", "--global-artnet", "1"],
                          env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), capture_output=True, text=True,
                          timeout=120)
    check(made.returncode == 0, "plan_tool make-wall failed: " + made.stdout + made.stderr)
    started_in = os.path.join(folder, "started here")
    os.mkdir(started_in)
    # A show of the name the operator saves under, already in the folder the script starts from.
    earlier = os.path.join(started_in, "Saved in home.t6show")
    with open(earlier, "wb") as f:
        f.write(b"an earlier show")
    emulator_log = os.path.join(folder, "emulator.log")

    script = subprocess.Popen(
        ["bash", os.path.join(source_root, "tools", "try_with_devices", "try_with_devices.sh"), "--build", build,
         "--seconds", str(SECONDS), "--emulator-log", emulator_log, "--", wall],
        cwd=started_in, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True)
    output = ScriptOutput(script.stdout)
    try:
        home_line = r"^kel_app's home is (/\S+): shows saved there are moved to "
        check(wait_until(lambda: output.find(home_line), 60), "the script names no home:\n" + output.text())
        home = output.find(home_line).group(1)
        work = os.path.dirname(home)

        # The operator's saves, once the program has taken its devices.
        def joined():
            return os.path.exists(emulator_log) and "rx Join " in open(emulator_log, errors="replace").read()
        check(wait_until(joined, SECONDS - 5), "the program took no device before the end:\n" + output.text())
        console = output.find(r"^console side: namespace (\S+), address (\S+);")
        app = output.find(r"^kel_app on \S+ \(\S+, (\S+)\)")
        check(console and app, "the script names no console side:\n" + output.text())
        reply = art_poll_reply(console.group(1), app.group(1))
        check(reply == app.group(1), "no ArtPollReply from kel_app at %s reached the console side: %s"
              % (app.group(1), reply))
        documents = os.path.join(home, "Documents")
        os.makedirs(documents, exist_ok=True)
        saved_file = os.path.join(documents, "Saved in home.t6show")
        shutil.copyfile(wall, saved_file)
        saved_bytes = read_bytes(saved_file)
        folder_show = os.path.join(documents, "Folder form.t6show")
        converted = subprocess.run([show_tool, wall, "--convert", folder_show, "--layout", "folder"],
                                   env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), capture_output=True, text=True,
                                   timeout=120)
        check(converted.returncode == 0 and os.path.isdir(folder_show),
              "show_tool wrote no folder-form show: " + converted.stdout + converted.stderr)
        saved_folder = tree(folder_show)

        try:
            status = script.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            fail("the script did not end within %d s:\n%s" % (DEADLINE, output.text()))
    finally:
        if script.poll() is None:
            script.terminate()
            script.wait(timeout=30)
    output.join()
    text = output.text()
    print(text)
    check(status == 0, "the script ended with %d" % status)

    # Every show saved in the private home is kept, named, and nothing of the operator's is overwritten.
    kept = [m.group(1) for m in re.finditer(r"^show kept: (.+)$", text, re.MULTILINE)]
    check(len(kept) == 2, "two shows are named as kept: %s" % kept)
    check(read_bytes(earlier) == b"an earlier show", "the show that was in the starting folder is untouched")
    kept_file = [k for k in kept if os.path.isfile(k)]
    kept_folder = [k for k in kept if os.path.isdir(k)]
    check(len(kept_file) == 1 and os.path.dirname(kept_file[0]) == started_in and kept_file[0] != earlier,
          "the single-file show is kept beside the earlier one: %s" % kept)
    check(read_bytes(kept_file[0]) == saved_bytes, "the kept show holds what was saved")
    check(kept_folder == [os.path.join(started_in, "Folder form.t6show")], "the folder-form show is kept: %s" % kept)
    check(tree(kept_folder[0]) == saved_folder, "the kept folder-form show holds what was saved")
    check(not os.path.exists(work), "the private folder is removed: " + work)

    check("no calibrated panels" not in text, "the script offered no calibrated panels:\n" + text)
    check(any(line.startswith("rx FeatureReadRequest") and "02:00:00:00:0a:03" in line for line in
              open(emulator_log, errors="replace")),
          "the program read nothing of the calibrated panels")

    # The units hold the features their type declares: no write of the program is refused.
    log = open(emulator_log, errors="replace").read().splitlines()
    refused = [line for line in log if line.startswith("rx FeatureWrite") and "bad@" in line]
    check(not refused, "the units refused feature writes:\n" + "\n".join(refused[:5]))

EMPTIED_LOG_SECONDS = 12  # kel_app's run under the script when its log is emptied
EMPTIED_LOG_LIMIT_KB = 16 # the emulator's log is emptied past this size

# Run in the emulator's namespace: counts the device messages kel_app's end sends on the link
# (ethertype 0x891c, kel_app's MAC as source) until SIGINT or the link goes, then prints the count.
FRAME_COUNTER_PROGRAM = r"""
import signal, socket, sys
link, source = sys.argv[1], bytes.fromhex(sys.argv[2].replace(":", ""))
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x891C))
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 24)
s.bind((link, 0x891C))
print("counting", flush=True)
count = 0
try:
    while True:
        frame, where = s.recvfrom(65536)
        if where[2] != socket.PACKET_OUTGOING and frame[6:12] == source:
            count += 1
except (KeyboardInterrupt, OSError):
    pass
print("frames %d" % count, flush=True)
"""


def count_through_emptied_logs(source_root, build, wall, folder):
    """The closing count of a run whose emulator log was emptied while it ran, against the frames
    counted on the emulator's side of the link meanwhile."""
    started_in = os.path.join(folder, "emptied logs")
    os.mkdir(started_in)
    emulator_log = os.path.join(folder, "emptied-emulator.log")
    script = subprocess.Popen(
        ["bash", os.path.join(source_root, "tools", "try_with_devices", "try_with_devices.sh"), "--build", build,
         "--seconds", str(EMPTIED_LOG_SECONDS), "--emulator-log", emulator_log, "--", wall],
        cwd=started_in, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True,
        env=dict(os.environ, KEL_TRY_LOG_LIMIT_KB=str(EMPTIED_LOG_LIMIT_KB)))
    output = ScriptOutput(script.stdout)
    counter = None
    try:
        # The script names both ends before kel_app starts sending.
        names = r"^kel_app on \S+ \((\S+), \S+\), emulated units on (\S+)$"
        console = r"^console side: namespace (\S+), "
        check(wait_until(lambda: output.find(names) and output.find(console), 60),
              "the script names no link:\n" + output.text())
        mac, link = output.find(names).group(1), output.find(names).group(2)
        counter = subprocess.Popen(["ip", "netns", "exec", output.find(console).group(1), "python3", "-c",
                                    FRAME_COUNTER_PROGRAM, link, mac],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        said = []
        for line in iter(counter.stdout.readline, ""):
            said.append(line)
            if line.strip() == "counting":
                break
        check(said and said[-1].strip() == "counting", "the frame counter did not start: " + "".join(said))
        closing_line = r"^kel_app ended \(\d+\); the emulator received (\d+) messages(?:; its socket dropped (\d+) more)?$"
        check(wait_until(lambda: output.find(closing_line) or script.poll() is not None, EMPTIED_LOG_SECONDS + 90),
              "the script did not end:\n" + output.text())
        # kel_app has ended: every frame it sent has been counted.
        counter.send_signal(signal.SIGINT)
        counted, _ = counter.communicate(timeout=30)
        status = script.wait(timeout=90)
    finally:
        for process in (counter, script):
            if process and process.poll() is None:
                process.kill()
                process.wait(timeout=30)
    output.join()
    text = output.text()
    print(text)
    check(status == 0, "the script ended with %d" % status)
    closing = re.search(closing_line, text, re.MULTILINE)
    check(closing, "the script gave no closing count:\n" + text)
    frames = re.search(r"^frames (\d+)$", counted, re.MULTILINE)
    check(frames, "the frame counter gave no count: " + counted)
    log = open(emulator_log, errors="replace").read().splitlines()
    check(log and log[0].startswith("(log emptied at "),
          "the emulator's log was not emptied while the wall played: %s" % (log[:1] or "empty"))
    emptied_size = int(re.search(r"it had reached (\d+) bytes", log[0]).group(1))
    check(emptied_size > EMPTIED_LOG_LIMIT_KB * 1024, "the log was emptied below its limit: " + log[0])
    # The counter started before kel_app sent anything and may drop frames under load, never add
    # one: the closing count, with what the emulator's own socket dropped, holds every frame it saw.
    dropped = int(closing.group(2) or 0)
    print("closing count %s (%d dropped), frames counted on the link %s" % (closing.group(1), dropped, frames.group(1)))
    check(int(closing.group(1)) + dropped >= int(frames.group(1)),
          "the closing count %s lost messages: %s frames reached the emulator's side"
          % (closing.group(1), frames.group(1)))


ART_POLL_REPLY_PROGRAM = r"""
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(("0.0.0.0", 6454))
s.settimeout(1.0)
poll = b"Art-Net\0" + bytes([0x00, 0x20, 0x00, 0x0E, 0x00, 0x00])
for _ in range(15):
    s.sendto(poll, (sys.argv[1], 6454))
    try:
        while True:
            data, sender = s.recvfrom(2048)
            if data[:8] == b"Art-Net\0" and data[8:10] == bytes([0x00, 0x21]):
                print(sender[0])
                sys.exit(0)
    except socket.timeout:
        pass
print("none")
"""


def art_poll_reply(namespace, address):
    """From the console's namespace: where the ArtPollReply to an ArtPoll sent to address came from."""
    done = subprocess.run(["ip", "netns", "exec", namespace, sys.executable, "-c", ART_POLL_REPLY_PROGRAM, address],
                          capture_output=True, text=True, timeout=30)
    return (done.stdout.strip() or "none") + ("" if done.returncode == 0 else " " + done.stderr.strip())


if __name__ == "__main__":
    sys.exit(main(sys.argv))
