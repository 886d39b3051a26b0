#!/usr/bin/env python3
"""Start-up of the program: where the window appears, what is written, and the fatal ends.

  startup_test.py PROGRAM FIXTURE [unittest arguments]
"""

import os
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shelltest  # noqa: E402
from shelltest import poll  # noqa: E402

FIXTURE = None
SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080
BUILD_ERROR = "error while building the Tarnwick desktop app: "


class Startup(shelltest.ShellTestCase):
    def run_to_end(self, argv, env):
        done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              timeout=60)
        return done.returncode, done.stderr

    def assert_nothing_written(self):
        for name in (".window-state.json", ".window-theme"):
            self.assertFalse(os.path.exists(os.path.join(self.config_dir, name)), name)

    def frame(self, window):
        """The outer frame: the client area grown by the window manager's frame extents."""
        client = self.client_geometry(window)
        out = shelltest.x(self.env, "xprop", "-id", str(window), "_NET_FRAME_EXTENTS")
        left, right, top, bottom = (int(v) for v in out.split("=", 1)[1].split(","))
        return shelltest.Geometry(client.x - left, client.y - top, client.width + left + right,
                                  client.height + top + bottom)

    def test_window_frame_is_centred_and_nothing_is_written_while_running(self):
        server = self.serve(shelltest.RELEASE_PORT)
        program = self.start_program()
        window = self.find_window(program.pid, title="Tarnwick")
        poll(lambda: "/workspace" in server.requests(), what="the page request")

        def centred():
            frame = self.frame(window)
            return (abs(frame.x + frame.width / 2 - SCREEN_WIDTH / 2) <= 1
                    and abs(frame.y + frame.height / 2 - SCREEN_HEIGHT / 2) <= 1)
        poll(centred, what="the frame centred on the monitor")
        self.assert_nothing_written()

    def test_a_fifo_theme_file_and_a_state_file_linked_to_dev_zero_neither_stop_the_start(self):
        os.makedirs(self.config_dir)
        theme, state = (os.path.join(self.config_dir, n) for n in (".window-theme", ".window-state.json"))
        os.mkfifo(theme, 0o600)
        os.symlink("/dev/zero", state)
        program = self.start_program()
        self.find_window(program.pid, title="Tarnwick")
        self.assertTrue(stat.S_ISFIFO(os.lstat(theme).st_mode))
        self.assertEqual(os.readlink(state), "/dev/zero")

    def test_without_a_display_the_build_fails_with_the_diagnostic_and_code_7(self):
        env = dict(self.env)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        code, stderr = self.run_to_end([shelltest.PROGRAM], env)
        self.assertEqual(code, 7, stderr)
        self.assertTrue(stderr.startswith(BUILD_ERROR), stderr)
        self.assert_nothing_written()

    def test_no_main_definition_ends_with_the_diagnostic_and_code_7(self):
        code, stderr = self.run_to_end([FIXTURE, "no-main"], self.env)
        self.assertEqual(code, 7, stderr)
        self.assertIn("must define the main window", stderr)
        self.assert_nothing_written()

    def test_a_failing_setup_ends_with_the_diagnostic_and_code_7(self):
        code, stderr = self.run_to_end([FIXTURE, "setup-error"], self.env)
        self.assertEqual(code, 7, stderr)
        self.assertTrue(stderr.startswith("error while running setup hook: "), stderr)
        self.assert_nothing_written()

    def test_an_exception_from_a_hook_or_a_posted_task_ends_with_the_diagnostic_and_code_7(self):
        for where, named in (("setup", "the setup hook"), ("posted-task", "a posted task"),
                             ("window-event", "a window-event hook"), ("run-event", "the run-event hook"),
                             ("plugin-init", "the initialisation of plug-in thrower"),
                             ("plugin-run-event", "the run-event hook of plug-in thrower")):
            with self.subTest(where=where):
                code, stderr = self.run_to_end([FIXTURE, "throw-" + where], self.env)
                self.assertEqual((code, stderr), (7, "uncaught exception in %s: thrown by the %s fixture\n"
                                                  % (named, where)))
                self.assert_nothing_written()


if __name__ == "__main__":
    shelltest.require_free_ports()
    shelltest.PROGRAM = sys.argv[1]
    FIXTURE = sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
