#!/usr/bin/env python3
"""What a user sees of the real program when its page cannot come, comes slowly, or is a server's bare
error page, under Xvfb + openbox: colours read from the screen, the release origin's fixture server
started and stopped by the test, keys and clicks through the X server.

  offline_test.py [PROGRAM] [unittest arguments, e.g. Offline.test_the_page_comes_by_itself_once_the_server_starts]
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shelltest  # noqa: E402
from shelltest import poll  # noqa: E402

DARK_BACKGROUND = (0x0B, 0x0C, 0x0E)
LIGHT_BACKGROUND = (0xF1, 0xF2, 0xF4)
# The offline page's Retry button, and the progress line, per theme.
BUTTON = {"light": (0x25, 0x63, 0xEB), "dark": (0x60, 0xA5, 0xFA)}
PROGRESS = {"light": (0x3B, 0x82, 0xF6), "dark": (0x60, 0xA5, 0xFA)}
WORKSPACE_BLUE = (0x33, 0x66, 0xCC)  # pages/workspace.html
PAINTED = (200, 30, 40)  # pages/painted.html
# The automatic attempts come 2, 4 and 8 s apart: a try made 7 s after the first failure that arrives
# well before the third attempt (at 14 s) was not one of them.
THIRD_ATTEMPT_S = 14.0
# Where the offline page's words are, read from the screen.
WORDS_BOX = (240, 150, 800, 500)
# The test's own network, in a namespace of its own: a link whose other end is the default route.
LINK, PEER, ADDRESS, GATEWAY = "tw0", "tw1", "10.203.0.1/24", "10.203.0.2"


def luma(p):
    return (p[0] * 299 + p[1] * 587 + p[2] * 114) // 1000


def says(words, sentence):
    """Whether OCR's `words` hold `sentence`; at 15 px, OCR cannot tell "rn" from "m"."""
    fold = lambda text: text.replace("rn", "m")
    return fold(sentence) in fold(words)


def painted_page():
    with open(os.path.join(shelltest.HERE, "pages", "painted.html"), encoding="utf-8") as f:
        return f.read()


