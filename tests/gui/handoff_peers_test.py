#!/usr/bin/env python3
"""The Linux hand-off against hostile and faulty peers, with real processes and no window system.

Usage: handoff_peers_test.py PROGRAM GUARD_PROBE [unittest args]
The first instance is guard_probe (the same guard on a plain task loop with the real exit
signals: it prints "ready", one JSON line per hand-off and "ending"); the later launches are the
real program, which hands off before it loads any window system, or more probes.
"""
import json
import os
import random
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None
GUARD_PROBE = None
SOCKET_NAME = "com.tarnwick.desktop-sic.com.tarnwick.desktop-siw"
DISPLAY = ":77"  # named only: the runtime folder is per display, and nothing here opens one
GENEROUS = 60.0  # seconds; a 2-core CI machine under load is slow, but never this slow
PATH_MAX = 4096
# The argument limit (at most what the kernel takes, 6 MiB) plus a path.
CAP = min(os.sysconf("SC_ARG_MAX"), 6 << 20) + PATH_MAX
SIGTERM_TRIALS = int(os.environ.get("TARNWICK_SIGTERM_TRIALS", "200"))


def poll(predicate, what, timeout=GENEROUS, interval=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


def header(size, data_id=1543, has_data=True):
    return struct.pack("<QIB", data_id, size, 1 if has_data else 0)


class Probe:
    """A guard_probe process; its lines are read on a thread of their own."""

    def __init__(self, env, *args):
        self.process = subprocess.Popen([GUARD_PROBE, *args], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.lines = []
        self.done = threading.Event()
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.done.set()
            self.changed.notify_all()

    def wait_line(self, predicate, what):
        """The first line that `predicate` accepts; None if the output ends first."""
        deadline = time.monotonic() + GENEROUS
        with self.changed:
            while True:
                for line in self.lines:
                    if predicate(line):
                        return line
                if self.done.is_set():
                    return None
                if not self.changed.wait(deadline - time.monotonic()):
                    raise AssertionError("timed out waiting for " + what)

    def deliveries(self):
        return [json.loads(line) for line in list(self.lines) if line.startswith("{")]

    def delivered(self, marker):
        return self.wait_line(lambda line: line.startswith("{") and marker in json.loads(line)["args"],
                              "the hand-off " + marker)

    def output(self):
        """Every line, once the process has ended."""
        self.process.wait(GENEROUS)
        self.done.wait(GENEROUS)
        return list(self.lines)

    def socket_count(self):
        count = 0
        folder = "/proc/%d/fd" % self.process.pid
        for name in os.listdir(folder):
            try:
                count += os.readlink(os.path.join(folder, name)).startswith("socket:")
            except OSError:
                pass
        return count

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGCONT)
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()
        self.done.wait(GENEROUS)
        self.process.stdout.close()


class HandOffPeers(unittest.TestCase):
    def setUp(self):
        # Short names: the socket's path under them must fit a socket address (108 bytes) even below
        # the test runner's own temporary folder.
        self.root = tempfile.mkdtemp(prefix="tw-p-")
        self.addCleanup(shutil.rmtree, self.root, True)
        base = os.path.join(self.root, "rt")
        os.mkdir(base, 0o700)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(self.root, "home"),
                    "XDG_RUNTIME_DIR": base, "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
                    "DISPLAY": DISPLAY}
        os.mkdir(self.env["HOME"], 0o700)
        self.runtime = os.path.join(base, "display-" + DISPLAY)
        self.probes = []
        self.peers = []
        self.addCleanup(self.end_all)

    def end_all(self):
        for peer in self.peers:
            peer.close()
        for probe in self.probes:
            probe.kill()

    def start_probe(self, *args, wait=True):
        probe = Probe(self.env, *args)
        self.probes.append(probe)
        if wait:
            self.assertEqual(probe.wait_line(lambda line: line == "ready", "the probe to run"), "ready")
        return probe

    def later_launch(self, *args, **kwargs):
        return subprocess.Popen([PROGRAM, *args], env=self.env, cwd=self.root, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, **kwargs)

    def hand_off(self, first, marker):
        """A real later launch: it ends with 0 and the first instance was handed its arguments."""
        launch = self.later_launch(marker)
        self.assertEqual(launch.wait(GENEROUS), 0)
        self.assertEqual(json.loads(first.delivered(marker))["args"], [PROGRAM, marker])

    def connect(self):
        peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        peer.connect(os.path.join(self.runtime, SOCKET_NAME))
        self.peers.append(peer)
        return peer

    def answer(self, peer):
        peer.settimeout(GENEROUS)
        try:
            return peer.recv(1)
        except ConnectionResetError:
            return b""

    def test_a_frame_over_the_cap_is_refused_by_its_header_and_a_later_launch_is_answered(self):
        first = self.start_probe()
        base = first.socket_count()
        # At the cap the message is taken.
        at_cap = self.connect()
        at_cap.sendall(header(CAP) + b"/" * CAP)
        self.assertEqual(self.answer(at_cap), b"\x01")
        # The answer can come before the reader has the probe's line.
        at_cap_delivery = first.wait_line(lambda line: line.startswith("{"), "the delivery at the cap")
        self.assertEqual(len(json.loads(at_cap_delivery)["cwd"]), CAP)
        # One byte more is refused by its header: the payload (more than the socket holds) is never
        # read, so sending it fails on the closed connection.
        for has_data in (True, False):
            over = self.connect()
            over.sendall(header(CAP + 1, has_data=has_data))
            if has_data:
                with self.assertRaises((BrokenPipeError, ConnectionResetError)):
                    over.sendall(b"\0" * (CAP + 1))
            self.assertEqual(self.answer(over), b"", "an over-long message got an answer")
        self.hand_off(first, "--after-the-refusal")
        self.assertEqual(len(first.deliveries()), 2)
        for peer in self.peers:
            peer.close()
        poll(lambda: first.socket_count() == base, "the first instance's sockets to go")

    def test_a_stalled_peer_and_200_idle_peers_do_not_keep_a_later_launch_waiting(self):
        first = self.start_probe()
        base = first.socket_count()
        stalled = self.connect()
        stalled.sendall(header(10)[:5])  # part of a header, then silence
        for _ in range(200):
            self.connect()
        # Every one of them is being served at once.
        poll(lambda: first.socket_count() == base + 201, "the listener to take all 201 peers")
        self.hand_off(first, "--past-the-idle-peers")
        # Answered while each of them is still connected: the listener dropped none to get there.
        readable, _, _ = select.select(self.peers, [], [], 0)
        self.assertEqual(readable, [], "the listener closed a peer")
        for peer in self.peers:
            peer.close()
        poll(lambda: first.socket_count() == base, "the first instance's sockets to return to their count")
        self.hand_off(first, "--after-they-left")

    def test_launches_that_gave_up_on_a_stopped_instance_change_nothing_when_it_resumes(self):
        first = self.start_probe()
        os.killpg(first.process.pid, signal.SIGSTOP)
        try:
            gave_up = [self.later_launch("--gave-up-%d" % i) for i in range(5)]
            # Each waits its 10 s for an answer, then ends as a later launch does.
            self.assertEqual([p.wait(GENEROUS) for p in gave_up], [0] * 5)
        finally:
            os.killpg(first.process.pid, signal.SIGCONT)
        self.hand_off(first, "--after-the-resume")
        first.process.send_signal(signal.SIGTERM)
        self.assertEqual(first.process.wait(GENEROUS), 0)
        first.output()  # every line read
        delivered = [d["args"][1:] for d in first.deliveries()]
        self.assertEqual(delivered, [["--after-the-resume"]])

    def test_launches_just_after_sigterm_each_end_with_an_instance_or_an_answer(self):
        rng = random.Random(27)
        # The exit takes a while, as the real program's does (its files, its windows).
        exit_ms = ("--exit-ms", "20")
        current = self.start_probe(*exit_ms)
        outcomes = {"became first": 0, "answered before the exit": 0}
        for trial in range(SIGTERM_TRIALS):
            marker = "--trial-%d" % trial
            current.process.send_signal(signal.SIGTERM)
            time.sleep(rng.uniform(0, 0.010))
            launch = self.start_probe(*exit_ms, marker, wait=False)
            became_first = launch.wait_line(lambda line: line == "ready", "the launch to end or run") == "ready"
            lines = current.output()
            self.assertEqual(current.process.returncode, 0)
            self.assertIn("ending", lines)
            handed = [i for i, line in enumerate(lines) if line.startswith("{") and marker in json.loads(line)["args"]]
            if became_first:
                self.assertEqual(handed, [], "trial %d: handed off and also became the first instance" % trial)
                outcomes["became first"] += 1
                current = launch
                continue
            self.assertEqual(launch.process.wait(GENEROUS), 0)
            # It ended as a later launch: its hand-off must have been taken before the exit began.
            self.assertEqual(len(handed), 1, "trial %d: the launch ended with nothing" % trial)
            self.assertLess(handed[0], lines.index("ending"), "trial %d" % trial)
            outcomes["answered before the exit"] += 1
            current = self.start_probe(*exit_ms)
        print("outcomes of %d launches after a SIGTERM:" % SIGTERM_TRIALS, outcomes, file=sys.stderr)

    def runtime_folder_case(self, folder):
        """With XDG_RUNTIME_DIR at `folder` (which the rules do not allow), nothing is made in it and
        the guard lives in the cache folder, one instance per session all the same."""
        self.env["XDG_RUNTIME_DIR"] = folder
        before = sorted(os.listdir(folder))
        self.runtime = os.path.join(self.env["XDG_CACHE_HOME"], "display-" + DISPLAY)
        first = self.start_probe()
        self.hand_off(first, "--into-the-cache-folder")
        self.assertEqual(sorted(os.listdir(folder)), before, "something was made in " + folder)
        self.assertTrue(os.path.exists(os.path.join(self.runtime, SOCKET_NAME)))
        first.kill()

    def test_a_foreign_or_symlinked_runtime_folder_gets_nothing_and_one_instance_still_holds(self):
        cases = []
        own_open = os.path.join(self.root, "own-0755")
        os.mkdir(own_open, 0o755)
        os.chmod(own_open, 0o755)
        cases.append(own_open)
        if os.geteuid() == 0:
            # As root the foreign folder can be written to, as a careless check would.
            foreign = os.path.join(self.root, "foreign")
            os.mkdir(foreign, 0o700)
            os.chown(foreign, 65534, 65534)
            link = os.path.join(self.root, "link-to-foreign")
            os.symlink(foreign, link)
            cases += [foreign, link]
        else:
            print("not root: the other user's folder is not tried", file=sys.stderr)
        for folder in cases:
            with self.subTest(folder=os.path.basename(folder)):
                self.runtime_folder_case(folder)


if __name__ == "__main__":
    PROGRAM, GUARD_PROBE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
