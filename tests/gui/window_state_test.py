#!/usr/bin/env python3
"""The window-state store on real windows under Xvfb (1920x1080) + openbox.

  window_state_test.py PROGRAM STATE_WRITER [unittest arguments, e.g. WindowState.test_first_run_...]

The page's origin is not served: the store does not depend on the page, and without a server these
tests need no shared port. Geometry here is what the store reads and writes: x/y the frame's
top-left, width/height the client area.
"""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shelltest  # noqa: E402
from shelltest import poll, x  # noqa: E402

STATE_WRITER = None
GENEROUS = 60.0  # seconds; a loaded 2-core machine is slow, but never this slow
SCREEN_W, SCREEN_H = 1920, 1080
FILE_NAME = ".window-state.json"
MAXIMISED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}


def record(**fields):
    r = dict(width=800, height=600, x=300, y=200, prev_x=0, prev_y=0, maximized=False, visible=True,
             decorated=True, fullscreen=False)
    r.update(fields)
    return r


def file_text(records):
    """The file's layout: two-space indentation, keys in field order, no final newline."""
    return json.dumps(records, indent=2)


KEYS = list(record())


def many_records(count):
    """Records of windows that are not open, which every save must write back unchanged."""
    return {"window-%06d" % i: record(width=i, height=i + 1, x=-i, y=i % 977, prev_x=i % 13, maximized=i % 2 == 0)
            for i in range(count)}


def compact_text(records):
    """Records as arrays of their values, without whitespace: the smallest form the store reads."""
    return json.dumps({label: [r[k] for k in KEYS] for label, r in records.items()}, separators=(",", ":"))


class Frame:
    """A window as the store sees it: frame top-left and client size."""

    def __init__(self, x_pos, y_pos, width, height, extents):
        self.x, self.y, self.width, self.height, self.extents = x_pos, y_pos, width, height, extents

    @property
    def outer_size(self):
        left, right, top, bottom = self.extents
        return self.width + left + right, self.height + top + bottom

    def __repr__(self):
        return "Frame(%d, %d, %dx%d, extents=%r)" % (self.x, self.y, self.width, self.height, self.extents)


