#!/usr/bin/env python3
"""Two real copies of the program under Xvfb + openbox: the later launch hands off and ends.

Usage: single_instance_test.py PROGRAM HANDOFF_SEND [unittest args]
Every test gets its own XDG folders (and so its own runtime directory), as the names of the
guard's objects are fixed.
"""
import ctypes
import os
import shutil
import signal
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shelltest  # noqa: E402

PROGRAM = None
HANDOFF_SEND = None
SOCKET_NAME = "com.tarnwick.desktop-sic.com.tarnwick.desktop-siw"
LOCK_NAME = "com.tarnwick.desktop-sim"
GENEROUS = 60.0  # seconds; a 2-core CI machine under load is slow, but never this slow


def poll(predicate, timeout=GENEROUS, interval=0.05, what="condition"):
    return shelltest.poll(predicate, timeout=timeout, interval=interval, what=what)


DISPLAY = None

IN_ACCESS, IN_MODIFY, IN_OPEN = 0x1, 0x2, 0x20


class FileAccessWatch:
    """The names of the files in a folder that anyone opens, reads or writes while it is watched."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, os.fsencode(folder), IN_ACCESS | IN_MODIFY | IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def touched(self):
        names = set()
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return sorted(names)
            offset = 0
            while offset < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, offset)
                names.add(data[offset + 16:offset + 16 + length].rstrip(b"\0").decode())
                offset += 16 + length

    def close(self):
        os.close(self.fd)


class SingleInstance(unittest.TestCase):
    def setUp(self):
        self.root = shelltest.temporary_folder("tarnwick-si-gui-")
        self.env = shelltest.private_environment(self.root)
        self.env["DISPLAY"] = DISPLAY.name
        self.env.pop("XDG_SESSION_ID", None)
        # The names are per login session and display: with no session, the display's folder.
        self.runtime = os.path.join(self.env["XDG_RUNTIME_DIR"], "display-" + DISPLAY.name)
        self.work = os.path.join(self.root, "work dir")
        os.makedirs(self.work)
        self.started = []

    def tearDown(self):
        for p in self.started:
            if p.poll() is None:
                p.send_signal(signal.SIGCONT)
                p.kill()
                p.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    # ---- helpers ----

    def launch(self, *args, env=None):
        p = subprocess.Popen([PROGRAM, *args], cwd=self.work, env=env or self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.started.append(p)
        return p

    def xdotool(self, *args):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        return r.stdout.split() if r.returncode == 0 else []

    def visible_windows(self, pid):
        return self.xdotool("search", "--onlyvisible", "--pid", str(pid))

    def all_windows(self, pid):
        return self.xdotool("search", "--pid", str(pid))

    def net_state(self, window):
        r = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], env=self.env, capture_output=True, text=True)
        return r.stdout

    def start_first(self):
        first = self.launch()
        window = poll(lambda: self.visible_windows(first.pid), what="the first instance's window")[0]
        poll(lambda: os.path.exists(os.path.join(self.runtime, SOCKET_NAME)), what="the hand-off socket")
        return first, window

    def own_folders(self):
        """Folders of a copy's own that share only the runtime directory with the first."""
        env = dict(self.env)
        for var in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "HOME"):
            env[var] = os.path.join(self.root, "second", var.lower())
            os.makedirs(env[var], mode=0o700)
        return env

    def files_under(self, folder):
        return [os.path.join(base, name) for base, dirs, files in os.walk(folder) for name in dirs + files]

    def send_raw(self, *args):
        r = subprocess.run([HANDOFF_SEND, "--runtime-dir", self.runtime, "--find-timeout-ms", "30000", *args],
                           capture_output=True, text=True, timeout=GENEROUS)
        return r.returncode, r.stdout.strip()

    # ---- tests ----

    def test_second_launch_restores_the_minimised_window_and_exits_zero_without_a_window(self):
        first, window = self.start_first()
        self.xdotool("windowminimize", window)
        poll(lambda: "_NET_WM_STATE_HIDDEN" in self.net_state(window), what="the window to be minimised")
        second_env = self.own_folders()
        second = self.launch("--open", "a b", "", env=second_env)
        self.assertEqual(second.wait(GENEROUS), 0)
        poll(lambda: "_NET_WM_STATE_HIDDEN" not in self.net_state(window), what="the window to be restored")
        poll(lambda: window in self.visible_windows(first.pid), what="the window to be shown")
        poll(lambda: self.xdotool("getactivewindow") == [window], what="the window to be focused")
        second_root = os.path.join(self.root, "second")
        written = [f for f in self.files_under(second_root) if os.path.dirname(f) != second_root]
        self.assertEqual(written, [], "the later launch wrote files")
        self.assertIsNone(first.poll())

    def test_later_launch_never_creates_a_window(self):
        first, _ = self.start_first()
        second = self.launch()
        self.assertEqual(second.wait(GENEROUS), 0)
        # It ended inside the guard, before the window system was even opened.
        self.assertEqual(self.all_windows(second.pid), [])

    def test_later_launch_opens_neither_persisted_file(self):
        first, _ = self.start_first()
        env = self.own_folders()
        folder = os.path.join(env["XDG_CONFIG_HOME"], "com.tarnwick.desktop")
        os.makedirs(folder)
        for name, text in ((".window-state.json", '{"main": [800, 600, 10, 10, 0, 0, false, true, true, false]}'),
                           (".window-theme", "dark")):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        watch = FileAccessWatch(folder)
        try:
            second = self.launch(env=env)
            self.assertEqual(second.wait(GENEROUS), 0)
            # It hands off before anything else of the program starts, the window-state store included.
            self.assertEqual(watch.touched(), [])
        finally:
            watch.close()
        self.assertIsNone(first.poll())

    def copy_without_module(self):
        """The program alone in a folder, without the window system module beside it."""
        folder = os.path.join(self.root, "bare")
        os.makedirs(folder)
        copy = os.path.join(folder, os.path.basename(PROGRAM))
        shutil.copy2(PROGRAM, copy)
        return copy

    def test_later_launch_needs_neither_the_window_system_nor_a_display(self):
        first, window = self.start_first()
        self.xdotool("windowminimize", window)
        poll(lambda: "_NET_WM_STATE_HIDDEN" in self.net_state(window), what="the window to be minimised")
        copy = self.copy_without_module()
        libraries = subprocess.run(["ldd", copy], capture_output=True, text=True, check=True).stdout
        self.assertNotRegex(libraries, r"libgtk|libgdk|libwebkit|libjavascriptcore")
        # The same display by name, on a screen that does not exist: no connection could open.
        env = dict(self.env, DISPLAY=DISPLAY.name + ".9")
        bare = subprocess.run([copy], cwd=self.work, env=env, capture_output=True, text=True,
                              timeout=GENEROUS)
        self.assertEqual((bare.returncode, bare.stderr), (0, ""))
        poll(lambda: self.xdotool("getactivewindow") == [window], what="the window to be focused")

    def test_two_login_sessions_of_one_user_are_two_instances_and_one_session_is_one(self):
        sessions = {sid: dict(self.env, XDG_SESSION_ID=sid) for sid in ("4", "c7")}
        first = self.launch(env=sessions["4"])
        first_window = poll(lambda: self.visible_windows(first.pid), what="session 4's window")[0]
        other = self.launch(env=sessions["c7"])
        poll(lambda: self.visible_windows(other.pid), what="session c7's own window")
        self.xdotool("windowminimize", first_window)
        poll(lambda: "_NET_WM_STATE_HIDDEN" in self.net_state(first_window), what="the window to be minimised")
        # A later launch in session 4, on the display named with its screen, goes to session 4's window.
        later = self.launch(env=dict(sessions["4"], DISPLAY=DISPLAY.name + ".0"))
        self.assertEqual(later.wait(GENEROUS), 0)
        poll(lambda: "_NET_WM_STATE_HIDDEN" not in self.net_state(first_window), what="the window to be restored")
        self.assertIsNone(first.poll())
        self.assertIsNone(other.poll())

    def test_a_100_byte_runtime_folder_still_hands_off(self):
        runtime = os.path.join(self.root, "r")
        runtime += "u" * (100 - len(runtime))
        self.assertEqual(len(runtime), 100)
        os.makedirs(runtime, mode=0o700)
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.runtime = os.path.join(runtime, "display-" + DISPLAY.name)
        first, window = self.start_first()
        self.xdotool("windowminimize", window)
        poll(lambda: "_NET_WM_STATE_HIDDEN" in self.net_state(window), what="the window to be minimised")
        second = self.launch()
        self.assertEqual(second.wait(GENEROUS), 0)
        poll(lambda: "_NET_WM_STATE_HIDDEN" not in self.net_state(window), what="the window to be restored")
        self.assertIsNone(first.poll())

    def test_first_instance_without_its_module_ends_with_the_build_diagnostic(self):
        bare = subprocess.run([self.copy_without_module()], cwd=self.work, env=self.env, capture_output=True,
                              text=True, timeout=GENEROUS)
        self.assertEqual(bare.returncode, 7)
        self.assertIn("error while building the Tarnwick desktop app: ", bare.stderr)
        self.assertIn("tarnwick-gtk.so", bare.stderr)

    def test_raw_messages_of_every_kind_are_answered(self):
        first, window = self.start_first()
        for args in (["--fields", "/tmp", "prog", "--x"], ["--data-id", "1542", "--raw", "C:\\Work|a|b"],
                     ["--data-id", "7", "--raw", "ignored"], ["--null", "--size", "5"], ["--raw", "\udcff"]):
            self.assertEqual(self.send_raw(*args), (0, "answer 1"), args)
        self.assertIsNone(first.poll())

    def test_after_sigkill_the_next_launch_becomes_first(self):
        first, _ = self.start_first()
        first.kill()
        first.wait()
        self.assertTrue(os.path.exists(os.path.join(self.runtime, SOCKET_NAME)), "expected a stale socket")
        again, _ = self.start_first()
        self.assertIsNone(again.poll())
        self.assertEqual(self.send_raw("--fields", "/", "p"), (0, "answer 1"))

    def test_after_a_normal_exit_the_next_launch_becomes_first(self):
        first, window = self.start_first()
        subprocess.run(["wmctrl", "-i", "-c", window], env=self.env, check=True)
        self.assertEqual(first.wait(GENEROUS), 0)
        self.assertFalse(os.path.exists(os.path.join(self.runtime, SOCKET_NAME)))
        again, _ = self.start_first()
        self.assertIsNone(again.poll())

    def test_ten_simultaneous_launches_leave_one_instance(self):
        launches = [self.launch() for _ in range(10)]
        poll(lambda: sum(p.poll() is not None for p in launches) >= 9, what="nine launches to end")
        running = [p for p in launches if p.poll() is None]
        self.assertEqual(len(running), 1)
        self.assertEqual([p.returncode for p in launches if p is not running[0]], [0] * 9)
        poll(lambda: self.visible_windows(running[0].pid), what="the survivor's window")

    def test_later_launch_ends_when_the_first_instance_is_stopped(self):
        first, _ = self.start_first()
        first.send_signal(signal.SIGSTOP)
        try:
            second = self.launch()
            # The later launch gives up after its send time-out of 10 s.
            self.assertEqual(second.wait(GENEROUS), 0)
        finally:
            first.send_signal(signal.SIGCONT)
        self.assertIsNone(first.poll())


if __name__ == "__main__":
    shelltest.require_free_ports()
    PROGRAM, HANDOFF_SEND = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    DISPLAY = shelltest.Display()
    DISPLAY.start(shelltest.private_environment(shelltest.temporary_folder("tarnwick-si-display-")))
    try:
        outcome = unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2, exit=False)
    finally:
        DISPLAY.stop()
    sys.exit(0 if outcome.result.wasSuccessful() else 1)
