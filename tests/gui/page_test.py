#!/usr/bin/env python3
"""What the page meets in the real program: theme memory, the script-bridge grant, the navigation
guard and external links, under Xvfb + openbox. The page at /workspace is driven through
pages/driver.js (orders over the fixture server); the default browser is a recording xdg-open.

  page_test.py [PROGRAM] [unittest arguments, e.g. Page.test_set_theme_dark_is_recorded_and_the_next_start_is_dark]
"""

import json
import os
import sys
import time
from urllib.parse import quote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shelltest  # noqa: E402
from shelltest import poll  # noqa: E402

RELEASE = "http://127.0.0.1:%d" % shelltest.RELEASE_PORT
OTHER = "http://127.0.0.1:%d" % shelltest.SECOND_PORT
WORKSPACE = RELEASE + "/workspace"

DARK_BACKGROUND = (0x0B, 0x0C, 0x0E)
LIGHT_BACKGROUND = (0xF1, 0xF2, 0xF4)
PAINTED = (200, 30, 40)  # pages/painted.html

# Handed to the default browser only; on loopback, where nothing listens, in case one were loaded.
AWAY = "https://127.0.0.1:47399"

SET_THEME = "plugin:window|set_theme"
SET_BACKGROUND = "plugin:window|set_background_color"


def refusal(command):
    return {"ok": False, "type": "string", "error": "Command %s not allowed by ACL" % command}


def driven(body=""):
    """A page the test drives; it has no background of its own, so the web view's colour shows."""
    return ('<!doctype html><meta charset="utf-8"><title>driven</title><body style="margin:0">%s'
            '<script src="/driver.js"></script></body>' % body)


# A block at a fixed place, so a click on it is a click on the link.
def link(href, target=None, colour="#123456"):
    return ('<a href="%s"%s style="position:fixed;left:0;top:0;width:400px;height:300px;display:block;'
            'background:%s"></a>' % (href, ' target="%s"' % target if target else "", colour))


def painted_page():
    with open(os.path.join(shelltest.HERE, "pages", "painted.html"), encoding="utf-8") as f:
        return f.read()


def zombie_children(pid):
    children = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            children += [int(c) for c in f.read().split()]
    zombies = []
    for child in children:
        try:
            with open("/proc/%d/stat" % child) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    zombies.append(child)
        except FileNotFoundError:
            pass
    return zombies


