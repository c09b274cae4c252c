#!/usr/bin/python3
"""An X display of a test's own, made the one way every display case makes it.

  * The X server (Xvfb) takes a free display number itself and names it (-displayfd): no number
    is chosen from lock files that a server of an earlier case, still closing, or a server of
    another run may hold or free at any moment.
  * It admits only holders of a fresh cookie, kept in a private authority file (-auth) that is
    also the clients' XAUTHORITY; it does not reset when its last client leaves (-noreset).
  * Before anything else starts, a client of our own is accepted with that cookie on both of the
    server's local addresses (the abstract socket and the socket file, which clients in another
    network namespace use).
  * With a window manager, openbox counts as started once it manages the screen (wmctrl -m).
  * When a display cannot be had, the failure says what the X server wrote (and openbox, for the
    window manager); the server is ended and waited for, so that it is gone when the case is.

As a command:
    with_display.py [--screen WxHxD] [--server-arg ARG]... [--window-manager [--wait S]] -- COMMAND...
runs COMMAND with DISPLAY, XAUTHORITY and KEL_X_SERVER_LOG (the file holding what the X server
wrote) set and exits with its status; a display that cannot be had exits 1 with the reasons.
From python: run_on_display(), Display, start_window_manager().
"""

import argparse
import ctypes
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

SERVER_LOG_VARIABLE = "KEL_X_SERVER_LOG"
# How long a server may take to name its display and to answer the first client.
SERVER_START_WAIT = 60
# How long openbox may take to manage the screen, unless the case says otherwise.
WINDOW_MANAGER_WAIT = 60
COOKIE_PROTOCOL = b"MIT-MAGIC-COOKIE-1"


class DisplayError(Exception):
    """A display or its window manager that could not be had, with the reasons."""


def _end_with_parent():
    # The server and the window manager end with the process that started them, even when a
    # time-out kills that process outright: no server stays behind holding its display.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def server_output(env=None):
    """What the X server of the display in env (os.environ by default) has written so far."""
    path = (os.environ if env is None else env).get(SERVER_LOG_VARIABLE)
    if not path:
        return "(not known: the display was not made by with_display)"
    try:
        with open(path, "rb") as f:
            text = f.read().decode(errors="replace").strip()
    except OSError as error:
        return "(unreadable: %s)" % error
    # A usage error brings the whole option list: its end says what was wrong.
    return ("..." + text[-4000:]) if len(text) > 4000 else (text or "(nothing)")


def _write_authority(path, cookie):
    # The entries name no display number (an empty one matches any): the number is the server's
    # choice, made after this file is written. One for this host's local connections, which every
    # client library looks for, and one for any host (FamilyWild) for clients that ask otherwise.
    def counted(data):
        return struct.pack(">H", len(data)) + data
    entries = b""
    for family, address in ((256, socket.gethostname().encode()), (0xFFFF, b"")):
        entries += (struct.pack(">H", family) + counted(address) + counted(b"") + counted(COOKIE_PROTOCOL)
                    + counted(cookie))
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, "wb") as f:
        f.write(entries)


def _receive(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise ConnectionError("the server closed the connection")
        data += chunk
    return data


def greet(address, cookie, timeout=SERVER_START_WAIT):
    """Opens an X connection at a local socket address as a client does, with the cookie. None
    when the server accepts it, else why not (the server's own reason where it gave one)."""
    def padded(data):
        return data + b"\0" * (-len(data) % 4)
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(timeout)
            connection.connect(address)
            connection.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, len(COOKIE_PROTOCOL), len(cookie))
                               + padded(COOKIE_PROTOCOL) + padded(cookie))
            status, reason_length, _, _, extra = struct.unpack("<BBHHH", _receive(connection, 8))
            if status == 1:
                return None
            reason = _receive(connection, extra * 4)
            if status == 0:
                reason = reason[:reason_length]
            return "refused: " + (reason.decode(errors="replace").strip("\0 \n") or "(no reason given)")
    except (OSError, ConnectionError) as error:
        return str(error) or type(error).__name__


