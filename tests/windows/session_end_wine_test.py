"""The end of the user's session under Wine: WM_QUERYENDSESSION, then WM_ENDSESSION, sent to the
main window, write both files before the program ends with 0."""
import json
import unittest

from wine_session import BUILD, PROGRAM, STATE_FILE, THEME_FILE, WineTestCase, config_dir, probe, wait_until

# The program's assembly whose page switches the theme to dark once the loop runs.
THEME_SWITCHING_PROGRAM = BUILD / "tests" / "windows" / "session_end_program.exe"


class SessionEnd(WineTestCase):
    def end_session_after_a_move(self, program):
        instance = self.start(program)
        wait_until(lambda: (w := probe()) and w["visible"] and w, what="the main window, shown")
        probe("move", 140, 130)
        window = wait_until(lambda: (w := probe()) and w["frame"][:2] == [140, 130] and w, what="the move")
        ended = probe("end-session")
        self.assertEqual(ended, {"query_answer": 1})
        self.assertEqual(instance.wait(), 0)
        saved = json.loads((config_dir() / STATE_FILE).read_text(encoding="utf-8"))["main"]
        self.assertEqual([saved["x"], saved["y"], saved["width"], saved["height"]], [140, 130, *window["client"]])
        return (config_dir() / THEME_FILE).read_bytes()

    def test_the_program_writes_both_files_when_the_session_ends_and_exits_0(self):
        self.assertEqual(self.end_session_after_a_move(PROGRAM), b"light")

    def test_after_a_move_and_a_theme_change_both_files_hold_the_new_values(self):
        self.assertEqual(self.end_session_after_a_move(THEME_SWITCHING_PROGRAM), b"dark")


if __name__ == "__main__":
    unittest.main()
