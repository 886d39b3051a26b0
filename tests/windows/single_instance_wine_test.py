"""One instance per session, with real processes of the program under Wine.

The receiving side is either the program itself (what a user sees of its window) or guard_probe_win32,
the same guard with a callback that prints what it was handed.
"""
import json
import pathlib
import signal
import tempfile
import unittest

from wine_session import (HANDOFF_TITLE, PROGRAM, WineTestCase, launch, main_window_ready, persisted_files,
                          probe, quote_argument, run, tool, wait_until, windows_path)


class SecondLaunch(WineTestCase):
    def test_restores_shows_and_focuses_the_minimised_window_and_exits_0_without_a_window_or_file(self):
        first, window = self.start_program()
        probe("minimize")
        wait_until(lambda: (w := probe()) and w["iconic"] and not w["foreground"], what="the window minimised")

        second = launch()
        self.assertEqual(second["exit_codes"], [0])
        self.assertEqual(second["windows"], [], "the later launch created a window")

        restored = wait_until(main_window_ready, what="the window restored, shown and focused")
        self.assertEqual(restored["pid"], window["pid"])
        self.assertEqual(restored["count"], 1)
        self.assertEqual(restored["client"], window["client"])
        # Only the first instance writes, and only when it ends.
        self.assertEqual(persisted_files(), [])
        self.close_program(first)
        self.assertEqual(persisted_files(), [".window-state.json", ".window-theme"])

    def test_while_the_first_is_suspended_ends_after_the_send_time_out_with_0(self):
        first, _ = self.start_program()
        first.signal(signal.SIGSTOP)
        try:
            second = launch()
        finally:
            first.signal(signal.SIGCONT)
        self.assertEqual(second["exit_codes"], [0])
        self.assertEqual(second["windows"], [])
        # It found the window and waited the 10 s of the send, then gave up.
        self.assertGreaterEqual(second["run_ms"][0], 9500)
        self.assertLess(second["run_ms"][0], 30000)
        self.close_program(first)


class AfterTheFirstEnds(WineTestCase):
    def test_next_launch_after_terminate_process_becomes_the_first(self):
        first, window = self.start_program()
        killed = run("taskkill", "/F", "/PID", window["pid"])
        self.assertEqual(killed.returncode, 0, killed.stdout + killed.stderr)
        first.wait()
        wait_until(lambda: probe() is None and probe(title=HANDOFF_TITLE) is None, what="the killed instance gone")

        again, window2 = self.start_program()
        self.assertNotEqual(window2["pid"], window["pid"])
        self.assertIsNone(again.popen.poll(), "the new launch did not stay as the first instance")
        self.close_program(again)


class Payload(WineTestCase):
    def deliveries(self, receiver, n):
        return [json.loads(receiver.next_line()) for _ in range(n)]

    def test_round_trip_through_the_real_sender_and_receiver(self):
        program = windows_path(PROGRAM)
        long_text = "長" * 100 + "x"
        cases = [
            ["with space", 'say "hi"', "trail\\", "back\\\\slash\\\\", 'mix\\"ed', "", "漢字かな", "emoji 😀",
             "lone \ud800 high", "lone \udc00 low"],
            # One argument that makes the whole command line 32,000 characters.
            [long_text],
        ]
        head = quote_argument(program) + " "
        cases[1] = [long_text + "y" * (32000 - len(head) - len(long_text))]
        receiver = self.start_receiver(exit_after=len(cases))
        with tempfile.TemporaryDirectory() as scratch:
            cwd = pathlib.Path(scratch) / "dir with spaces 漢字"
            cwd.mkdir()
            for args in cases:
                command_line = head + " ".join(quote_argument(a) for a in args)
                if args is cases[1]:
                    self.assertEqual(len(command_line), 32000)
                sent = launch(command_line=command_line, cwd=cwd)
                self.assertEqual(sent["exit_codes"], [0])
                self.assertEqual(sent["windows"], [])
                got = self.deliveries(receiver, 1)[0]
                expected = [program] + [a.encode("utf-16", "surrogatepass").decode("utf-16", "replace")
                                        for a in args]
                self.assertEqual(got["cwd"], windows_path(cwd))
                self.assertEqual(got["args"], expected)
        self.assertEqual(receiver.wait(), 0)

    def send(self, *args):
        result = run(tool("handoff_send_win32"), *args)
        return result.returncode, result.stdout.decode().strip()

    def test_legacy_message_empty_message_and_other_data_ids(self):
        receiver = self.start_receiver(exit_after=4)
        # Legacy: "|"-separated, up to the first NUL (the padding).
        self.assertEqual(self.send("--data-id", "1542", "--size", "24", "--raw", "C:\\Work|a||b"), (0, "answer 1"))
        self.assertEqual(self.deliveries(receiver, 1), [{"cwd": "C:\\Work", "args": ["a", "", "b"]}])
        # Other identifiers are answered and dropped: the next delivery is the next real hand-off.
        for data_id in ("0", "1541", "1544", "0x10000000607"):
            self.assertEqual(self.send("--data-id", data_id, "--fields", "C:\\Dropped", "x"), (0, "answer 1"))
        self.assertEqual(self.send("--null", "--size", "8"), (0, "answer 1"))
        self.assertEqual(self.send("--size", "0", "--raw", "ignored"), (0, "answer 1"))
        self.assertEqual(self.send("--fields", "C:\\Work", "C:\\Apps\\shell.exe", "--open"), (0, "answer 1"))
        self.assertEqual(self.deliveries(receiver, 3), [
            {"cwd": "", "args": []},
            {"cwd": "", "args": []},
            {"cwd": "C:\\Work", "args": ["C:\\Apps\\shell.exe", "--open"]},
        ])
        self.assertEqual(receiver.wait(), 0)


class ManyAtOnce(WineTestCase):
    def test_ten_later_launches_at_once_all_hand_off_and_exit_0(self):
        receiver = self.start_receiver(exit_after=11)
        sent = launch(count=10)
        self.assertEqual(sent["exit_codes"], [0] * 10)
        self.assertEqual(sent["windows"], [])
        got = [json.loads(receiver.next_line()) for _ in range(10)]
        self.assertEqual(sorted(int(g["args"][-1]) for g in got), list(range(10)))
        self.assertEqual(probe(title=HANDOFF_TITLE)["count"], 1)
        self.assertIsNone(probe(), "a later launch opened the main window")
        self.assertEqual(run(tool("handoff_send_win32"), "--fields", "", "end").returncode, 0)
        self.assertEqual(receiver.wait(), 0)

    def test_ten_launches_at_once_with_none_running_make_exactly_one_first(self):
        guard = windows_path(tool("guard_probe_win32"))
        sent = launch(program=tool("guard_probe_win32"), command_line=f'"{guard}" --exit-after 9', count=10)
        self.assertEqual(sent["exit_codes"], [0] * 10)
        self.assertEqual(sent["output"].count("first"), 1, sent["output"])
        got = [json.loads(line) for line in sent["output"] if line != "first"]
        indices = {int(g["args"][-1]) for g in got}
        self.assertEqual(len(got), 9)
        self.assertEqual(len(indices), 9)


if __name__ == "__main__":
    unittest.main()
