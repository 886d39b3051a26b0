"""The fatal end of an exception escaping a hook, as Wine reports it.

Under a debugger, Wine cannot unwind a C++ exception through frames that keep a frame pointer (it
enters the debugged process's exception dispatcher with a zero one), so a debugger never sees these
start-ups reach their fail-fast there. Wine's own report of the undebugged run names the address of
the fail-fast instead, and a debugger sees that same instruction raise code 7 in a start-up that
throws nothing.
"""
import json
import os
import unittest

from wine_session import BUILD, run, tool, windows_path

FATAL_PROGRAM = BUILD / "tests" / "windows" / "fatal_program.exe"
STATUS_STACK_BUFFER_OVERRUN = 0xC0000409
FAST_FAIL_FATAL_APP_EXIT = 7

CASES = {
    "throw-setup": "uncaught exception in the setup hook: thrown by the setup fixture\n",
    "throw-posted-task": "uncaught exception in a posted task: thrown by the posted-task fixture\n",
    "throw-window-event": "uncaught exception in a window-event hook: thrown by the window-event fixture\n",
    "throw-run-event": "uncaught exception in the run-event hook: thrown by the run-event fixture\n",
    "throw-plugin-init":
        "uncaught exception in the initialisation of plug-in thrower: thrown by the plugin-init fixture\n",
    "throw-plugin-run-event":
        "uncaught exception in the run-event hook of plug-in thrower: thrown by the plugin-run-event fixture\n",
}


class ThrowingHook(unittest.TestCase):
    def fail_fast_address(self):
        result = run(tool("debug_launch_win32"), windows_path(FATAL_PROGRAM), "build-error")
        report = json.loads(result.stdout.decode().splitlines()[-1])
        self.assertEqual(report["error"], "")
        self.assertEqual(report["exit_code"], STATUS_STACK_BUFFER_OVERRUN)
        last = report["exceptions"][-1]
        self.assertEqual(last["code"], STATUS_STACK_BUFFER_OVERRUN)
        self.assertEqual(last["parameters"], [FAST_FAIL_FATAL_APP_EXIT])
        return last["address"]

    def test_ends_by_the_fail_fast_that_a_debugger_sees_raise_code_7(self):
        expected = ("err:seh:NtRaiseException Unhandled exception code c0000409 flags 1 addr 0x%x\n"
                    % self.fail_fast_address())
        env = dict(os.environ, TARNWICK_WINEDEBUG="-all,err+seh")
        for mode, diagnostic in CASES.items():
            with self.subTest(mode=mode):
                result = run(FATAL_PROGRAM, mode, env=env)
                # Wine's exit status keeps the low byte of the process's.
                self.assertEqual(result.returncode, STATUS_STACK_BUFFER_OVERRUN & 0xFF, result.stderr)
                errors = result.stderr.decode(errors="replace")
                self.assertIn(diagnostic, errors)
                reports = [line for line in errors.splitlines(keepends=True) if ":err:seh:" in line]
                self.assertEqual(len(reports), 1, errors)
                self.assertTrue(reports[0].endswith(expected), errors)


if __name__ == "__main__":
    unittest.main()
