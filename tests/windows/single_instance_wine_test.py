"""One instance per session, with real processes of the program under Wine.

The receiving side is either the program itself (what a user sees of its window) or guard_probe_win32,
the same guard with a callback that prints what it was handed.
"""
import json
import pathlib
import re
import signal
import tempfile
import unittest

from wine_session import (HANDOFF_TITLE, PROGRAM, WineTestCase, launch, main_window_ready, persisted_files,
                          probe, quote_argument, run, tool, wait_until, windows_path)

MUTEX_NAME = "com.tarnwick.desktop-sim"
CLASS_NAME = "com.tarnwick.desktop-sic"
WS_POPUP, WS_VISIBLE, WS_CLIPSIBLINGS = 0x80000000, 0x10000000, 0x04000000
WS_EX_NOACTIVATE, WS_EX_LAYERED, WS_EX_TOOLWINDOW, WS_EX_TRANSPARENT = 0x08000000, 0x00080000, 0x80, 0x20

# The Windows calls of a later launch that the call traces below follow.
TRACED = ["FindWindowW", "AllowSetForegroundWindow", "SendMessageTimeoutW", "CreateWaitableTimerExW",
          "SetWaitableTimer", "WaitForSingleObject", "CloseHandle", "Sleep"]
RELAY_KEY = r"HKCU\Software\Wine\Debug"
CALL = re.compile(r"^([0-9a-f]+):Call +[\w.]+\.(\w+)\((.*)\) ret=")
RET = re.compile(r"^([0-9a-f]+):Ret +[\w.]+\.(\w+)\(\) retval=([0-9a-f]+)")


class SecondLaunch(WineTestCase):
    def test_restores_shows_and_focuses_the_minimised_window_and_exits_0_without_a_window_or_file(self):
        first, window = self.start_program()
        probe("minimize")
        wait_until(lambda: (w := probe()) and w["iconic"] and not w["foreground"], what="the window minimised")

        second = launch()
        self.assertEqual(second["exit_codes"], [0])
        self.assertEqual(second["windows"], [], "the later launch created a window")

        # Its size settles a moment after it is shown.
        restored = wait_until(lambda: (w := main_window_ready()) and w["client"] == window["client"] and w,
                              what=f"the window restored to its client size {window['client']}, shown and focused")
        self.assertEqual(restored["pid"], window["pid"])
        self.assertEqual(restored["count"], 1)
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

    def test_a_cbdata_over_the_cap_is_refused_by_its_size_and_the_instance_stays_responsive(self):
        # A 32,767-unit command line and a path as long, three bytes of UTF-8 a unit, and the separators.
        cap = 3 * (32767 + 32767) + 1
        receiver = self.start_receiver(exit_after=1)
        for size in (cap + 1, 1 << 20):
            self.assertEqual(self.send("--size", str(size), "--raw", "C:\\Over"), (0, "answer 0"), size)
        # The next delivery is the next message within the cap.
        self.assertEqual(self.send("--fields", "C:\\Work", "after"), (0, "answer 1"))
        self.assertEqual(self.deliveries(receiver, 1), [{"cwd": "C:\\Work", "args": ["after"]}])
        self.assertEqual(receiver.wait(), 0)


class HandOffWindow(WineTestCase):
    def test_is_a_top_level_window_of_its_class_with_its_styles_as_another_process_sees_it(self):
        first, window = self.start_program()
        handoff = probe(title=HANDOFF_TITLE)
        self.assertIsNotNone(handoff, "no top-level window with the hand-off title")
        self.assertEqual(handoff["count"], 1)
        self.assertEqual(handoff["pid"], window["pid"])
        self.assertEqual(handoff["class"], CLASS_NAME)
        self.assertEqual(handoff["class_style"], 0)
        # Windows keeps WS_CLIPSIBLINGS on every top-level window whatever was asked.
        self.assertEqual(hex(handoff["style"] & ~WS_CLIPSIBLINGS), hex(WS_POPUP | WS_VISIBLE))
        self.assertEqual(hex(handoff["ex_style"]),
                         hex(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT))
        self.close_program(first)