class Display:
    """A running X server of this process's own; env holds DISPLAY, XAUTHORITY and the path of
    what the server writes. A context manager: the server ends, and is waited for, on leaving."""

    def __init__(self, screen="1280x1024x24", server_args=()):
        self.screen = screen
        self.server_args = list(server_args)
        self.folder = None
        self.server = None
        self.env = {}

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *unused):
        self.stop()

    def start(self):
        if not shutil.which("Xvfb"):
            raise DisplayError("Xvfb is not installed (apt-get install xvfb)")
        self.folder = tempfile.mkdtemp(prefix="kel-display-")
        cookie = os.urandom(16)
        authority = os.path.join(self.folder, "Xauthority")
        _write_authority(authority, cookie)
        log_path = os.path.join(self.folder, "server.log")
        read_end, write_end = os.pipe()
        try:
            with open(log_path, "wb") as log:
                self.server = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-auth", authority, "-nolisten", "tcp", "-noreset",
                     "-screen", "0", self.screen] + self.server_args,
                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, pass_fds=(write_end,),
                    preexec_fn=_end_with_parent)
            os.close(write_end)
            write_end = None
            named = self._read_number(read_end)
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.env = {"DISPLAY": ":" + named, "XAUTHORITY": authority, SERVER_LOG_VARIABLE: log_path}
        if not named.isdigit():
            self._fail("the X server named no display (it wrote %r to the display pipe)" % named)
        for address in ("\0/tmp/.X11-unix/X" + named, "/tmp/.X11-unix/X" + named):
            why = greet(address, cookie)
            if why:
                self._fail("the X server of display :%s did not accept a client at %s: %s"
                           % (named, address.replace("\0", "@"), why))
        return self

    def _read_number(self, read_end):
        named = b""
        deadline = time.monotonic() + SERVER_START_WAIT
        while not named.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                self._fail("the X server named no display within %d s" % SERVER_START_WAIT)
            chunk = os.read(read_end, 64)
            if not chunk:
                self._fail("the X server ended before it named its display")
            named += chunk
        return named.decode(errors="replace").strip()

    def _fail(self, what):
        self.env.setdefault(SERVER_LOG_VARIABLE, os.path.join(self.folder, "server.log"))
        status = self._end_server()
        words = server_output(self.env)
        self._remove_folder()
        raise DisplayError("%s; the X server %s; it wrote:\n%s" % (what, status, words))

    def _end_server(self):
        """Ends the server and waits until it is gone; says how it ended."""
        if self.server is None:
            return "did not start"
        ended = self.server.poll()
        if ended is not None:
            return "had ended with status %d" % ended
        self.server.terminate()
        try:
            self.server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        return "was ended"

    def _remove_folder(self):
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def stop(self):
        if self.server is None:
            return
        ended = self.server.poll()
        if ended is not None:
            # Whatever failed on it, the reason may be here.
            print("with_display: the X server of display %s ended during the run with status %d; it wrote:\n%s"
                  % (self.env.get("DISPLAY"), ended, server_output(self.env)), file=sys.stderr, flush=True)
        self._end_server()
        self.server = None
        self._remove_folder()


class WindowManager:
    """openbox on a display, once it manages the screen."""

    def __init__(self, env, wait):
        self.env = env
        self.log = tempfile.TemporaryFile()
        self.written = "(nothing)"
        self.process = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT, preexec_fn=_end_with_parent)
        deadline = time.monotonic() + wait
        while True:
            last = self._ask()
            if last.returncode == 0:
                return
            if self.process.poll() is not None:
                break
            if time.monotonic() > deadline:
                why = self._why(last)
                self.stop()
                raise DisplayError("openbox did not manage the screen of display %s within %d s\n%s"
                                   % (env.get("DISPLAY"), wait, why))
            time.sleep(0.1)
        last = self._ask()
        if last.returncode == 0:
            return  # openbox handed the screen on and left: a window manager answers
        why = self._why(last)
        self.stop()
        raise DisplayError("openbox ended with status %d before it managed the screen of display %s\n%s"
                           % (self.process.returncode, env.get("DISPLAY"), why))

    def _ask(self):
        return subprocess.run(["wmctrl", "-m"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=SERVER_START_WAIT)

    def _why(self, last):
        return ("wmctrl -m (status %d): %s\nopenbox wrote:\n%s\nthe X server wrote:\n%s"
                % (last.returncode, last.stdout.strip() or "(nothing)", self.output(), server_output(self.env)))

    def output(self):
        """What openbox has written so far (all it wrote, once stopped)."""
        if not self.log.closed:
            self.log.flush()
            self.log.seek(0)
            self.written = self.log.read().decode(errors="replace").strip() or "(nothing)"
        return self.written

    def poll(self):
        return self.process.poll()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()
        if not self.log.closed:
            self.output()
            self.log.close()


def start_window_manager(env=None, wait=WINDOW_MANAGER_WAIT):
    """openbox on the display in env (os.environ by default), returned once it manages the screen:
    a window mapped before that stays unmanaged. One that ends first or never takes the screen
    raises DisplayError with its words and the X server's."""
    for tool in ("openbox", "wmctrl"):
        if not shutil.which(tool):
            raise DisplayError(tool + " is not installed")
    return WindowManager(dict(os.environ) if env is None else env, wait)


def run_on_display(function, screen="1280x1024x24", server_args=()):
    """Calls function() with this process's environment naming a display of its own; returns
    what it returns. A display that cannot be had prints why and returns 1."""
    try:
        with Display(screen, server_args) as display:
            os.environ.update(display.env)
            return function()
    except DisplayError as error:
        print("FAILED: no X display: %s" % error, flush=True)
        return 1


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--screen", default="1280x1024x24", help="the screen, WIDTHxHEIGHTxDEPTH")
    parser.add_argument("--server-arg", action="append", default=[], help="one more argument for Xvfb")
    parser.add_argument("--window-manager", action="store_true", help="openbox manages the screen")
    parser.add_argument("--wait", type=float, default=WINDOW_MANAGER_WAIT,
                        help="seconds openbox may take to manage the screen")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command to run")
    # A time-out's SIGTERM ends the command and then, through the usual way out, the display.
    signal.signal(signal.SIGTERM, lambda *unused: sys.exit(128 + signal.SIGTERM))
    try:
        with Display(args.screen, args.server_arg) as display:
            env = dict(os.environ, **display.env)
            window_manager = start_window_manager(env, args.wait) if args.window_manager else None
            child = None
            try:
                child = subprocess.Popen(command, env=env)
                return child.wait()
            finally:
                if child is not None and child.poll() is None:
                    child.terminate()
                    child.wait()
                if window_manager:
                    window_manager.stop()
    except DisplayError as error:
        print("with_display: no X display: %s" % error, file=sys.stderr, flush=True)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
