#!/usr/bin/env python3
"""scripts/virtual-display: the display number it takes is really free and locked, the display ends
with its owner, and nothing of it is left behind.

  virtual_display_test.py [unittest arguments]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(SOURCE_DIR, "scripts", "virtual-display")


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def wait_until(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class VirtualDisplay(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.mkdtemp(prefix="tarnwick-vd-")
        self.addCleanup(shutil.rmtree, self.state, ignore_errors=True)
        self.addCleanup(subprocess.run, [SCRIPT, "stop", self.state])

    def start(self, *args):
        done = subprocess.run([SCRIPT, "start", self.state, "--screen", "640x480x24", *args],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def pid(self, name):
        with open(os.path.join(self.state, name)) as f:
            return int(f.read())

    def test_the_number_is_locked_for_our_server_managed_by_openbox_and_freed_by_stop(self):
        display = self.start()
        number = int(display[1:])
        xvfb, wm = self.pid("xvfb.pid"), self.pid("wm.pid")
        with open("/tmp/.X%d-lock" % number) as f:
            self.assertEqual(int(f.read()), xvfb)
        env = dict(os.environ, DISPLAY=display)
        self.assertEqual(subprocess.run(["wmctrl", "-m"], env=env, stdout=subprocess.DEVNULL).returncode, 0)
        with open("/proc/%d/environ" % wm, "rb") as f:
            self.assertIn(b"HOME=" + os.path.join(self.state, "home").encode(), f.read().split(b"\0"))
        subprocess.run([SCRIPT, "stop", self.state], check=True)
        self.assertFalse(os.path.exists("/tmp/.X%d-lock" % number))
        self.assertTrue(wait_until(lambda: not running(xvfb) and not running(wm)))
        self.assertEqual(sorted(os.listdir(self.state)), ["home"])

    def test_a_number_held_without_a_lock_from_another_network_namespace_is_not_taken(self):
        if shutil.which("unshare") is None or subprocess.run(["unshare", "-n", "true"]).returncode != 0:
            self.skipTest("no network namespace of our own here")
        # Xvfb with -displayfd writes no lock file, and in a namespace of its own its abstract socket is out
        # of our sight: only its socket file shows that the number is taken.
        number = 700 + os.getpid() % 200
        read_fd, write_fd = os.pipe()
        intruder = subprocess.Popen(["unshare", "-n", "Xvfb", ":%d" % number, "-displayfd", str(write_fd),
                                     "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                                    pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.addCleanup(intruder.wait)
        self.addCleanup(intruder.send_signal, signal.SIGTERM)
        with os.fdopen(read_fd, "rb") as pipe:
            reported = pipe.readline().strip()
        if reported != str(number).encode():
            self.skipTest("display :%d was taken before the test" % number)
        self.assertFalse(os.path.exists("/tmp/.X%d-lock" % number))
        display = self.start("--first", str(number))
        self.assertNotEqual(display, ":%d" % number)
        self.assertIsNone(intruder.poll())

    def test_the_display_ends_with_its_owner(self):
        owner = subprocess.Popen(["sleep", "60"])
        self.addCleanup(owner.wait)
        self.addCleanup(owner.kill)
        display = self.start("--owner", str(owner.pid))
        xvfb = self.pid("xvfb.pid")
        owner.kill()
        owner.wait()
        self.assertTrue(wait_until(lambda: not running(xvfb)))
        self.assertFalse(os.path.exists("/tmp/.X%s-lock" % display[1:]))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