class Offline(shelltest.ShellTestCase):
    def setUp(self):
        super().setUp()
        self.pixels = shelltest.XPixels(self.env["DISPLAY"])
        self._stops.insert(0, self.pixels.close)

    # -- the program, its theme and what its window shows
    def start_shell(self, theme="light"):
        self.theme = theme
        if theme == "dark":
            os.makedirs(self.config_dir, exist_ok=True)
            with open(os.path.join(self.config_dir, ".window-theme"), "w") as f:
                f.write("dark")
        self.program = self.start_program()
        self.window = self.find_window(self.program.pid, title="Tarnwick")
        return self.window

    def pixel(self, x, y):
        return self.pixels.pixel(self.window, x, y)

    def wait_pixel(self, colour, at=(640, 400), timeout=30.0):
        return poll(lambda: self.pixel(*at) == colour, timeout=timeout,
                    what="%r at %r (now %r)" % (colour, at, self.pixel(*at)))

    def find_colour(self, colour, box=(240, 150, 800, 500), step=2):
        """The centre of the pixels of `colour` in the box (x, y, width, height), or None."""
        x0, y0, width, height = box
        rows = self.pixels.region(self.window, x0, y0, width, height, step) or []
        found = [(x0 + i * step, y0 + j * step) for j, row in enumerate(rows) for i, p in enumerate(row) if p == colour]
        if not found:
            return None
        return (sum(x for x, _ in found) // len(found), sum(y for _, y in found) // len(found))

    def wait_offline_page(self, theme="light", timeout=30.0):
        """Waits for the offline page's Retry button; answers its centre and when it was seen (wall time)."""
        button = poll(lambda: self.find_colour(BUTTON[theme]), timeout=timeout, what="the offline page's Retry button")
        return button, time.time()

    def assert_offline_page_colours(self, theme):
        ground = DARK_BACKGROUND if theme == "dark" else LIGHT_BACKGROUND
        for corner in ((3, 3), (1276, 3), (3, 796), (1276, 796)):
            self.assertEqual(self.pixel(*corner), ground, "corner %r" % (corner,))
        # Its texts: light on dark, dark on light.
        rows = self.pixels.region(self.window, 240, 150, 800, 500)
        text = [p for row in rows for p in row if p != ground and p not in (BUTTON[theme], (255, 255, 255))]
        self.assertTrue(text, "no text on the offline page")
        strongest = max(text, key=luma) if theme == "dark" else min(text, key=luma)
        if theme == "dark":
            self.assertGreater(luma(strongest), 200, strongest)
        else:
            self.assertLess(luma(strongest), 50, strongest)

    def screenshot(self, box):
        """A PNG of `box` (x, y, width, height) of the window, and when it was taken (monotonic)."""
        x0, y0, width, height = box
        before = time.monotonic()
        # Twice the size, dark on light: OCR then reads small print and full stops too.
        shot = subprocess.run(["import", "-window", str(self.window), "-crop", "%dx%d+%d+%d" % (width, height, x0, y0),
                               "-resize", "200%"] + (["-negate"] if self.theme == "dark" else []) + ["png:-"],
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
        return shot.stdout, (before + time.monotonic()) / 2

    def words(self, box=WORDS_BOX, shot=None):
        """The words on the window in `box` (or in the screenshot `shot`), as OCR reads them, on one line."""
        png = shot if shot is not None else self.screenshot(box)[0]
        read = subprocess.run(["tesseract", "stdin", "stdout"], input=png, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=True)
        return " ".join(read.stdout.decode("utf-8", "replace").replace("\u2019", "'").split())

    def countdown(self):
        """The seconds the offline page says are left before the next attempt (or None), and when it said so."""
        shot, taken = self.screenshot(WORDS_BOX)
        found = re.search(r"Trying again in (\d+) seconds?", self.words(shot=shot))
        return (int(found.group(1)) if found else None), taken

    def page_requests(self, server):
        return [e["time"] for e in server.entries() if e["path"] == "/workspace"]

    # -- the offline page

    def test_nothing_listening_shows_the_offline_page_in_the_light_themes_colours(self):
        self.start_shell()
        self.wait_offline_page()
        self.assert_offline_page_colours("light")

    def test_nothing_listening_shows_the_offline_page_in_the_dark_themes_colours(self):
        self.start_shell("dark")
        self.wait_offline_page("dark")
        self.assert_offline_page_colours("dark")

    def assert_the_countdown_tells_the_truth(self, theme):
        """Two readings within one wait: the number has gone down by the time between them."""
        self.start_shell(theme)
        self.wait_offline_page(theme)

        def two_readings():
            first, at = self.countdown()
            time.sleep(max(0.0, at + 1.5 - time.monotonic()))
            second, then = self.countdown()
            # An attempt in between starts a longer wait: read again.
            if first is None or second is None or second >= first:
                return None
            return first, second, then - at
        first, second, elapsed = poll(two_readings, timeout=30, what="two readings of one wait")
        self.assertLessEqual(abs((first - second) - elapsed), 1.5, (first, second, elapsed))

    def test_the_offline_pages_countdown_goes_down_in_the_light_theme(self):
        self.assert_the_countdown_tells_the_truth("light")

    def test_the_offline_pages_countdown_goes_down_in_the_dark_theme(self):
        self.assert_the_countdown_tells_the_truth("dark")

    def test_the_page_comes_by_itself_once_the_server_starts(self):
        self.start_shell()
        self.wait_offline_page()
        server = self.serve()
        # Within the back-off: the attempts are 2, 4, 8 s apart.
        self.wait_pixel(WORKSPACE_BLUE, timeout=20)
        self.assertEqual(len(self.page_requests(server)), 1)

    def assert_tried_at_once(self, act):
        """Between the second and third automatic attempts, with the server up: `act` loads the page at once."""
        _, seen = self.wait_offline_page()
        time.sleep(max(0.0, seen + 7.0 - time.time()))
        server = self.serve()
        act()
        requested = poll(lambda: self.page_requests(server), timeout=10, what="the page request")
        # The third attempt comes 14 s after the first failure, which was a moment before the page was seen.
        self.assertLess(requested[0] - seen, THIRD_ATTEMPT_S - 2.0, "the page came with an automatic attempt")
        self.wait_pixel(WORKSPACE_BLUE, timeout=10)

    def test_retry_loads_the_page_at_once(self):
        self.start_shell()

        def click_retry():
            button = self.find_colour(BUTTON["light"])
            shelltest.x(self.env, "xdotool", "mousemove", "--window", str(self.window), str(button[0]), str(button[1]),
                        "click", "1")
        self.assert_tried_at_once(click_retry)

    def test_f5_on_the_offline_page_tries_again_at_once(self):
        self.start_shell()
        self.assert_tried_at_once(lambda: self.press("F5"))

    def test_activating_the_window_while_the_offline_page_shows_tries_again_at_once(self):
        self.start_shell()

        def come_back():
            shelltest.x(self.env, "xdotool", "windowminimize", "--sync", str(self.window))
            shelltest.x(self.env, "xdotool", "windowactivate", "--sync", str(self.window))
        self.assert_tried_at_once(come_back)

    def test_a_network_that_comes_back_tries_again_at_once(self):
        if os.environ.get("TARNWICK_OWN_NETWORK") != "1":
            return self.run_in_a_network_of_its_own()
        ip = lambda *args: subprocess.run(["ip"] + list(args), check=True)
        ip("link", "add", LINK, "type", "veth", "peer", "name", PEER)
        ip("addr", "add", ADDRESS, "dev", LINK)
        ip("link", "set", PEER, "up")
        ip("link", "set", LINK, "up")
        ip("route", "add", "default", "via", GATEWAY, "dev", LINK)
        self.start_shell()

        def network_comes_back():
            ip("link", "set", LINK, "down")
            time.sleep(0.5)
            ip("link", "set", LINK, "up")
            ip("route", "add", "default", "via", GATEWAY, "dev", LINK)
        self.assert_tried_at_once(network_comes_back)

    def run_in_a_network_of_its_own(self):
        """Runs this test again in a network namespace of its own (as root, or mapped to root in a user
        namespace), where it may take its link down and up."""
        if shutil.which("unshare") is None or shutil.which("ip") is None:
            self.skipTest("no unshare or ip")
        for unshare in (["unshare", "-n"], ["unshare", "-rn"]):
            if subprocess.run(unshare + ["true"], stderr=subprocess.DEVNULL).returncode == 0:
                break
        else:
            self.skipTest("no network namespace can be made here")
        env = dict(os.environ, TARNWICK_OWN_NETWORK="1")
        env.pop("TARNWICK_GUI_DISPLAY", None)
        run = subprocess.run(unshare + ["sh", "-c", 'ip link set lo up && exec "$@"', "sh", sys.executable,
                                        os.path.abspath(__file__), shelltest.PROGRAM, self.id().split(".", 1)[1]],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)

    def test_a_later_launch_while_the_offline_page_shows_tries_again_at_once(self):
        self.start_shell()

        def later_launch():
            later = self.start_program(["--later"])
            self.assertEqual(later.wait(30), 0, later.stderr())
        self.assert_tried_at_once(later_launch)

    def press(self, key):
        shelltest.x(self.env, "xdotool", "windowactivate", "--sync", str(self.window))
        shelltest.x(self.env, "xdotool", "key", "--clearmodifiers", key)

    def test_f5_and_ctrl_r_reload_the_page(self):
        server = self.serve()
        self.start_shell()
        self.wait_pixel(WORKSPACE_BLUE)
        for key, count in (("F5", 2), ("ctrl+r", 3)):
            with self.subTest(key=key):
                self.press(key)
                poll(lambda: len(self.page_requests(server)) >= count, timeout=10, what="the reload by " + key)
                self.wait_pixel(WORKSPACE_BLUE)

    def assert_three_kills_show_the_page_in_plain_words(self, theme):
        server = self.serve()
        self.start_shell(theme)
        self.wait_pixel(WORKSPACE_BLUE)
        for kill in range(1, 4):
            process = poll(lambda: self.web_process(), what="the web process")
            os.kill(process, signal.SIGKILL)
            if kill < 3:
                # Reloaded: at once, then five seconds after the first reload.
                poll(lambda: len(self.page_requests(server)) > kill, timeout=15, what="reload %d" % kill)
                self.wait_pixel(WORKSPACE_BLUE)
        self.wait_offline_page(theme, timeout=15)
        self.assert_offline_page_colours(theme)
        words = self.words()
        self.assertTrue(says(words, "Tarnwick's page stopped working several times."), words)
        self.assertTrue(says(words, "Select Retry to load it again."), words)
        self.assertNotIn("Trying again", words)
        # It tries again only when asked, and coming back to the window is not asking.
        shelltest.x(self.env, "xdotool", "windowminimize", "--sync", str(self.window))
        shelltest.x(self.env, "xdotool", "windowactivate", "--sync", str(self.window))
        time.sleep(3)
        self.assertEqual(len(self.page_requests(server)), 3)

    def test_three_web_process_kills_within_a_minute_show_the_offline_page(self):
        self.assert_three_kills_show_the_page_in_plain_words("light")

    def test_three_web_process_kills_in_the_dark_theme_show_the_page_in_plain_words(self):
        self.assert_three_kills_show_the_page_in_plain_words("dark")

    def assert_alive(self, what):
        self.assertIsNone(self.program.process.poll(), "the shell ended %s: %s" % (what, self.program.stderr()[-2000:]))

    def kill_burst(self, server, theme="light"):
        """Kills the page's web process each time the page is back, until the reload rule stops; then
        clicks Retry. The shell must live through every kill, and the page come back each time.
        Answers how many kills the burst took."""
        kills = 0
        while True:
            before = len(self.page_requests(server))
            killed = poll(self.web_process, what="the web process")
            os.kill(killed, signal.SIGKILL)
            kills += 1
            poll(lambda: self.web_process() != killed, what="the killed process to be gone")
            self.assert_alive("after kill %d" % kills)
            outcome = poll(lambda: "reloaded" if len(self.page_requests(server)) > before else
                           "stopped" if self.find_colour(BUTTON[theme]) else None,
                           timeout=15, what="a reload or the offline page")
            self.assert_alive("after kill %d" % kills)
            if outcome == "stopped":
                break
            self.wait_pixel(WORKSPACE_BLUE)
        button = self.find_colour(BUTTON[theme])
        before = len(self.page_requests(server))
        shelltest.x(self.env, "xdotool", "mousemove", "--window", str(self.window), str(button[0]), str(button[1]),
                    "click", "1")
        poll(lambda: len(self.page_requests(server)) > before, timeout=10, what="the page asked again by Retry")
        self.wait_pixel(WORKSPACE_BLUE)
        self.assert_alive("after Retry")
        return kills

    def test_bursts_of_web_process_kills_leave_the_shell_running_and_the_page_back_each_time(self):
        server = self.serve()
        self.start_shell()
        self.wait_pixel(WORKSPACE_BLUE)
        # Reloaded at once, then after 5 s; the third end within a minute stops the reloading.
        self.assertEqual(self.kill_burst(server), 3)
        # Within the same minute the first end stops it again, and Retry brings the page back again.
        self.assertEqual(self.kill_burst(server), 1)

    def web_process(self):
        """A live WebKit web process of the program (it has no other descendant of that name)."""
        for task in os.listdir("/proc/%d/task" % self.program.pid):
            with open("/proc/%d/task/%s/children" % (self.program.pid, task)) as f:
                for child in (int(c) for c in f.read().split()):
                    try:
                        with open("/proc/%d/stat" % child) as stat:
                            fields = stat.read()
                    except FileNotFoundError:
                        continue
                    if "(WebKitWebProces" in fields and fields.rsplit(")", 1)[1].split()[0] != "Z":
                        return child
        return None

    # -- slow starts and the server's own pages

    def test_a_server_that_answers_after_3_s_shows_progress_then_the_page(self):
        server = self.serve(pages={"workspace.html": painted_page()}, holds={"/workspace": 3})
        self.start_shell()
        poll(lambda: self.page_requests(server), what="the page request")
        asked = time.monotonic()
        row = lambda: self.pixels.region(self.window, 0, 0, 1280, 4) or [[], [], [], []]
        # Nothing before a second has passed, then the line at the top, 3 px high.
        while time.monotonic() - asked < 0.7:
            self.assertNotIn(PROGRESS["light"], row()[1])
        rows = poll(lambda: (lambda r: r if PROGRESS["light"] in r[1] else None)(row()), timeout=3,
                    what="the progress line")
        self.assertNotIn(PROGRESS["light"], rows[3])
        self.wait_pixel(PAINTED, timeout=10)
        poll(lambda: PROGRESS["light"] not in row()[1], timeout=3, what="the progress line to go")
        self.assertEqual(self.pixel(640, 1), PAINTED)

    def test_a_bare_500_page_in_dark_has_light_text_on_the_windows_colour(self):
        self.serve(errors={"/workspace": 500})
        self.start_shell("dark")
        # The bare page's heading, top left.
        heading = lambda: [p for row in (self.pixels.region(self.window, 0, 0, 400, 80) or []) for p in row]
        poll(lambda: any(luma(p) > 200 for p in heading()), what="light text")
        self.assertEqual(self.pixel(1000, 600), DARK_BACKGROUND)
        self.assertIsNone(self.find_colour(BUTTON["dark"]), "a server's own answer is not the offline page")

    def test_a_plain_text_500_in_dark_has_light_text_on_the_windows_colour(self):
        self.serve(errors={"/workspace": "500:text"})
        self.start_shell("dark")
        heading = lambda: [p for row in (self.pixels.region(self.window, 0, 0, 400, 80) or []) for p in row]
        poll(lambda: any(luma(p) > 200 for p in heading()), what="light text")
        for at in ((1000, 600), (3, 796), (1276, 3)):
            self.assertEqual(self.pixel(*at), DARK_BACKGROUND, "at %r" % (at,))
        self.assertIn("500 Internal Server Error", self.words((0, 0, 400, 60)))

    def test_a_plain_text_page_in_dark_shows_the_colour_the_page_set(self):
        # The page sets the web view's colour, then goes to a plain-text answer of its server.
        self.serve(pages={"workspace.html": '<!doctype html><script>window.__SHELL_BRIDGE__.invoke('
                                            '"plugin:window|set_background_color", {color: [200, 30, 40, 255]})'
                                            '.then(() => location.replace("/status/500:text"));</script>'})
        self.start_shell("dark")
        # Its words (the page before it has none), light, then its ground.
        heading = lambda: [p for row in (self.pixels.region(self.window, 0, 0, 400, 80) or []) for p in row]
        poll(lambda: any(luma(p) > 200 for p in heading()), what="light text")
        self.wait_pixel(PAINTED, at=(1000, 600), timeout=3)

    def test_a_page_that_styles_itself_is_unchanged_in_dark(self):
        self.serve(pages={"workspace.html": "<!doctype html><style>body{margin:0;background:#fff}</style>"
                                            "<h1>Styled</h1><p>workspace</p>"})
        self.start_shell("dark")
        self.wait_pixel((255, 255, 255), at=(1000, 600))
        heading = [p for row in self.pixels.region(self.window, 0, 0, 400, 80) for p in row]
        self.assertTrue(any(luma(p) < 40 for p in heading), "its text is the engine's default, black")


if __name__ == "__main__":
    shelltest.main()
