#!/usr/bin/env python3
"""scripts/run when the demo's port is taken: by another program it stops with a message naming the
port and its holder; by an earlier scripts/run it says that run is going, with its pid. Either way it
starts no shell. Runs in a network namespace of its own.

  run_test.py [unittest arguments]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import own_network  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts"))
import port_check  # noqa: E402

RUN = os.path.join(SOURCE_DIR, "scripts", "run")
SHELL = os.path.join(SOURCE_DIR, "build", "linux", "tarnwick")
PORT = 47300


class RunScript(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tarnwick-run-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.env = self.private_env("second")

    def private_env(self, name):
        env = dict(os.environ)
        for key in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
            env[key] = os.path.join(self.root, name, key.lower())
            os.makedirs(env[key], mode=0o700)
        env["HOME"] = os.path.join(self.root, name)
        env["TMPDIR"] = os.path.join(self.root, name)
        env.pop("DISPLAY", None)
        env["NO_AT_BRIDGE"] = "1"
        env["GSETTINGS_BACKEND"] = "memory"
        return env

    def run_refused(self):
        """scripts/run, which must stop by itself with a failure; its output."""
        run = subprocess.Popen([RUN], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, start_new_session=True)
        try:
            out, err = run.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.communicate()
            self.fail("scripts/run went on with the port taken")
        self.assertNotEqual(run.returncode, 0)
        # A shell would have claimed the single instance in the runtime folder and made its config folder.
        self.assertEqual(os.listdir(self.env["XDG_RUNTIME_DIR"]), [])
        self.assertEqual(os.listdir(self.env["XDG_CONFIG_HOME"]), [])
        self.assertNotIn("virtual display", out)
        return err

    def test_a_taken_port_stops_it_with_the_port_and_its_holder_and_no_shell_starts(self):
        holder = own_network.hold(PORT)
        self.addCleanup(holder.close)
        err = self.run_refused()
        self.assertIn("port %d on 127.0.0.1 is already in use by" % PORT, err)
        self.assertIn("pid %d" % os.getpid(), err)

    def test_a_second_run_names_the_first_and_its_pid_and_starts_no_shell(self):
        if not os.access(SHELL, os.X_OK):
            self.skipTest("skipped: no Linux build in build/linux")
        # The shell is built already: the runs' own configure and build steps are left out.
        tools = os.path.join(self.root, "tools")
        os.makedirs(tools)
        with open(os.path.join(tools, "cmake"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(tools, "cmake"), 0o755)
        first_env = self.private_env("first")
        for env in (first_env, self.env):
            env["PATH"] = tools + os.pathsep + env["PATH"]
        # Its output goes to a file: the server and the display it starts outlive it for a moment.
        log = os.path.join(self.root, "first.log")
        with open(log, "w") as out:
            first = subprocess.Popen([RUN], env=first_env, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                     start_new_session=True)
        self.addCleanup(self.end_run, first)
        # Up once its shell has claimed the single instance in the runtime folder.
        deadline = time.monotonic() + 60
        while port_check.is_free(PORT) or not os.listdir(first_env["XDG_RUNTIME_DIR"]):
            if first.poll() is not None or time.monotonic() > deadline:
                with open(log) as f:
                    self.fail("the first scripts/run did not start its shell: " + f.read())
            time.sleep(0.1)

        err = self.run_refused()
        self.assertIn("scripts/run is already running (pid %d)" % first.pid, err)
        self.assertIn("demo server (pid %d)" % port_check.holder(PORT).pid, err)
        self.assertNotIn("stop it", err)
        self.assertIsNone(first.poll(), "the second run ended the first")

    def end_run(self, run):
        # As Ctrl-C in its terminal: the shell closes, then the run ends its server and display.
        server = port_check.holder(PORT)
        os.killpg(run.pid, signal.SIGINT)
        try:
            run.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
        if server is None:
            return
        deadline = time.monotonic() + 10
        while port_check.process(server.pid) is not None and not port_check.is_free(PORT):
            if time.monotonic() > deadline:
                os.kill(server.pid, signal.SIGKILL)
                self.fail("the first scripts/run left its demo server running")
            time.sleep(0.1)


if __name__ == "__main__":
    own_network.enter()
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
