#!/usr/bin/python3
"""The one way display cases make an X display (with_display.py), as the cases meet it: clients
get in with the display's own cookie and no other, the server is gone once the display is, the
command runs on a managed screen, and a display or window manager that cannot be had says what
the X server and openbox wrote."""

import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import with_display  # noqa: E402

SCRIPT = os.path.join(HERE, "with_display.py")


def cookie_of(display):
    """The cookie in the display's authority file (its last field)."""
    with open(display.env["XAUTHORITY"], "rb") as f:
        data = f.read()
    return data[-16:]


def addresses(display):
    number = display.env["DISPLAY"][1:]
    return ("\0/tmp/.X11-unix/X" + number, "/tmp/.X11-unix/X" + number)


@unittest.skipUnless(shutil.which("Xvfb"), "Xvfb is not installed")
class DisplayTest(unittest.TestCase):
    def test_clients_get_in_with_the_displays_own_cookie_and_no_other(self):
        with with_display.Display("640x480x24") as first, with_display.Display("640x480x24") as second:
            self.assertNotEqual(first.env["DISPLAY"], second.env["DISPLAY"])
            for display, other in ((first, second), (second, first)):
                for address in addresses(display):
                    self.assertIsNone(with_display.greet(address, cookie_of(display)))
                    self.assertIn("Invalid MIT-MAGIC-COOKIE-1 key", with_display.greet(address, cookie_of(other)))
                env = dict(os.environ, **display.env)
                # The client libraries the cases use find the cookie: Xlib's and python-xlib's.
                if shutil.which("xdpyinfo"):
                    shown = subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                           text=True)
                    self.assertEqual(shown.returncode, 0, shown.stdout)
                python_xlib = subprocess.run(
                    ["/usr/bin/python3", "-c", "from Xlib import display; display.Display().close()"],
                    env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                if "No module named 'Xlib'" not in python_xlib.stdout:
                    self.assertEqual(python_xlib.returncode, 0, python_xlib.stdout)

    def test_the_server_is_gone_once_the_display_is(self):
        display = with_display.Display("640x480x24").start()
        server, folder, cookie = display.server, display.folder, cookie_of(display)
        display.stop()
        self.assertIsNotNone(server.poll())
        self.assertFalse(os.path.exists(folder))
        # The number is free again, and another case's server may already have taken it: only
        # this display's own server would let its cookie in.
        for address in addresses(display):
            self.assertIsNotNone(with_display.greet(address, cookie, timeout=5), address)

    @unittest.skipUnless(shutil.which("openbox") and shutil.which("wmctrl"), "openbox or wmctrl is not installed")
    def test_the_command_runs_on_a_managed_screen_and_its_status_is_kept(self):
        run = subprocess.run([sys.executable, SCRIPT, "--screen", "640x480x24", "--window-manager", "--",
                              "sh", "-c", 'wmctrl -m && test -s "$XAUTHORITY" && echo "on $DISPLAY" && exit 7'],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        self.assertEqual(run.returncode, 7, run.stdout)
        self.assertIn("Name: Openbox", run.stdout)
        self.assertRegex(run.stdout, r"on :\d+")

    @unittest.skipUnless(shutil.which("openbox") and shutil.which("wmctrl"), "openbox or wmctrl is not installed")
    def test_a_display_that_cannot_be_had_says_what_the_server_and_openbox_wrote(self):
        def server_that_does_not_start():
            with_display.Display(server_args=["-no-such-option"]).start()

        def openbox_without_the_cookie():
            # As in the failure the cases met: openbox cannot open the display it is given.
            with with_display.Display("640x480x24") as display:
                with_display.start_window_manager(dict(os.environ, **dict(display.env, XAUTHORITY=os.devnull)))

        cases = [
            (server_that_does_not_start,
             ["the X server ended before it named its display", "Unrecognized option: -no-such-option"]),
            (openbox_without_the_cookie,
             ["openbox ended with status 1 before it managed the screen", "Authorization required",
              "Openbox-Message: Failed to open the display", "the X server wrote:"]),
        ]
        for attempt, words in cases:
            with self.subTest(attempt.__name__):
                with self.assertRaises(with_display.DisplayError) as caught:
                    attempt()
                for text in words:
                    self.assertIn(text, str(caught.exception))
        # The command line fails (1) with the same words and runs nothing.
        run = subprocess.run([sys.executable, SCRIPT, "--server-arg=-no-such-option", "--", "echo", "ran"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("Unrecognized option: -no-such-option", run.stdout)
        self.assertNotIn("ran", run.stdout.splitlines())


if __name__ == "__main__":
    unittest.main()