class StoreTestCase(shelltest.ShellTestCase):
    """Helpers for one run of the program after another on the same display."""

    # -- the file
    @property
    def state_path(self):
        return os.path.join(self.config_dir, FILE_NAME)

    def write_state(self, records):
        os.makedirs(self.config_dir, exist_ok=True)
        with open(self.state_path, "w", encoding="utf-8") as f:
            f.write(file_text(records))

    def read_state(self):
        with open(self.state_path, "rb") as f:
            return f.read().decode("utf-8")

    # -- the window
    def launch(self):
        """Starts the program and waits until its window is shown and active."""
        program = self.start_program()
        window = self.find_window(program.pid, title="Tarnwick", timeout=GENEROUS)
        poll(lambda: self.active_window() == window, timeout=GENEROUS, what="the window to become active")
        return program, window

    def active_window(self):
        out = x(self.env, "xdotool", "getactivewindow", check=False).strip()
        return int(out) if out.isdigit() else None

    def prop(self, window, name):
        return x(self.env, "xprop", "-id", str(window), name, check=False).strip()

    def net_state(self, window):
        value = self.prop(window, "_NET_WM_STATE")
        if "=" not in value:
            return set()
        return {atom.strip() for atom in value.split("=", 1)[1].split(",") if atom.strip()}

    def extents(self, window):
        value = self.prop(window, "_NET_FRAME_EXTENTS")
        if "=" not in value:
            return None
        return tuple(int(v) for v in value.split("=", 1)[1].split(","))

    def frame(self, window):
        extents = self.extents(window)
        if extents is None:
            return None
        client = self.client_geometry(window)
        left, _, top, _ = extents
        return Frame(client.x - left, client.y - top, client.width, client.height, extents)

    def wait_frame(self, window, predicate, what):
        return poll(lambda: (lambda f: f if f is not None and predicate(f) else None)(self.frame(window)),
                    timeout=GENEROUS, what=what)

    def wait_at(self, window, x_pos, y_pos, width, height):
        return self.wait_frame(window, lambda f: (f.x, f.y, f.width, f.height) == (x_pos, y_pos, width, height),
                               "the window at (%d, %d) with %dx%d" % (x_pos, y_pos, width, height))

    def wait_centred(self, window, sized, what):
        """Waits until the window has a size `sized` accepts and its whole frame is centred on the
        (first) screen. The toolkit centres the client area first and the whole frame once the window
        manager has added it, so a frame seen before that is still on its way."""
        def centred(f):
            outer_w, outer_h = f.outer_size
            return sized(f) and abs(f.x + outer_w / 2 - SCREEN_W / 2) <= 1 and abs(f.y + outer_h / 2 - SCREEN_H / 2) <= 1
        return self.wait_frame(window, centred, what + ", centred")

    def wait_state(self, window, predicate, what):
        return poll(lambda: predicate(self.net_state(window)), timeout=GENEROUS, what=what)

    def barrier(self, window):
        """Returns once the program has handled every event the X server sent it so far: a key press
        reaches it after them, and the toolkit stamps its user time on the window as it handles it."""
        before = self.prop(window, "_NET_WM_USER_TIME")
        x(self.env, "xdotool", "key", "--clearmodifiers", "shift")
        poll(lambda: self.prop(window, "_NET_WM_USER_TIME") not in (before, "") and
             "=" in self.prop(window, "_NET_WM_USER_TIME"), timeout=GENEROUS, what="the program to catch up")

    def wmctrl_state(self, window, change):
        x(self.env, "wmctrl", "-i", "-r", hex(window), "-b", change)

    def close(self, program, window):
        self.request_close(window)
        self.assertEqual(program.wait(GENEROUS), 0, program.stderr())

    def decorated(self, window):
        """The frame openbox draws and the hint the toolkit sets for it."""
        hints = self.prop(window, "_MOTIF_WM_HINTS")
        extents = self.extents(window) or (0, 0, 0, 0)
        if "=" in hints:
            flags, _, decorations = [int(v, 16) for v in hints.split("=", 1)[1].split(",")[:3]]
            if flags & 2 and decorations == 0:
                return False, extents
        return True, extents


