#!/usr/bin/env python3
"""The program end to end: its window, its page and its close, under Xvfb + openbox.

  program_test.py [PROGRAM] [unittest arguments, e.g. Program.test_one_window_titled_tarnwick]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shelltest  # noqa: E402
from shelltest import poll  # noqa: E402


class Program(shelltest.ShellTestCase):
    def start_shell(self):
        self.server = self.serve(shelltest.RELEASE_PORT)
        self.program = self.start_program()
        self.window = self.find_window(self.program.pid, title="Tarnwick")
        return self.window

    def test_one_window_titled_tarnwick(self):
        self.start_shell()
        # Settled: the page has been asked for, so setup and the window-state restore are done.
        poll(lambda: "/workspace" in self.server.requests(), what="the page request")
        windows = self.windows_of(self.program.pid)
        self.assertEqual(len(windows), 1, "visible windows of the program: %r" % windows)
        self.assertEqual(self.title(windows[0]), "Tarnwick")
        # A desktop entry named after the identifier matches the window.
        wm_class = shelltest.x(self.env, "xprop", "-id", str(windows[0]), "WM_CLASS")
        self.assertIn('"com.tarnwick.desktop", "com.tarnwick.desktop"', wm_class)

    def test_page_comes_from_the_release_origin(self):
        self.start_shell()
        poll(lambda: "/workspace" in self.server.requests(), what="the page request")
        self.assertEqual(self.server.requests()[0], "/workspace")

    def test_client_area_is_1280_by_800(self):
        window = self.start_shell()
        geometry = self.wait_geometry(window, lambda g: (g.width, g.height) == (1280, 800))
        self.assertEqual((geometry.width, geometry.height), (1280, 800))

    def test_close_request_ends_the_program_with_zero(self):
        window = self.start_shell()
        poll(lambda: "/workspace" in self.server.requests(), what="the page request")
        self.request_close(window)
        self.assertEqual(self.program.wait(30), 0, self.program.stderr())
        self.assertEqual(self.windows_of(self.program.pid), [])


if __name__ == "__main__":
    shelltest.main()
