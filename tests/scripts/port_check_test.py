#!/usr/bin/env python3
"""The test runners with a fixed port taken: a single GUI test, run-gui-test and scripts/test stop at
once, name the port and its holder, and run nothing. Runs in a network namespace of its own.

  port_check_test.py PROGRAM [unittest arguments]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import own_network  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GUI = os.path.join(SOURCE_DIR, "tests", "gui")
PROGRAM = None


class TakenPort(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tarnwick-ports-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def hold(self, port):
        holder = own_network.hold(port)
        self.addCleanup(holder.close)

    def run_stopped(self, command, env=None):
        """Runs `command`, which must end by itself at once with a failure; returns its output."""
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True, start_new_session=True, env=env)
        try:
            out, err = child.communicate(timeout=90)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.communicate()
            self.fail("%s went on with the port taken" % " ".join(command))
        self.assertNotEqual(child.returncode, 0, out + err)
        return out, err

    def assertNamesTheHolder(self, err, port):
        self.assertIn("port %d on 127.0.0.1 is already in use by python" % port, err)
        self.assertIn("(pid %d: " % os.getpid(), err)

    def test_a_single_gui_test_stops_naming_the_holder_before_it_starts(self):
        # Each entry a test module can be run by, and the second origin's port as well as the release one's.
        for port, module, case in (
                (47300, "offline_test.py", "Offline.test_f5_on_the_offline_page_tries_again_at_once"),
                (47301, "page_test.py", "Page.test_set_theme_from_another_origin_in_the_same_window_is_refused"),
                (47300, "startup_test.py",
                 "Startup.test_window_frame_is_centred_and_nothing_is_written_while_running")):
            with self.subTest(module=module, port=port), own_network.hold(port):
                extra = [PROGRAM] if module == "startup_test.py" else []
                _, err = self.run_stopped([sys.executable, os.path.join(GUI, module), PROGRAM, *extra, case])
                self.assertNamesTheHolder(err, port)
                self.assertIn("No test was run", err)
                self.assertNotIn("Ran ", err)

    def test_run_gui_test_stops_naming_the_holder_unless_the_command_picks_its_own_ports(self):
        self.hold(47300)
        runner = os.path.join(GUI, "run-gui-test")
        marker = os.path.join(self.root, "ran")
        _, err = self.run_stopped([runner, "touch", marker])
        self.assertNamesTheHolder(err, 47300)
        self.assertFalse(os.path.exists(marker))
        done = subprocess.run([runner, "--free-ports", "touch", marker], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.exists(marker))

    def test_scripts_test_stops_naming_the_holder_before_any_stage(self):
        self.hold(47300)
        env = dict(os.environ, TMPDIR=self.root)
        out, err = self.run_stopped([os.path.join(SOURCE_DIR, "scripts", "test")], env=env)
        self.assertNamesTheHolder(err, 47300)
        self.assertIn("No test was run", err)
        self.assertNotIn("====", out)
        self.assertEqual(os.listdir(self.root), [])


if __name__ == "__main__":
    own_network.enter()
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
