#!/usr/bin/env python3
"""The end of a session without a close request: signals to the real program under Xvfb + openbox,
after the window moved and the page switched the theme.

  session_end_test.py PROGRAM SLOW_EXIT_FIXTURE [unittest arguments, e.g. SessionEnd.test_...]
"""

import json
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shelltest  # noqa: E402
from shelltest import poll  # noqa: E402
from page_test import SET_THEME  # noqa: E402
from window_state_test import GENEROUS, StoreTestCase  # noqa: E402

SLOW_EXIT_FIXTURE = None

SWITCHES_TO_DARK = ('<!doctype html><meta charset="utf-8"><title>driven</title><script src="/driver.js"></script>'
                    '<script>bridgeCall(%r, {theme: "dark"}).then((value) => fetch("/report", '
                    '{method: "POST", body: JSON.stringify({event: "theme", value})}));</script>' % SET_THEME)


class SessionEnd(StoreTestCase):
    @property
    def theme_path(self):
        return os.path.join(self.config_dir, ".window-theme")

    def read_theme(self):
        with open(self.theme_path, "rb") as f:
            return f.read()

    def test_sigterm_after_a_move_and_a_theme_change_writes_both_files_and_ends_with_0(self):
        self.end_by_signal(signal.SIGTERM)

    def test_sigint_after_a_move_and_a_theme_change_writes_both_files_and_ends_with_0(self):
        self.end_by_signal(signal.SIGINT)

    def test_sighup_after_a_move_and_a_theme_change_writes_both_files_and_ends_with_0(self):
        self.end_by_signal(signal.SIGHUP)

    def end_by_signal(self, sig, x_pos=230, y_pos=170):
        # The page switches the theme as it loads.
        server = self.serve(shelltest.RELEASE_PORT, {"workspace.html": SWITCHES_TO_DARK})
        program, window = self.launch()
        switched = server.wait_report(lambda r: r.get("event") == "theme", timeout=GENEROUS, what="the theme call")
        self.assertEqual(switched["value"], {"ok": True, "value": None})
        self.wait_frame(window, lambda f: f.width == 1280, "the configured size")
        self.move(window, x_pos, y_pos)
        self.wait_frame(window, lambda f: (f.x, f.y) == (x_pos, y_pos), "the move")
        self.barrier(window)
        seen = self.frame(window)

        program.process.send_signal(sig)
        self.assertEqual(program.wait(GENEROUS), 0, program.stderr())
        saved = json.loads(self.read_state())["main"]
        self.assertEqual((saved["x"], saved["y"], saved["width"], saved["height"]),
                         (seen.x, seen.y, seen.width, seen.height))
        self.assertEqual(self.read_theme(), b"dark")
        self.assertLessEqual(set(os.listdir(self.config_dir)), {".window-theme", ".window-state.json"})

    def start_slow_exit(self):
        """The slow-exit fixture, shown, then sent SIGTERM: it has said that its minute-long exit began."""
        fixture = subprocess.Popen([SLOW_EXIT_FIXTURE], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._stops.append(lambda: (fixture.poll() is None and fixture.kill(), fixture.wait(),
                                    fixture.stdout.close()))
        self.find_window(fixture.pid, title="Tarnwick", timeout=GENEROUS)
        fixture.send_signal(signal.SIGTERM)
        self.assertEqual(fixture.stdout.readline(), "exiting\n")
        return fixture

    def test_a_second_sigterm_during_a_slow_exit_ends_it_at_once_with_143(self):
        fixture = self.start_slow_exit()
        fixture.send_signal(signal.SIGTERM)
        # The fixture's exit would take a minute: this is the second signal's doing.
        self.assertEqual(fixture.wait(20), 143)

    def test_a_launch_during_a_slow_exit_waits_and_becomes_the_first_instance_once_it_ends(self):
        fixture = self.start_slow_exit()
        # A launch now is turned away by the ending instance and waits for its lock.
        later = subprocess.Popen([shelltest.PROGRAM], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self._stops.append(lambda: (later.poll() is None and later.kill(), later.wait()))
        poll(lambda: waiting_for_a_lock(later.pid) or later.poll() is not None, timeout=GENEROUS,
             what="the later launch to wait for the lock")
        self.assertIsNone(later.poll(), "the later launch ended during the exit")
        fixture.send_signal(signal.SIGTERM)
        self.assertEqual(fixture.wait(20), 143)
        # Once the ending instance is gone, the waiting launch is the first instance, with its window.
        self.find_window(later.pid, title="Tarnwick", timeout=GENEROUS)


def waiting_for_a_lock(pid):
    """Whether `pid` is blocked waiting for a file lock (a "->" line of /proc/locks)."""
    with open("/proc/locks") as f:
        return any(fields[1] == "->" and fields[5] == str(pid) for fields in (line.split() for line in f)
                   if len(fields) > 5)


if __name__ == "__main__":
    shelltest.main("SLOW_EXIT_FIXTURE")