def traced_calls(trace):
    """The traced calls of the thread that looked for the window, in order: (name, arguments, result)."""
    calls, thread = [], None
    for line in trace.decode("utf-8", "replace").splitlines():
        if m := CALL.match(line):
            if thread is None and m[2] == "FindWindowW":
                thread = m[1]
            if m[1] == thread:
                calls.append([m[2], [int(a.split()[0], 16) for a in m[3].split(",") if a], None])
        elif (m := RET.match(line)) and m[1] == thread and calls and calls[-1][0] == m[2]:
            calls[-1][2] = int(m[3], 16)
    return calls


def attempts(calls):
    """The later launch's looks for the window, each with the wait after it, as one line of words."""
    out, timer = [], None
    for name, args, result in calls:
        if name == "FindWindowW":
            out.append(name)
            continue
        if not out:
            out.append("(before any look)")
        if name == "CreateWaitableTimerExW":
            # No attributes, no name, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS.
            word = "timer" if args == [0, 0, 2, 0x1F0003] else "timer(" + ",".join(hex(a) for a in args) + ")"
            timer = result or None
        elif name == "SetWaitableTimer":
            word = "set" if args[0] == timer else "set(other)"
        elif name == "WaitForSingleObject":
            word = "wait" if args[0] == timer and args[1] & 0xFFFFFFFF == 0xFFFFFFFF else "wait(other)"
        elif name == "CloseHandle":
            word = "close" if args[0] == timer else "close(other)"
        elif name == "Sleep":
            word = f"sleep({args[0] & 0xFFFFFFFF})"
            # A Sleep(25) that ended early is topped up with Sleep(1); Wine's Sleep(25) hardly ever does.
            if word == "sleep(1)" and out[-1].endswith(" sleep(25)"):
                continue
        else:
            word = name
        out[-1] += " " + word
    return out


class CallTrace(WineTestCase):
    """A later launch of the real program under Wine's call trace, started by a debugging parent."""

    def setUp(self):
        super().setUp()
        self.set_relay_include(";".join(TRACED))
        self.addCleanup(self.set_relay_include, None)

    def set_relay_include(self, value):
        args = ["add", RELAY_KEY, "/v", "RelayInclude", "/t", "REG_SZ", "/d", value, "/f"] if value else \
            ["delete", RELAY_KEY, "/v", "RelayInclude", "/f"]
        result = run("reg", *args)
        if value:
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def later_launch(self, *failing):
        args = ["--winedebug", "+relay"]
        for name in failing:
            args += ["--fail", name]
        result = run(tool("debug_launch_win32"), *args, windows_path(PROGRAM))
        report = json.loads(result.stdout.decode().splitlines()[-1])
        self.assertEqual(report["error"], "")
        self.assertEqual(report["exit_code"], 0)
        return traced_calls(result.stderr)

    def hold_mutex_only(self):
        holder = self.start(tool("mutex_holder_win32"), MUTEX_NAME)
        self.assertEqual(holder.next_line(), "held")

    def test_a_later_launch_lets_the_first_take_the_foreground_before_it_sends(self):
        receiver = self.start_receiver(exit_after=1)
        first_pid = probe(title=HANDOFF_TITLE)["pid"]
        calls = self.later_launch()
        self.assertEqual([c[0] for c in calls], ["FindWindowW", "AllowSetForegroundWindow", "SendMessageTimeoutW"],
                         calls)
        (_, _, window), (_, allowed, _), (_, send, _) = calls
        self.assertNotEqual(window, 0)
        self.assertEqual(allowed, [first_pid])
        self.assertEqual(send[0], window)
        self.assertEqual(send[1], 0x4A)  # WM_COPYDATA
        self.assertEqual(json.loads(receiver.next_line())["args"], [windows_path(PROGRAM)])
        self.assertEqual(receiver.wait(), 0)

    def test_finding_the_mutex_but_no_window_it_looks_40_times_waiting_on_a_high_resolution_timer(self):
        self.hold_mutex_only()
        self.assertEqual(attempts(self.later_launch()), ["FindWindowW timer set wait close"] * 40)

    def test_a_timer_that_cannot_be_made_or_set_falls_back_to_sleep(self):
        self.hold_mutex_only()
        self.assertEqual(attempts(self.later_launch("CreateWaitableTimerExW")), ["FindWindowW timer sleep(25)"] * 40)
        self.assertEqual(attempts(self.later_launch("SetWaitableTimer")), ["FindWindowW timer set close sleep(25)"] * 40)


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