class Page(shelltest.ShellTestCase):
    def setUp(self):
        super().setUp()
        self.pixels = shelltest.XPixels(self.env["DISPLAY"])
        self._stops.insert(0, self.pixels.close)

    # -- the program and its page
    def start_shell(self, workspace=None, holds=None, other=False):
        """The release origin serving `workspace` as /workspace (a driven page by default), the second
        origin if asked (serving `other` as /driven if it is a page), and the program; waits for its window."""
        self.release = self.serve(shelltest.RELEASE_PORT, {"workspace.html": workspace or driven()}, holds)
        other_page = other if isinstance(other, str) else driven()
        self.other = self.serve(shelltest.SECOND_PORT, {"driven.html": other_page}) if other else None
        self.program = self.start_program()
        self.window = self.find_window(self.program.pid, title="Tarnwick")
        return self.window

    def start_driven(self, body="", other=False):
        self.start_shell(driven(body), other=other)
        self.load = self.release.wait_page_load(WORKSPACE)
        return self.load

    def close_and_wait(self):
        self.request_close(self.window)
        self.assertEqual(self.program.wait(30), 0, self.program.stderr())
        # The program writes its two files and nothing else there, not even a leftover temporary file.
        self.assertLessEqual(set(os.listdir(self.config_dir)), {".window-theme", ".window-state.json"})

    @property
    def theme_file(self):
        return os.path.join(self.config_dir, ".window-theme")

    def theme_file_bytes(self):
        with open(self.theme_file, "rb") as f:
            return f.read()

    def wait_pixel(self, colour, at=(640, 400), timeout=30.0):
        return poll(lambda: self.pixels.pixel(self.window, *at) == colour, timeout=timeout,
                    what="%r at %r (now %r)" % (colour, at, self.pixels.pixel(self.window, *at)))

    def assert_same_page(self, report):
        """The driven page that loaded first is still the one answering, at its own address."""
        now = self.release.run("return location.href;")
        self.assertEqual((now["page"], now["value"]), (report["page"], WORKSPACE))
        self.assertFalse([r for r in self.release.reports() if r.get("event") == "pagehide"])

    def assert_one_window(self):
        self.assertEqual(self.windows_of(self.program.pid), [self.window])

    def assert_colour_until_the_page_paints(self, colour, hold):
        """From the window's first mapped frame until the held-back page arrives, the client area shows
        `colour` (edges: the window; middle: the web view); then the page's own colour."""
        self.window = poll(lambda: (self.windows_of(self.program.pid, "Tarnwick") or [None])[0], timeout=30,
                           interval=0.005, what="the window")
        # Below the top 3 px, where a start that takes more than a second shows its progress line.
        points = [(640, 400), (2, 5), (1277, 797), (2, 797)]
        samples = []
        first = time.monotonic()
        while (time.monotonic() - first < 1.5 or len(samples) < 40) and time.monotonic() - first < 8:
            for point in points:
                value = self.pixels.pixel(self.window, *point)
                if value is not None:
                    samples.append((point, value))
        asked = poll(lambda: next((e["time"] for e in self.release.entries() if e["path"] == "/workspace"), None),
                     what="the page request")
        self.assertLess(time.time(), asked + hold - 1.0,
                        "the sampling outlasted the hold-back; the page may have painted meanwhile")
        self.assertGreaterEqual(len(samples), 40, "the window was not viewable")
        wrong = [(p, v) for p, v in samples if v != colour]
        self.assertEqual(wrong[:5], [], "of %d samples %d are not %r" % (len(samples), len(wrong), colour))
        self.release.release_holds()
        self.wait_pixel(PAINTED, timeout=hold + 30)

    # -- theme memory

    def test_set_theme_dark_is_recorded_and_the_next_start_is_dark(self):
        self.start_driven()
        before = self.release.run("return matchMedia('(prefers-color-scheme: dark)').matches;")
        self.assertEqual(before["value"], False)
        called = self.release.run("return await bridgeCall(%r, {theme: 'dark'});" % SET_THEME)
        self.assertEqual(called["value"], {"ok": True, "value": None})
        # The window's theme is what the engine shows the page as the colour scheme.
        poll(lambda: self.release.run("return matchMedia('(prefers-color-scheme: dark)').matches;")["value"],
             what="the page to see the dark scheme")
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"dark")

        self.release.stop()
        hold = 12
        self.start_shell(painted_page(),
                         holds={"/workspace": hold})
        self.assert_colour_until_the_page_paints(DARK_BACKGROUND, hold)

    def test_theme_file_dark_with_crlf_starts_dark_and_is_rewritten_plain(self):
        os.makedirs(self.config_dir)
        with open(self.theme_file, "wb") as f:
            f.write(b"dark\r\n")
        hold = 12
        self.start_shell(painted_page(),
                         holds={"/workspace": hold})
        self.assert_colour_until_the_page_paints(DARK_BACKGROUND, hold)
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"dark")

    def test_directory_in_place_of_the_theme_file_starts_light_and_stays(self):
        os.makedirs(self.theme_file)
        hold = 12
        self.start_shell(painted_page(),
                         holds={"/workspace": hold})
        self.assert_colour_until_the_page_paints(LIGHT_BACKGROUND, hold)
        self.close_and_wait()
        self.assertTrue(os.path.isdir(self.theme_file))
        self.assertEqual(os.listdir(self.theme_file), [])

    # -- the script-bridge grant

    def test_set_background_color_from_the_release_page_shows(self):
        self.start_driven()
        self.wait_pixel(LIGHT_BACKGROUND)
        called = self.release.run("return await bridgeCall(%r, {color: [200, 30, 40, 255]});" % SET_BACKGROUND)
        self.assertEqual(called["value"], {"ok": True, "value": None})
        self.wait_pixel(PAINTED)
        self.wait_pixel(PAINTED, at=(5, 795))

    def test_other_commands_from_the_release_page_are_refused_with_their_own_key(self):
        self.start_driven()
        calls = [("plugin:event|listen", {"event": "theme-changed", "handler": 1}),
                 ("plugin:window|theme", {}),
                 ("plugin:window|close", {}),
                 ("plugin:window-state|save_window_state", {"flags": 63}),
                 ("plugin:window-state|restore_state", {"label": "main", "flags": 63}),
                 ("set_theme", {"theme": "dark"})]
        for command, args in calls:
            with self.subTest(command=command):
                answer = self.release.run("return await bridgeCall(%s, %s);" % (json.dumps(command), json.dumps(args)))
                self.assertEqual(answer["value"], refusal(command))
        self.assert_one_window()
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"light")

    def test_set_theme_from_another_origin_in_the_same_window_is_refused(self):
        self.start_driven(link(OTHER + "/driven"), other=True)
        self.wait_pixel((0x12, 0x34, 0x56), at=(100, 100))
        shelltest.x(self.env, "xdotool", "mousemove", "--window", str(self.window), "100", "100", "click", "1")
        self.other.wait_page_load(OTHER + "/driven")
        for command, args in ((SET_THEME, {"theme": "dark"}), (SET_BACKGROUND, {"color": [200, 30, 40, 255]})):
            answer = self.other.run("return await bridgeCall(%r, %s);" % (command, json.dumps(args)))
            self.assertEqual(answer["value"], refusal(command))
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"light")

    def test_set_theme_from_the_release_host_by_another_name_is_refused(self):
        # Same server and port, another host name: another origin.
        self.start_driven()
        other_name = "http://localhost:%d/workspace" % shelltest.RELEASE_PORT
        self.release.run("setTimeout(() => { location.href = %r; }); return 0;" % other_name)
        self.release.wait_page_load(other_name)
        answer = self.release.run("return await bridgeCall(%r, {theme: 'dark'});" % SET_THEME)
        self.assertEqual((answer["href"], answer["value"]), (other_name, refusal(SET_THEME)))
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"light")

    def test_set_theme_from_a_cross_origin_frame_is_refused(self):
        self.start_driven('<iframe src="%s/driven" style="width:300px;height:200px;border:0"></iframe>' % OTHER,
                          other=True)
        self.other.wait_page_load(OTHER + "/driven")
        answer = self.other.run("return [window.top !== window, await bridgeCall(%r, {theme: 'dark'})];" % SET_THEME)
        self.assertEqual(answer["value"], [True, refusal(SET_THEME)])
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"light")

    # -- forged bridge events, downloads, a crashing web process

    # Three ways a page can hand the relay a message event of its own making, each claiming the release
    # origin and carrying both granted calls. `forged(data)` dispatches one; the driver awaits the body.
    FORGERIES = {
        "constructed": "window.dispatchEvent(new MessageEvent('message', {source: window, origin: RELEASE, data}));",
        "initMessageEvent": """
            const event = document.createEvent('MessageEvent');
            event.initMessageEvent('message', false, false, data, RELEASE, '', window);
            window.dispatchEvent(event);""",
        "real event re-dispatched": """
            const real = await new Promise((resolve) => {
              addEventListener('message', resolve, {once: true});
              postMessage('a real message', '*');
            });
            await new Promise((resolve) => setTimeout(resolve, 50));  // its dispatch is over
            real.initMessageEvent('message', false, false, data, RELEASE, '', window);
            window.dispatchEvent(real);""",
    }

    def assert_forgeries_change_nothing(self, forger):
        for name, dispatch in self.FORGERIES.items():
            with self.subTest(forgery=name):
                forger.run("""
                    const RELEASE = %(release)s;
                    for (const [id, cmd, args] of [[9001, %(theme)s, {theme: 'dark'}],
                                                   [9002, %(color)s, {color: [200, 30, 40, 255]}]]) {
                      const data = {__tarnwick_bridge__: 'call', id, cmd, args};
                      %(dispatch)s
                    }
                    return 0;""" % {"release": json.dumps(RELEASE), "theme": json.dumps(SET_THEME),
                                    "color": json.dumps(SET_BACKGROUND), "dispatch": dispatch})
                # A real call after them: once it is answered, the forged ones would have run.
                answer = forger.run("return await bridgeCall(%r, {theme: 'dark'});" % SET_THEME)
                self.assertEqual(answer["value"], refusal(SET_THEME))
                time.sleep(1)
                self.assertEqual(self.pixels.pixel(self.window, 640, 400), LIGHT_BACKGROUND)
                dark = forger.run("return matchMedia('(prefers-color-scheme: dark)').matches;")
                self.assertEqual(dark["value"], False)

    def test_forged_bridge_events_of_a_foreign_page_in_the_window_are_refused(self):
        self.start_driven(other=True)
        self.wait_pixel(LIGHT_BACKGROUND)
        self.release.run("setTimeout(() => { location.href = %r; }); return 0;" % (OTHER + "/driven"))
        self.other.wait_page_load(OTHER + "/driven")
        self.assert_forgeries_change_nothing(self.other)
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"light")

    def test_forged_bridge_events_of_a_cross_origin_frame_are_refused_and_the_page_keeps_its_calls(self):
        self.start_driven('<iframe src="%s/driven" style="width:300px;height:200px;border:0"></iframe>' % OTHER,
                          other=True)
        self.other.wait_page_load(OTHER + "/driven")
        self.wait_pixel(LIGHT_BACKGROUND)
        self.assert_forgeries_change_nothing(self.other)
        # The release page's own calls still run.
        for command, args in ((SET_BACKGROUND, {"color": [200, 30, 40, 255]}), (SET_THEME, {"theme": "dark"})):
            answer = self.release.run("return await bridgeCall(%r, %s);" % (command, json.dumps(args)))
            self.assertEqual(answer["value"], {"ok": True, "value": None})
        self.wait_pixel(PAINTED)
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"dark")

    def test_refused_calls_get_the_exact_refusal_whatever_their_arguments(self):
        self.start_driven('<iframe src="%s/driven" style="width:300px;height:200px;border:0"></iframe>' % OTHER,
                          other=True)
        self.other.wait_page_load(OTHER + "/driven")
        for args in ("dark", None, [], 5, True, {"theme": "dark"}):
            with self.subTest(args=args):
                answer = self.other.run("return await bridgeCall(%r, %s);" % (SET_THEME, json.dumps(args)))
                self.assertEqual(answer["value"], refusal(SET_THEME))
        for command in (SET_THEME + "\0", "plugin:window|set_\0theme", "\0", SET_THEME + "\0\0x"):
            with self.subTest(command=command):
                answer = self.release.run("return await bridgeCall(%s, {theme: 'dark'});" % json.dumps(command))
                self.assertEqual(answer["value"], refusal(command))
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"light")

    def test_download_links_write_no_file(self):
        # A download folder of its own, and a file of the name a link asks for, which must stay as it is.
        downloads = os.path.join(self.env["HOME"], "Downloads")
        os.makedirs(downloads)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        kept = os.path.join(downloads, "page-wrote-this-kept.txt")
        with open(kept, "w", encoding="utf-8") as f:
            f.write("the user's own")
        self.release = self.serve(shelltest.RELEASE_PORT, {
            "workspace.html": driven('<iframe src="%s/driven"></iframe>' % OTHER), "payload.txt": "from the server"})
        self.other = self.serve(shelltest.SECOND_PORT, {"driven.html": driven(), "payload.txt": "from the server"})
        self.program = self.start_program()
        self.window = self.find_window(self.program.pid, title="Tarnwick")
        self.release.wait_page_load(WORKSPACE)
        self.other.wait_page_load(OTHER + "/driven")
        # One after another: a download link followed at once replaces the one before.
        clicks = """
            const click = async (href, name) => {
              const a = document.createElement('a');
              a.href = href;
              a.download = name;
              document.body.appendChild(a);
              a.click();
              await new Promise((resolve) => setTimeout(resolve, 700));
            };
            await click(URL.createObjectURL(new Blob(['from the page'], {type: 'text/plain'})), 'page-wrote-this-blob.txt');
            await click('data:text/plain,from%20the%20page', 'page-wrote-this-data.txt');
            await click(URL.createObjectURL(new Blob(['overwritten'])), 'page-wrote-this-kept.txt');
            await click('/payload.txt', 'page-wrote-this-http.txt');
            return 0;"""
        self.release.run(clicks)
        # The engine fetched the address to download it ...
        poll(lambda: "/payload.txt" in self.release.requests(), what="the download's request")
        self.other.run(clicks.replace("page-wrote-this-", "page-wrote-this-in-the-frame-"))
        # ... and a while later nothing has been written.
        time.sleep(3)
        written = [os.path.join(folder, name) for folder, _, names in os.walk(self.root) for name in names
                   if "page-wrote-this" in name and os.path.join(folder, name) != kept]
        self.assertEqual(written, [])
        with open(kept, encoding="utf-8") as f:
            self.assertEqual(f.read(), "the user's own")
        self.close_and_wait()

    def file_page(self):
        """A file that reports to the release origin if it is ever shown, and its address."""
        path = os.path.join(self.root, "shown.html")
        with open(path, "w", encoding="utf-8") as f:
            f.write('<!doctype html><img src="%s/file-page-was-shown">' % RELEASE)
        return "file://" + path

    def test_a_redirect_to_a_file_address_leaves_a_working_page(self):
        to_file = "'/redirect/%%s?to=' + encodeURIComponent(%s)" % json.dumps(self.file_page())
        first = self.start_driven()
        self.release.run("setTimeout(() => { location.href = %s; }); return 0;" % (to_file % "302"))
        second = self.release.wait_report(lambda r: r.get("event") == "load" and r["page"] != first["page"],
                                          timeout=20, what="the page loaded again")
        self.assertEqual(second["href"], WORKSPACE)
        answer = self.release.run("return await bridgeCall(%r, {color: [200, 30, 40, 255]});" % SET_BACKGROUND)
        self.assertEqual(answer["value"], {"ok": True, "value": None})
        self.wait_pixel(PAINTED)

        self.release.run("const frame = document.createElement('iframe'); frame.src = %s;"
                         " document.body.appendChild(frame); return 0;" % (to_file % "307"))
        self.release.wait_report(lambda r: r.get("event") == "load" and r["page"] not in (first["page"], second["page"]),
                                 timeout=20, what="the page loaded again")
        answer = self.release.run("return await bridgeCall(%r, {theme: 'dark'});" % SET_THEME)
        self.assertEqual(answer["value"], {"ok": True, "value": None})
        self.assertEqual(self.release.requests().count("/redirect/302?to=" + quote(self.file_page(), safe="")), 1)
        self.assertNotIn("/file-page-was-shown", self.release.requests())
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"dark")

    def test_a_frame_that_redirects_to_a_file_address_on_every_load_is_reloaded_twice(self):
        frame = '<iframe src="/redirect/303?to=%s"></iframe>' % quote(self.file_page(), safe="")
        self.start_shell(driven(frame))
        loads = lambda: [e for e in self.release.entries() if e["path"] == "/workspace"]
        poll(lambda: len(loads()) >= 3, timeout=30, what="two reloads")
        # The second reload waits for five seconds after the first.
        times = [e["time"] for e in loads()]
        self.assertGreater(times[2] - times[1], 4.0, times)
        # A third would come five seconds after the second.
        time.sleep(max(0.0, times[2] + 9 - time.time()))
        self.assertEqual(len(loads()), 3)
        self.assertNotIn("/file-page-was-shown", self.release.requests())
        self.assert_one_window()
        self.close_and_wait()

    def calls_while_navigating(self, caller, target, slow_path):
        """Starts the caller's page navigating to `slow_path` of `target` (held back for a minute), and
        calls set_theme every quarter of a second from that page meanwhile. The page cannot fetch while
        its navigation is pending, so the results come as beacons. Answers the calls made after the
        slow request reached the server, when the navigation was surely under way."""
        caller.order("""
            setTimeout(() => { location.href = %r; });
            for (const end = Date.now() + 40000; Date.now() < end;) {
              const at = Date.now() / 1000;
              const result = await bridgeCall(%r, {theme: 'dark'});
              navigator.sendBeacon('/report', JSON.stringify({event: 'pending-call', page: driverPage, at, result}));
              await new Promise((resolve) => setTimeout(resolve, 250));
            }""" % (target.origin + slow_path, SET_THEME))
        arrived = poll(lambda: next((e["time"] for e in target.entries() if e["path"] == slow_path), None),
                       what="the slow request")
        caller.wait_report(lambda r: r.get("event") == "pending-call" and r["at"] > arrived + 0.2,
                           what="a call while the navigation is pending")
        calls = [r for r in caller.reports() if r.get("event") == "pending-call"]
        self.assertEqual([r for r in caller.reports() if r.get("event") == "pagehide"], [])
        return calls

    def test_set_theme_from_a_sandboxed_frame_of_the_release_page_is_refused(self):
        # The frame's document comes with the release page, but its origin is opaque.
        self.start_driven()
        answer = self.release.run("""
            const frame = document.createElement('iframe');
            frame.sandbox = 'allow-scripts';
            frame.srcdoc = '<script>window.__SHELL_BRIDGE__.invoke(%(cmd)s, {theme: "dark"}).then(' +
                '() => parent.postMessage("allowed", "*"), (e) => parent.postMessage(String(e), "*"));</scr' + 'ipt>';
            const heard = new Promise((resolve) =>
                addEventListener('message', (e) => { if (e.source === frame.contentWindow) resolve(e.data); }));
            document.body.appendChild(frame);
            return await heard;""" % {"cmd": json.dumps(SET_THEME)})
        self.assertEqual(answer["value"], refusal(SET_THEME)["error"])
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"light")

    def test_a_remote_page_navigating_to_the_release_origin_is_still_refused(self):
        # While the navigation is pending the view already names the release address; the caller is
        # still the remote page.
        self.start_driven(other=True)
        self.release.run("setTimeout(() => { location.href = %r; }); return 0;" % (OTHER + "/driven"))
        remote = self.other.wait_page_load(OTHER + "/driven")
        calls = self.calls_while_navigating(self.other, self.release, "/slow/60/blank")
        self.assertEqual({r["page"] for r in calls}, {remote["page"]})
        self.assertEqual([r["result"] for r in calls], [refusal(SET_THEME)] * len(calls))
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"light")

    def test_the_release_page_keeps_its_grant_while_navigating_away(self):
        load = self.start_driven(other=True)
        calls = self.calls_while_navigating(self.release, self.other, "/slow/60/blank")
        self.assertEqual({r["page"] for r in calls}, {load["page"]})
        self.assertEqual([r["result"] for r in calls], [{"ok": True, "value": None}] * len(calls))
        self.close_and_wait()
        self.assertEqual(self.theme_file_bytes(), b"dark")

    # -- external links

    def test_a_link_with_a_new_window_target_goes_to_the_default_browser(self):
        load = self.start_driven(link(AWAY + "/path?x=1", target="_blank"))
        self.wait_pixel((0x12, 0x34, 0x56), at=(100, 100))
        shelltest.x(self.env, "xdotool", "mousemove", "--window", str(self.window), "100", "100", "click", "1")
        poll(self.browser.calls, what="the default browser")
        self.assertEqual(self.browser.calls(), [[AWAY + "/path?x=1"]])
        self.assert_same_page(load)
        self.assert_one_window()

    def test_a_link_to_an_international_domain_name_goes_to_the_browser_in_its_ascii_form(self):
        load = self.start_driven(link("https://m\u00fcnchen.example/", target="_blank"))
        self.wait_pixel((0x12, 0x34, 0x56), at=(100, 100))
        shelltest.x(self.env, "xdotool", "mousemove", "--window", str(self.window), "100", "100", "click", "1")
        poll(self.browser.calls, what="the default browser")
        self.assertEqual(self.browser.calls(), [["https://xn--mnchen-3ya.example/"]])
        self.assert_same_page(load)
        self.assert_one_window()

    def test_new_window_gestures_on_a_link_go_to_the_default_browser(self):
        # A link without a target: a plain click would follow it, these ask for a new window.
        load = self.start_driven(link(AWAY + "/gesture"))
        self.wait_pixel((0x12, 0x34, 0x56), at=(100, 100))
        shelltest.x(self.env, "xdotool", "mousemove", "--window", str(self.window), "100", "100")
        gestures = (["click", "2"], ["keydown", "ctrl", "click", "1", "keyup", "ctrl"],
                    ["keydown", "shift", "click", "1", "keyup", "shift"])
        for count, gesture in enumerate(gestures, 1):
            with self.subTest(gesture=" ".join(gesture)):
                shelltest.x(self.env, "xdotool", *gesture)
                poll(lambda: len(self.browser.calls()) >= count, what="the default browser")
                self.assertEqual(self.browser.calls(), [[AWAY + "/gesture"]] * count)
                self.assert_same_page(load)
        self.assert_one_window()

    def test_window_open_of_a_capitalised_http_address_is_normalised_for_the_browser(self):
        load = self.start_driven()
        opened = self.release.run("return window.open('HTTP://LOCALHOST:47399?q=1#f');")
        self.assertEqual(opened["value"], None)
        poll(self.browser.calls, what="the default browser")
        self.assertEqual(self.browser.calls(), [["http://localhost:47399/?q=1#f"]])
        self.assert_same_page(load)
        self.assert_one_window()

    def test_window_open_of_other_addresses_starts_nothing(self):
        load = self.start_driven()
        opened = self.release.run("return [window.open(), window.open('mailto:someone@localhost'),"
                                  " window.open('data:text/html,<p>x'), window.open('file:///etc/hostname'),"
                                  " window.open('FILE:///etc/hostname')];")
        self.assertEqual(opened["value"], [None] * 5)
        # A web address after them: once it is seen, any launch before it would have been too.
        self.release.run("return window.open('%s/after') === null;" % AWAY)
        poll(self.browser.calls, what="the default browser")
        self.assertEqual(self.browser.calls(), [[AWAY + "/after"]])
        self.assert_same_page(load)
        self.assert_one_window()

    def test_two_quick_requests_are_two_launches(self):
        self.start_driven()
        self.release.run("window.open('%s/one'); window.open('%s/two');" % (AWAY, AWAY))
        calls = poll(lambda: (lambda c: c if len(c) >= 2 else None)(self.browser.calls()), what="two launches")
        self.assertEqual(sorted(calls), [[AWAY + "/one"], [AWAY + "/two"]])
        self.assert_one_window()
        # The launches are not waited for, yet leave nothing behind in the program.
        self.assertEqual(zombie_children(self.program.pid), [])

    def test_a_foreign_pages_own_pop_ups_start_nothing_and_a_click_on_it_starts_one(self):
        clickable = ('<div onclick="window.open(%r)" style="position:fixed;left:0;top:0;width:400px;height:300px;'
                     'background:#123456"></div>' % (AWAY + "/clicked"))
        self.start_driven(other=driven(clickable))
        self.release.run("setTimeout(() => { location.href = %r; }); return 0;" % (OTHER + "/driven"))
        self.other.wait_page_load(OTHER + "/driven")
        opened = self.other.run("const got = []; for (let i = 0; i < 200; ++i) got.push(window.open(%r + i));"
                                " got.push(window.open('%s/late'));"
                                " return got.every((w) => w === null) && got.length;" % (AWAY + "/loop", AWAY))
        self.assertEqual(opened["value"], 201)
        # Now the user clicks the page: the one launch. Launches start in order, so any of the loop's
        # would have come first.
        self.wait_pixel((0x12, 0x34, 0x56), at=(100, 100))
        shelltest.x(self.env, "xdotool", "mousemove", "--window", str(self.window), "100", "100", "click", "1")
        poll(self.browser.calls, what="the default browser")
        time.sleep(1)
        self.assertEqual(self.browser.calls(), [[AWAY + "/clicked"]])
        self.assert_one_window()

    def test_the_release_pages_own_pop_ups_start_one_launch_each(self):
        self.start_driven()
        count = 25
        opened = self.release.run("const got = []; for (let i = 0; i < %d; ++i) got.push(window.open(%r + i));"
                                  " return got.every((w) => w === null) && got.length;" % (count, AWAY + "/n"))
        self.assertEqual(opened["value"], count)
        poll(lambda: (lambda c: c if len(c) >= count else None)(self.browser.calls()), what="every launch")
        time.sleep(1)
        self.assertEqual(sorted(self.browser.calls()), sorted([["%s/n%d" % (AWAY, i)] for i in range(count)]))
        self.assert_one_window()
        poll(lambda: not zombie_children(self.program.pid), what="no launch left unreaped")

    # -- navigation guard

    def navigate(self, address):
        self.release.run("setTimeout(() => { location.href = %s; }); return 0;" % address)
        self.release.wait_report(lambda r: r.get("event") == "pagehide", what="the driven page to leave")

    def test_navigation_to_about_blank_is_allowed(self):
        self.start_driven()
        self.navigate("'about:blank'")
        self.assert_one_window()

    def test_navigation_to_a_blob_address_is_allowed(self):
        self.start_driven()
        page = ("<script>fetch('%s/report', {method: 'POST', "
                "body: JSON.stringify({event: 'arrived', href: location.href})})</script>" % RELEASE)
        self.navigate("URL.createObjectURL(new Blob([%r], {type: 'text/html'}))" % page)
        arrived = self.release.wait_report(lambda r: r.get("event") == "arrived")
        self.assertTrue(arrived["href"].startswith("blob:" + RELEASE + "/"), arrived)

    def test_navigation_to_another_http_origin_is_allowed(self):
        self.start_driven(other=True)
        self.navigate("%r" % (OTHER + "/driven"))
        self.other.wait_page_load(OTHER + "/driven")
        self.assert_one_window()

    def test_navigation_to_a_file_address_leaves_the_page(self):
        load = self.start_driven()
        for address in ("file:///etc/hostname", "FILE:///etc/hostname"):
            self.release.run("location.href = %r; return 0;" % address)
            # A later order still reaches the same page, and no pagehide came before it ...
            self.assert_same_page(load)
        # ... nor a little later.
        with self.assertRaises(AssertionError):
            self.release.wait_report(lambda r: r.get("event") == "pagehide", timeout=2)
        self.assert_same_page(load)


if __name__ == "__main__":
    shelltest.main()