class WindowState(StoreTestCase):
    # -- first run

    def test_first_run_shows_and_focuses_the_window_then_saves_the_state_of_the_close_request(self):
        self.assertFalse(os.path.exists(self.state_path))
        program, window = self.launch()
        self.assertEqual(self.windows_of(program.pid), [window])
        # Where it settles, its whole frame centred on the screen: the record follows it there.
        placed = self.wait_centred(window, lambda f: (f.width, f.height) == (1280, 800), "the configured size")
        self.barrier(window)

        self.resize(window, 1000, 700)
        self.move(window, 200, 150)
        self.wait_at(window, 200, 150, 1000, 700)
        self.barrier(window)
        seen = self.frame(window)
        self.close(program, window)

        expected = file_text({"main": record(width=seen.width, height=seen.height, x=seen.x, y=seen.y,
                                             prev_x=placed.x, prev_y=placed.y)})
        self.assertEqual(self.read_state(), expected)

    # -- second start

    def test_saved_position_size_and_decorations_are_restored(self):
        cases = [
            ("decorated", record(x=300, y=200, width=800, height=600), True),
            ("undecorated", record(x=250, y=180, width=900, height=640, decorated=False), False),
        ]
        for name, saved, decorated in cases:
            with self.subTest(name):
                self.write_state({"main": saved})
                program, window = self.launch()
                self.wait_at(window, saved["x"], saved["y"], saved["width"], saved["height"])
                is_decorated, extents = self.decorated(window)
                self.assertEqual(is_decorated, decorated)
                self.assertEqual(any(extents), decorated, "frame extents %r" % (extents,))
                self.assertFalse(self.net_state(window) & (MAXIMISED | {"_NET_WM_STATE_FULLSCREEN"}))
                self.close(program, window)
                reopened = json.loads(self.read_state())["main"]
                self.assertEqual(reopened["decorated"], decorated)
                self.assertEqual((reopened["x"], reopened["y"], reopened["width"], reopened["height"]),
                                 (saved["x"], saved["y"], saved["width"], saved["height"]))

    def test_full_screen_is_restored(self):
        self.write_state({"main": record(fullscreen=True)})
        program, window = self.launch()
        self.wait_state(window, lambda s: "_NET_WM_STATE_FULLSCREEN" in s, "full-screen")
        client = self.wait_geometry(window, lambda g: (g.x, g.y, g.width, g.height) == (0, 0, SCREEN_W, SCREEN_H),
                                    timeout=GENEROUS)
        self.assertEqual((client.width, client.height), (SCREEN_W, SCREEN_H))
        self.close(program, window)
        self.assertTrue(json.loads(self.read_state())["main"]["fullscreen"])

    def test_maximised_at_close_reopens_maximised_over_its_earlier_place(self):
        self.write_state({"main": record(x=300, y=200, width=800, height=600)})
        program, window = self.launch()
        self.wait_at(window, 300, 200, 800, 600)
        self.barrier(window)
        self.wmctrl_state(window, "add,maximized_vert,maximized_horz")
        self.wait_state(window, lambda s: MAXIMISED <= s, "the window to be maximised")
        maximised = self.wait_frame(window, lambda f: f.width > 800 and f.height > 600, "the maximised size")
        self.barrier(window)
        self.close(program, window)

        # The size of the maximised window is not recorded; the move maximising made is.
        saved = json.loads(self.read_state())["main"]
        self.assertTrue(saved["maximized"])
        self.assertEqual((saved["width"], saved["height"]), (800, 600))
        self.assertEqual((saved["x"], saved["y"]), (maximised.x, maximised.y))
        self.assertEqual((saved["prev_x"], saved["prev_y"]), (300, 200))

        program, window = self.launch()
        self.wait_state(window, lambda s: MAXIMISED <= s, "the window to reopen maximised")
        self.wait_frame(window, lambda f: f.width > 800 and f.height > 600, "the maximised size")
        self.wmctrl_state(window, "remove,maximized_vert,maximized_horz")
        self.wait_state(window, lambda s: not (MAXIMISED & s), "the window to be restored")
        self.wait_at(window, 300, 200, 800, 600)
        self.close(program, window)

    def test_maximised_record_is_placed_at_its_previous_position(self):
        # x/y are where the maximised window sat; prev_x/prev_y where it was before.
        self.write_state({"main": record(x=0, y=0, prev_x=420, prev_y=260, width=900, height=600, maximized=True)})
        program, window = self.launch()
        self.wait_state(window, lambda s: MAXIMISED <= s, "the window to open maximised")
        self.wmctrl_state(window, "remove,maximized_vert,maximized_horz")
        self.wait_state(window, lambda s: not (MAXIMISED & s), "the window to be restored")
        self.wait_at(window, 420, 260, 900, 600)
        self.close(program, window)

    def test_rectangle_off_every_monitor_is_not_positioned_but_sized(self):
        cases = [
            # Entirely to the left of the screen: centred, as with no record.
            ("off to the left", record(x=-5000, y=200, width=800, height=600), (800, 600)),
            # Covers the screen with all four corners outside it: not positioned either; openbox
            # keeps the larger size within the screen. (Openbox would also pull a window placed at
            # (-100, -100) onto the screen, so here what shows is the outcome, centred and grown.)
            ("covering the monitor", record(x=-100, y=-100, width=4000, height=3000), None),
        ]
        for name, saved, size in cases:
            with self.subTest(name):
                self.write_state({"main": saved})
                program, window = self.launch()
                if size:
                    self.wait_centred(window, lambda f: (f.width, f.height) == size, "the saved size")
                else:
                    self.wait_centred(window, lambda f: f.width > 1280 and f.height > 800, "a size above the default")
                self.close(program, window)

    def test_minimised_at_close_keeps_the_last_recorded_geometry_and_reopens_normally(self):
        self.write_state({"main": record(x=300, y=200, width=800, height=600)})
        program, window = self.launch()
        self.wait_at(window, 300, 200, 800, 600)
        self.barrier(window)
        x(self.env, "xdotool", "windowminimize", str(window))
        self.wait_state(window, lambda s: "_NET_WM_STATE_HIDDEN" in s, "the window to be minimised")
        # Changes made to a minimised window are not the user's placement.
        self.move(window, 500, 350)
        self.resize(window, 1000, 700)
        self.wait_frame(window, lambda f: (f.x, f.width) == (500, 1000), "the hidden window to move")
        self.close(program, window)

        saved = json.loads(self.read_state())["main"]
        self.assertEqual((saved["x"], saved["y"], saved["width"], saved["height"]), (300, 200, 800, 600))
        self.assertTrue(saved["visible"])

        program, window = self.launch()
        self.wait_at(window, 300, 200, 800, 600)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", self.net_state(window))
        self.assertIn("IsViewable", x(self.env, "xwininfo", "-id", str(window)))
        self.close(program, window)

    # -- large files

    def write_text(self, text):
        os.makedirs(self.config_dir, exist_ok=True)
        with open(self.state_path, "w", encoding="utf-8") as f:
            f.write(text)

    def test_a_21000_record_compact_file_survives_two_starts_and_closes_with_every_record(self):
        others = many_records(21000)
        self.write_text(compact_text({**others, "main": record(x=300, y=200, width=800, height=600)}))
        for _ in range(2):
            program, window = self.launch()
            self.wait_at(window, 300, 200, 800, 600)
            self.close(program, window)
        saved = json.loads(self.read_state())
        self.assertEqual(saved.pop("main")["x"], 300)
        self.assertTrue(saved == others, "records lost or changed")

    def test_an_over_limit_file_is_left_byte_identical_by_a_start_and_a_close(self):
        # 100,000 records in the file's own layout, some 22 MB: valid, but none of our saves.
        self.write_text(file_text({**many_records(100000), "main": record(x=300, y=200, width=800, height=600)}))
        with open(self.state_path, "rb") as f:
            before = f.read()
        program, window = self.launch()
        # Not restored: placed as with no record, the configured size centred.
        self.wait_centred(window, lambda f: (f.width, f.height) == (1280, 800), "the configured size")
        self.close(program, window)
        with open(self.state_path, "rb") as f:
            self.assertTrue(f.read() == before, "the file changed")
        self.assertEqual([n for n in os.listdir(self.config_dir) if n.startswith(FILE_NAME + ".")], [])

    # -- the file under SIGKILL

    def test_killed_writer_never_leaves_a_file_that_fails_to_parse(self):
        directory = os.path.join(self.root, "kill")
        target = os.path.join(directory, FILE_NAME)
        rng = random.Random(int(os.environ.get("TARNWICK_KILL_SEED", "0")) or None)
        rounds = 200
        writes_seen = 0
        for round_number in range(rounds):
            writer = subprocess.Popen([STATE_WRITER, "loop", target], stdout=subprocess.PIPE, text=True)
            try:
                # Kill only once the writer is in its loop, then at a random moment within it.
                self.assertEqual(writer.stdout.readline().strip(), "writing")
                time.sleep(rng.uniform(0.0, 0.03))
            finally:
                writer.send_signal(signal.SIGKILL)
                writer.wait()
                writer.stdout.close()
            check = subprocess.run([STATE_WRITER, "check", target], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
            self.assertEqual(check.returncode, 0, "round %d: %s" % (round_number, check.stderr))
            writes_seen = max(writes_seen, int(check.stdout.split()[0]))
            # Each write removes what killed writers left: at most the killed one's own remains.
            strays = [n for n in os.listdir(directory) if n != FILE_NAME]
            self.assertLessEqual(len(strays), 1, "round %d: %r" % (round_number, strays))
            for name in strays:
                self.assertTrue(name.startswith(FILE_NAME + ".tmp-"), name)
        self.assertGreater(writes_seen, 1, "the writer never got past its first write")


DUMMY_CONFIG = """Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080"
    Virtual 3840 1080
  EndSubSection
EndSection
"""
MODE = ["148.50", "1920", "2008", "2052", "2200", "1080", "1084", "1089", "1125", "+hsync", "+vsync"]


class DummyDisplay(shelltest.Display):
    """Xorg with the dummy video driver: two 1920x1080 monitors side by side, then openbox."""

    def __init__(self, root):
        super().__init__()
        self.root = root

    def start(self, env):
        config = os.path.join(self.root, "xorg.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(DUMMY_CONFIG)
        try:
            super().start(env, ("--xorg-config", config))
        except RuntimeError:
            raise unittest.SkipTest("Xorg with the dummy driver does not start here")
        x(env, "xrandr", "--newmode", "second", *MODE)
        x(env, "xrandr", "--addmode", "DUMMY1", "second")
        self.second_monitor(env, True)

    @staticmethod
    def monitors(env):
        return [line.split()[2] for line in x(env, "xrandr", "--listmonitors").splitlines()[1:]]

    @classmethod
    def second_monitor(cls, env, on):
        if on:
            x(env, "xrandr", "--output", "DUMMY1", "--mode", "second", "--right-of", "DUMMY0")
        else:
            x(env, "xrandr", "--output", "DUMMY1", "--off")
        expected = 2 if on else 1
        poll(lambda: len(cls.monitors(env)) == expected, timeout=GENEROUS, what="%d monitors" % expected)


class TwoMonitors(StoreTestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("Xorg") is None:
            raise unittest.SkipTest("no Xorg")
        cls._root = shelltest.temporary_folder("tarnwick-gui-")
        cls.base_env = shelltest.private_environment(os.path.join(cls._root, "display"))
        cls.display = DummyDisplay(cls._root)
        try:
            cls.display.start(cls.base_env)
        except BaseException:
            cls.display.stop()
            shutil.rmtree(cls._root, ignore_errors=True)
            raise

    def setUp(self):
        super().setUp()
        DummyDisplay.second_monitor(self.env, True)

    def test_window_saved_on_the_second_monitor_reopens_there_and_not_once_it_is_gone(self):
        self.assertEqual(DummyDisplay.monitors(self.env), ["1920/508x1080/286+0+0", "1920/508x1080/286+1920+0"])
        program, window = self.launch()
        # Settled first: a centring still on its way would undo the move.
        self.wait_centred(window, lambda f: f.width == 1280, "the configured size")
        self.barrier(window)
        self.move(window, 2300, 200)
        self.resize(window, 900, 600)
        self.wait_at(window, 2300, 200, 900, 600)
        self.barrier(window)
        self.close(program, window)

        program, window = self.launch()
        self.wait_at(window, 2300, 200, 900, 600)
        self.close(program, window)

        # No corner of (2300, 200) 900x600 lies on the monitor that is left: centred there instead.
        DummyDisplay.second_monitor(self.env, False)
        program, window = self.launch()
        self.wait_centred(window, lambda f: (f.width, f.height) == (900, 600), "the saved size")
        self.close(program, window)


if __name__ == "__main__":
    shelltest.main("STATE_WRITER")
