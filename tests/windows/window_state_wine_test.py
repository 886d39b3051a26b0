"""The window-state file with the program's live Win32 window under Wine."""
import json
import random
import signal
import tempfile
import time
import pathlib
import unittest

from wine_session import (STATE_FILE, TITLE, Instance, WineTestCase, config_dir, persisted_files, probe, tool,
                          wait_until, windows_path)

KEYS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]


def record(**fields):
    r = dict(width=0, height=0, x=0, y=0, prev_x=0, prev_y=0, maximized=False, visible=True, decorated=True,
             fullscreen=False)
    r.update(fields)
    return r


def file_text(main):
    """The file as the store writes it: two-space indentation, no newline at the end."""
    return json.dumps({"main": main}, indent=2)


def state_file():
    return config_dir() / STATE_FILE


def write_state(main):
    config_dir().mkdir(parents=True, exist_ok=True)
    state_file().write_text(json.dumps({"main": main}))


def many_records(count):
    """Records of windows that are not open, which every save must write back unchanged."""
    return {f"window-{i:06d}": record(width=i, height=i + 1, x=-i, y=i % 977, prev_x=i % 13, maximized=i % 2 == 0)
            for i in range(count)}


def compact_text(records):
    """Records as arrays of their values, without whitespace: the smallest form the store reads."""
    return json.dumps({label: [r[k] for k in KEYS] for label, r in records.items()}, separators=(",", ":"))


