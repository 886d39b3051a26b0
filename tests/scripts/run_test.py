#!/usr/bin/env python3
"""scripts/run when the demo's port is taken: it stops with a message naming the port and its holder,
and starts no shell.

  run_test.py [unittest arguments]
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PORT = 47300


class RunScript(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tarnwick-run-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.env = dict(os.environ)
        for key in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
            self.env[key] = os.path.join(self.root, key.lower())
            os.makedirs(self.env[key], mode=0o700)
        self.env["HOME"] = self.root
        self.env.pop("DISPLAY", None)

    def test_a_taken_port_stops_it_with_the_port_and_its_holder_and_no_shell_starts(self):
        holder = socket.socket()
        self.addCleanup(holder.close)
        # Over the closed connections an earlier test may have left on the port, as any server binds.
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        deadline = time.monotonic() + 60
        while True:
            try:
                holder.bind(("127.0.0.1", PORT))
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)  # an earlier test's server is still going
        holder.listen()
        run = subprocess.Popen([os.path.join(SOURCE_DIR, "scripts", "run")], env=self.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
        try:
            out, err = run.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.communicate()
            self.fail("scripts/run went on with the port taken")
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("port %d on 127.0.0.1 is already in use by" % PORT, err)
        self.assertIn("pid %d" % os.getpid(), err)
        # A shell would have claimed the single instance in the runtime folder and made its config folder.
        self.assertEqual(os.listdir(self.env["XDG_RUNTIME_DIR"]), [])
        self.assertEqual(os.listdir(self.env["XDG_CONFIG_HOME"]), [])
        self.assertNotIn("virtual display", out)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