class WindowState(WineTestCase):
    def wait_frame_at(self, x, y):
        return wait_until(lambda: (w := probe()) and w["frame"][:2] == [x, y] and w, what=f"the window at {x},{y}")

    def place(self):
        """Sizes the window to fit the monitor, then moves it twice, so the record's previous position is
        known too."""
        probe("outer-size", 1000, 750)
        wait_until(lambda: (w := probe()) and w["frame"][2] - w["frame"][0] == 1000 and w, what="the new size")
        probe("move", 100, 120)
        self.wait_frame_at(100, 120)
        probe("move", 150, 160)
        return self.wait_frame_at(150, 160)

    def test_first_run_shows_and_focuses_and_the_close_saves_exactly_main(self):
        first, _ = self.start_program()
        window = self.place()
        self.close_program(first)
        expected = record(width=window["client"][0], height=window["client"][1], x=150, y=160, prev_x=100,
                          prev_y=120)
        self.assertEqual(state_file().read_text(encoding="utf-8"), file_text(expected))

    def test_second_start_restores_position_size_maximised_full_screen_and_decorations(self):
        cases = {
            "plain": record(width=900, height=650, x=200, y=150),
            "maximised": record(width=900, height=650, x=10, y=20, prev_x=120, prev_y=90, maximized=True),
            "full-screen": record(width=900, height=650, x=200, y=150, fullscreen=True),
            "undecorated": record(width=900, height=650, x=200, y=150, decorated=False),
        }
        for name, saved in cases.items():
            with self.subTest(name):
                write_state(saved)
                first, window = self.start_program()
                if saved["fullscreen"]:
                    self.assertEqual(window["frame"], window["monitor"])
                    self.assertFalse(window["caption"])
                elif saved["maximized"]:
                    self.assertTrue(window["zoomed"])
                    probe("restore")
                    window = self.wait_frame_at(saved["prev_x"], saved["prev_y"])
                    self.assertEqual(window["client"], [saved["width"], saved["height"]])
                else:
                    self.assertFalse(window["zoomed"])
                    self.assertEqual(window["frame"][:2], [saved["x"], saved["y"]])
                    self.assertEqual(window["client"], [saved["width"], saved["height"]])
                    self.assertEqual(window["caption"], saved["decorated"])
                    if not saved["decorated"]:
                        frame = window["frame"]
                        self.assertEqual([frame[2] - frame[0], frame[3] - frame[1]], window["client"])
                self.close_program(first)
                again = json.loads(state_file().read_text())["main"]
                for key in ("fullscreen", "decorated"):
                    self.assertEqual(again[key], saved[key], key)

    def test_a_rectangle_with_no_corner_on_a_monitor_is_not_positioned(self):
        cases = {
            "far away": record(width=900, height=650, x=5000, y=5000),
            # Covers the whole monitor, yet none of its corners is on it.
            "around the monitor": record(width=1500, height=1300, x=-100, y=-100),
        }
        for name, saved in cases.items():
            with self.subTest(name):
                write_state(saved)
                first, window = self.start_program()
                self.assertNotEqual(window["frame"][:2], [saved["x"], saved["y"]])
                monitor = window["monitor"]
                self.assertTrue(monitor[0] - 50 <= window["frame"][0] < monitor[2], window)
                if name == "far away":
                    self.assertEqual(window["client"], [saved["width"], saved["height"]])
                self.close_program(first)

    def test_minimised_at_close_keeps_the_last_recorded_values_and_reopens_unminimised(self):
        first, _ = self.start_program()
        window = self.place()
        probe("minimize")
        wait_until(lambda: (w := probe()) and w["iconic"], what="the window minimised")
        self.close_program(first)
        expected = record(width=window["client"][0], height=window["client"][1], x=150, y=160, prev_x=100,
                          prev_y=120)
        self.assertEqual(state_file().read_text(encoding="utf-8"), file_text(expected))

        again, reopened = self.start_program()
        self.assertFalse(reopened["iconic"])
        self.assertEqual(reopened["frame"][:2], [150, 160])
        self.assertEqual(reopened["client"], window["client"])
        self.close_program(again)


    def test_maximised_at_close_keeps_the_size_before_and_reopens_maximised_over_it(self):
        first, _ = self.start_program()
        window = self.place()
        probe("maximize")
        wait_until(lambda: (w := probe()) and w["zoomed"], what="the window maximised")
        self.close_program(first)
        saved = json.loads(state_file().read_text())["main"]
        self.assertTrue(saved["maximized"])
        # Resizes while maximised are not recorded; the move that maximising made is.
        self.assertEqual([saved["width"], saved["height"]], window["client"])
        self.assertNotEqual([saved["x"], saved["y"]], [150, 160])

        again, reopened = self.start_program()
        self.assertTrue(reopened["zoomed"])
        probe("restore")
        restored = self.wait_frame_at(saved["prev_x"], saved["prev_y"])
        self.assertEqual(restored["client"], window["client"])
        self.close_program(again)

    # -- another program holding the file, as scanners and indexers do

    def start_holder(self, share, *release):
        holder = self.start(tool("file_holder_win32"), windows_path(state_file()), share, *release)
        self.assertEqual(holder.next_line(), "held")
        return holder

    def test_a_holder_that_lets_go_300_ms_after_the_close_gets_the_save_after_it(self):
        for share in ("read", "read-write-delete"):
            with self.subTest(share):
                write_state(record(width=900, height=650, x=200, y=150))
                first, _ = self.start_program()
                probe("move", 150, 160)
                self.wait_frame_at(150, 160)
                holder = self.start_holder(share, TITLE, 300)
                self.close_program(first)
                self.assertEqual(holder.next_line(), "released")
                saved = json.loads(state_file().read_text())["main"]
                self.assertEqual([saved["x"], saved["y"], saved["prev_x"], saved["prev_y"]], [150, 160, 200, 150])
                self.assertEqual([n for n in persisted_files() if n.startswith(STATE_FILE + ".")], [])

    def test_a_holder_that_never_lets_go_leaves_the_old_file_and_the_program_exits_0(self):
        write_state(record(width=900, height=650, x=200, y=150))
        before = state_file().read_bytes()
        first, _ = self.start_program()
        probe("move", 150, 160)
        self.wait_frame_at(150, 160)
        self.start_holder("read-write-delete")
        self.close_program(first)
        self.assertEqual(state_file().read_bytes(), before)
        self.assertEqual([n for n in persisted_files() if n.startswith(STATE_FILE + ".")], [])

    # -- large files

    def test_a_21000_record_compact_file_survives_two_starts_and_closes_with_every_record(self):
        others = many_records(21000)
        config_dir().mkdir(parents=True, exist_ok=True)
        state_file().write_text(compact_text({**others, "main": record(width=900, height=650, x=200, y=150)}))
        for _ in range(2):
            first, window = self.start_program()
            self.assertEqual(window["frame"][:2], [200, 150])
            self.close_program(first)
        saved = json.loads(state_file().read_text())
        self.assertEqual(saved.pop("main")["x"], 200)
        self.assertTrue(saved == others, "records lost or changed")

    def test_an_over_limit_file_is_left_byte_identical_by_a_start_and_a_close(self):
        # 100,000 records in the file's own layout, some 22 MB: valid, but none of our saves.
        config_dir().mkdir(parents=True, exist_ok=True)
        state_file().write_text(json.dumps({**many_records(100000), "main": record(width=900, height=650, x=200,
                                                                                    y=150)}, indent=2))
        before = state_file().read_bytes()
        first, window = self.start_program()
        self.assertNotEqual(window["frame"][:2], [200, 150])
        self.close_program(first)
        self.assertTrue(state_file().read_bytes() == before, "the file changed")
        self.assertEqual([n for n in persisted_files() if n.startswith(STATE_FILE + ".")], [])


class KilledWhileSaving(unittest.TestCase):
    def test_a_kill_at_any_moment_never_leaves_a_file_that_fails_to_parse(self):
        rng = random.Random(1543)
        seen = set()
        with tempfile.TemporaryDirectory() as scratch:
            target = pathlib.Path(scratch) / STATE_FILE
            for round_ in range(20):
                saver = Instance(tool("save_loop_win32"), windows_path(scratch))
                try:
                    self.assertEqual(saver.next_line(), "saving")
                    # Fault injection, not synchronisation: the kill lands somewhere in the loop.
                    time.sleep(rng.uniform(0.0, 0.3))
                    saver.signal(signal.SIGKILL)
                    saver.wait()
                finally:
                    saver.stop()
                text = target.read_text(encoding="utf-8")
                records = json.loads(text)
                self.assertTrue(records, f"round {round_}: empty store")
                for label, r in records.items():
                    self.assertEqual(list(r), KEYS, f"round {round_}: {label}")
                seen.add(text)
        self.assertGreater(len(seen), 1, "the saves did not change the file")


if __name__ == "__main__":
    unittest.main()
