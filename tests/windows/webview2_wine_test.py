"""The program on the fake WebView2 runtime under Wine: what it asks of the engine and in which order,
what its window shows when it appears, and the decisions it takes on the engine's events."""
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from wine_session import (BUILD, FAKE_LOADER, PROGRAM, THEME_FILE, TITLE, Instance, WineTestCase, config_dir,
                          persisted_files, prefix, main_window_ready, probe, run, tool, user_dir, wait_until, windows_path)

RELEASE_PAGE = "http://127.0.0.1:47300/workspace"
LIGHT = "255,241,242,244"  # LIGHT_BACKGROUND, as A,R,G,B
DARK = "255,11,12,14"      # DARK_BACKGROUND
SET_DARK = json.dumps({"id": 1, "cmd": "plugin:window|set_theme", "args": {"theme": "dark"}})
SET_LIGHT = json.dumps({"id": 2, "cmd": "plugin:window|set_theme", "args": {"theme": "light"}})
# The page's preferred colour scheme as the engine takes it (COREWEBVIEW2_PREFERRED_COLOR_SCHEME).
SCHEME = {LIGHT: "put_PreferredColorScheme 1", DARK: "put_PreferredColorScheme 2"}
# What the program's environment options say as the runtime reads them (<null>: unset, as the SDK's own options
# object answers; the fake logs an empty string as nothing after "="): nothing of its own but the
# oldest runtime it accepts, and overlay scroll bars (COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY).
OPTIONS = ["EnvironmentOptions arguments=<null> language=<null> version=86.0.616.0 sso=0", "EnvironmentOptions8 ScrollBarStyle=1"]
REFUSED = "Command plugin:window|set_theme not allowed by ACL"
FAKE_OPEN_LOG = os.environ.get("TARNWICK_FAKE_OPEN_LOG")
# The runtime's download page as the build sets it.
DOWNLOAD_PAGE = os.environ.get("TARNWICK_WEBVIEW2_DOWNLOAD", "https://developer.microsoft.com/microsoft-edge/webview2/")
NOT_INSTALLED = "the Microsoft Edge WebView2 Runtime is not installed (HRESULT 0x80070002)"


def data_folder():
    """The engine's user data folder as the program names it."""
    return "C:\\users\\" + user_dir().name + "\\AppData\\Local\\com.tarnwick.desktop\\EBWebView"


def bridge_message(tag, message):
    return json.dumps({"__tarnwick_bridge__": "call", "tag": tag, "message": message})


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "r": "\r"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


class Engine(WineTestCase):
    def start_on_page(self):
        mark = len(self.fake.calls())
        instance, window = self.start_program()
        self.fake.wait_for("NavigationStarting ", after=mark)
        return instance, window, mark

    def reply_to(self, source, tag, message):
        mark = len(self.fake.calls())
        self.assertEqual(self.fake.command(f"message {source} {bridge_message(tag, message)}"), "delivered")
        _, line = self.fake.wait_for("PostWebMessageAsJson ", after=mark)
        return json.loads(unescape(line[len("PostWebMessageAsJson "):]))

    def creation_calls(self, mark, window, colour, with_options=True):
        """The calls of one start, checked in order against what the program must ask. Where the runtime
        takes the colour with the controller's options, it is given before the controller exists; an
        older one gets it first once the controller is there."""
        calls = self.fake.calls()[mark:]
        if with_options:
            controller = ["CreateCoreWebView2ControllerOptions", "ControllerOptions3 put_DefaultBackgroundColor " + colour,
                          f"CreateCoreWebView2ControllerWithOptions {window['hwnd']} colour={colour}",
                          "CreateCoreWebView2Controller completed"]
        else:
            controller = ["CreateCoreWebView2Controller " + window["hwnd"], "CreateCoreWebView2Controller completed",
                          "put_DefaultBackgroundColor " + colour]
        expected = [
            "CreateCoreWebView2EnvironmentWithOptions browser=<null> data=" + data_folder() + " options=set",
            *OPTIONS,
            # COM is there as the runtime needs it: a single-threaded apartment on the window's thread.
            "Apartment main STA thread ",
            *controller,
            SCHEME[colour],
            "AddScriptToExecuteOnDocumentCreated ",
            "AddScriptToExecuteOnDocumentCreated completed",
            "Navigate " + RELEASE_PAGE,
        ]
        at = -1
        for want in expected:
            found = next((i for i in range(at + 1, len(calls))
                          if calls[i] == want or (want.endswith(" ") and calls[i].startswith(want))), None)
            self.assertIsNotNone(found, f"{want!r} after line {at} of {[c[:100] for c in calls]}")
            at = found
        script = next(unescape(c) for c in calls if c.startswith("AddScriptToExecuteOnDocumentCreated ") and
                      not c.endswith(" completed"))
        self.assertIn("__SHELL_BRIDGE__", script)
        self.assertIn("window.chrome && window.chrome.webview", script)
        # Nothing reaches the engine's view before the controller exists.
        first_put = next(i for i, c in enumerate(calls) if c.startswith("put_"))
        self.assertLess(calls.index("CreateCoreWebView2Controller completed"), first_put)

    def test_a_first_run_starts_light_and_a_dark_close_starts_dark_in_the_engines_order(self):
        first, window, mark = self.start_on_page()
        self.creation_calls(mark, window, LIGHT)
        one_run = mark
        # The page's colour scheme follows each change of the window's theme, and only a change.
        for tag, message, scheme in ((7, SET_DARK, SCHEME[DARK]), (8, SET_DARK, None), (9, SET_LIGHT, SCHEME[LIGHT]),
                                     (10, SET_DARK, SCHEME[DARK])):
            before = len(self.fake.calls())
            reply = self.reply_to(RELEASE_PAGE, tag, message)
            self.assertEqual(reply, {"__tarnwick_bridge__": "reply", "tag": tag, "ok": True, "value": None})
            schemes = [c for c in self.fake.calls()[before:] if c.startswith("put_PreferredColorScheme")]
            self.assertEqual(schemes, [scheme] if scheme else [], tag)
        self.close_program(first)
        self.assertEqual((config_dir() / THEME_FILE).read_text(), "dark")
        # One environment for the process, and the view closed while its window still existed (the
        # fake would have logged a contract fault for a window destroyed before it).
        calls = self.fake.calls()[one_run:]
        self.assertEqual(len([c for c in calls if c.startswith("CreateCoreWebView2EnvironmentWithOptions browser=")]), 1)
        self.assertEqual([c for c in calls if c.startswith("Close")], ["Close parent=alive"])

        second, window, mark = self.start_on_page()
        self.creation_calls(mark, window, DARK)
        self.close_program(second)

        # A runtime before the controller options: the colour follows creation.
        self.fake.configure("no-environment10")
        third, window, mark = self.start_on_page()
        self.creation_calls(mark, window, DARK, with_options=False)
        self.close_program(third)

    @unittest.skipUnless(shutil.which("node"), "no JavaScript runtime")
    def test_the_bridge_script_relays_the_top_documents_calls_and_refuses_a_frames_at_once(self):
        # The engine names the top document as the sender of every message, so a frame's own origin is
        # unknown: its calls never reach the host.
        instance, _, mark = self.start_on_page()
        script = next(unescape(c[len("AddScriptToExecuteOnDocumentCreated "):]) for c in self.fake.calls()[mark:]
                      if c.startswith("AddScriptToExecuteOnDocumentCreated ") and not c.endswith(" completed"))
        self.close_program(instance)
        checker = pathlib.Path(__file__).with_name("bridge_relay_check.js")
        out = subprocess.run(["node", str(checker)], input=script, capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        seen = json.loads(out.stdout)
        call = lambda tag, theme: {"__tarnwick_bridge__": "call", "tag": tag, "message": json.dumps(
            {"id": tag, "cmd": "plugin:window|set_theme", "args": {"theme": theme}}, separators=(",", ":"))}
        self.assertEqual(seen["top_posted"], [call(1, "dark"), call(2, "light")])
        self.assertEqual(seen["top_answers"], [{"ok": True, "value": None}, {"ok": False, "error": "no"}])
        # A reply the page forges settles nothing: the call waits for the host's own.
        self.assertEqual(seen["forged_reply"], "pending")
        self.assertEqual(seen["after_forged"], {"ok": True, "value": None})
        self.assertEqual(seen["frame_answer"], {"ok": False, "error": REFUSED})
        self.assertEqual(seen["frame_posted"], [])

    def test_decisions_on_the_engines_events(self):
        instance, window, _ = self.start_on_page()
        self.assertEqual(self.fake.command("source"), RELEASE_PAGE)
        for url in ("file:///C:/windows/win.ini", "FILE:///c:/users"):
            self.assertEqual(self.fake.command("navigate " + url), "cancelled", url)
        self.assertEqual(self.fake.command("source"), RELEASE_PAGE)
        self.assertEqual(self.fake.command("navigate https://example.test/elsewhere"), "allowed")
        self.assertEqual(self.fake.command("navigate http://example.test/"), "allowed")

        reply = self.reply_to("http://127.0.0.1:47301/workspace", 1, SET_DARK)
        self.assertEqual(reply, {"__tarnwick_bridge__": "reply", "tag": 1, "ok": False, "error": REFUSED})

        if FAKE_OPEN_LOG:
            pathlib.Path(FAKE_OPEN_LOG).unlink(missing_ok=True)
        # The page shown is of another origin now: its own pop-up is blocked, a click's new window is not.
        self.assertEqual(self.fake.command("new-window https://example.test/pop-up"), "handled")
        self.assertEqual(self.fake.command("new-window-by-user https://example.test/x"), "handled")
        if FAKE_OPEN_LOG:
            lines = wait_until(lambda: pathlib.Path(FAKE_OPEN_LOG).exists() and
                               pathlib.Path(FAKE_OPEN_LOG).read_text().splitlines(), what="the browser hand-off")
            self.assertEqual(lines, ["1 https://example.test/x"])

        mark = len(self.fake.calls())
        probe("outer-size", 900, 700)
        resized = wait_until(lambda: (w := probe()) and w["frame"][2] - w["frame"][0] == 900 and w, what="the new size")
        width, height = resized["client"]
        self.fake.wait_for(f"put_Bounds 0,0,{width},{height}", after=mark)

        self.close_program(instance)
        self.assertEqual((config_dir() / THEME_FILE).read_text(), "light")

    def test_the_client_area_shows_the_theme_colour_when_the_window_is_mapped(self):
        xwatch = build_xwatch(self)
        display = (pathlib.Path(str(prefix()) + ".state") / "display").read_text().strip()
        env = dict(os.environ, DISPLAY=display)
        watcher = subprocess.Popen([xwatch, "map", "--bg", "f1f2f4", "--page", "f1f2f4", "--timeout", "60",
                                    "--interval", "20"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   text=True)
        try:
            self.assertEqual(watcher.stdout.readline().strip(), "ready")
            instance = self.start()
            watcher.stdin.write(f"{instance.wine_pid()}\n")
            watcher.stdin.flush()
            seen = json.loads(watcher.communicate(timeout=90)[0])
        finally:
            if watcher.poll() is None:
                watcher.kill()
                watcher.wait()
        wait_until(lambda: (w := probe()) and w["visible"] and w, what="the main window")
        self.fake.wait_for("NavigationStarting ")
        self.assertTrue(seen.get("mapped_ns"), seen)
        self.assertTrue(seen.get("page_ns"), seen)
        # Wine maps the X window before the program's first paint reaches it, and an X window with no
        # content is black: that one sample at the map is Wine's, not a colour the program showed. Nothing
        # else may show: not the engine's white, not the system's window colour.
        self.assertLessEqual(seen["wrong"], 1, seen)
        self.assertLessEqual(set(seen.get("wrong_colours", {})), {"000000"}, seen)
        self.close_program(instance)

    def test_the_engines_settings_are_made_before_the_first_navigation_and_a_missing_later_interface_is_skipped(self):
        cache = (BUILD / "CMakeCache.txt").read_text()
        devtools = "0" if "CMAKE_BUILD_TYPE:STRING=Release" in cache else "1"
        first = ["put_IsScriptEnabled 1", "put_AreDevToolsEnabled " + devtools, "put_IsZoomControlEnabled 0"]
        accelerators, autofill, drop = ("put_AreBrowserAcceleratorKeysEnabled 1", "put_IsGeneralAutofillEnabled 1",
                                        "put_AllowExternalDrop 1")
        asked = first + [accelerators, autofill, drop]
        for options, expected in (("", asked), ("no-settings3", first + [drop]), ("no-controller2", first + [accelerators, autofill]),
                                  ("no-numbered", first)):
            with self.subTest(options or "every interface"):
                self.fake.configure(options)
                instance, _, mark = self.start_on_page()
                calls = self.fake.calls()[mark:]
                self.close_program(instance)
                settings = [c for c in calls if c.startswith("put_") and c.split(" ")[0] in
                            {a.split(" ")[0] for a in asked}]
                self.assertEqual(settings, expected, calls)
                first_navigation = next(i for i, c in enumerate(calls) if c.startswith("Navigate "))
                self.assertLess(calls.index(expected[-1]), first_navigation)
                # The engine applies them from the next navigation on: the first page already has them.
                in_effect = [c for c in calls[:next(i for i, c in enumerate(calls) if c.startswith("NavigationStarting "))]
                             if c.startswith("Settings in effect ")]
                self.assertEqual(in_effect, ["Settings in effect IsScriptEnabled=1 AreDevToolsEnabled=" + devtools +
                                             " IsZoomControlEnabled=0 IsBuiltInErrorPageEnabled=0"], calls)

    def test_a_download_the_page_starts_is_cancelled(self):
        instance, _, mark = self.start_on_page()
        self.assertIn("add_DownloadStarting", self.fake.calls()[mark:])
        for uri in ("https://example.test/report.pdf", RELEASE_PAGE + "/export?format=csv"):
            before = len(self.fake.calls())
            self.assertEqual(self.fake.command("download " + uri), "cancelled", uri)
            self.assertEqual(self.fake.calls()[before:], ["DownloadStarting put_Cancel 1", f"DownloadStarting {uri} cancelled"])
        self.close_program(instance)

    def test_a_runtime_without_any_numbered_interface_still_starts_and_shows_the_page(self):
        # Every later interface refused: the settings of the first one are made, the rest is done without.
        self.fake.configure("no-numbered")
        instance, _, mark = self.start_on_page()
        self.assertEqual(self.fake.command("source"), RELEASE_PAGE)
        reply = self.reply_to(RELEASE_PAGE, 3, SET_DARK)
        self.assertEqual(reply, {"__tarnwick_bridge__": "reply", "tag": 3, "ok": True, "value": None})
        calls = self.fake.calls()[mark:]
        self.assertIn("EnvironmentOptions arguments=<null> language=<null> version=86.0.616.0 sso=0", calls)
        for absent in ("EnvironmentOptions8", "put_DefaultBackgroundColor", "put_PreferredColorScheme",
                       "add_DownloadStarting", "get_Profile", "put_AllowExternalDrop"):
            self.assertEqual([c for c in calls if c.startswith(absent)], [], absent)
        # Such a runtime offers the host no download event: nothing to cancel it with.
        self.assertEqual(self.fake.command("download https://example.test/report.pdf"), "no handler")
        self.close_program(instance)
        self.assertEqual((config_dir() / THEME_FILE).read_text(), "dark")


class ProgramAlone(WineTestCase):
    def program_folder(self, loader):
        """The program in a folder of its own, beside `loader` (bytes), or beside nothing."""
        folder = pathlib.Path(tempfile.mkdtemp(prefix="program-", dir=BUILD / "tests" / "windows"))
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy2(BUILD / "tarnwick.exe", folder / "tarnwick.exe")
        if loader is not None:
            (folder / "WebView2Loader.dll").write_bytes(loader)
        return folder / "tarnwick.exe"

    def answering(self, answer):
        """On a thread of the test: waits for the program's box, keeps what it shows and presses `answer`."""
        box = {"answer": answer}

        def answer_it():
            try:
                box["shown"] = wait_until(lambda: probe("dialog", title=TITLE), timeout=90, what="the program's box")
                box["pressed"] = probe("press", answer, title=TITLE)
            except AssertionError as error:
                box["error"] = str(error)
        thread = threading.Thread(target=answer_it, daemon=True)
        thread.start()
        return thread, box

    def assert_asked(self, asking):
        """The box named the runtime and offered Yes and No."""
        thread, box = asking
        thread.join(timeout=120)
        self.assertNotIn("error", box, box)
        self.assertIn("Microsoft Edge WebView2 Runtime", " ".join(box["shown"]["texts"]), box)
        self.assertEqual([b.replace("&", "") for b in box["shown"]["buttons"]], ["Yes", "No"], box)
        self.assertEqual(box["pressed"], {"pressed": box["answer"]}, box)

    def debugged_end(self, program, answer=None, env=None):
        """The end of a start as a debugging parent sees it, answering the box if one is expected."""
        asking = self.answering(answer) if answer else None
        debugged = run(tool("debug_launch_win32"), windows_path(program), timeout=120, env=env)
        if asking:
            self.assert_asked(asking)
        return json.loads(debugged.stdout.decode().splitlines()[-1])

    def ends_fatally(self, program, cause, answer=None, env=None):
        """Ends by the fail-fast with code 7 and `cause` in its diagnostic; where the runtime is missing, after
        the box, answered with `answer` each time."""
        asking = self.answering(answer) if answer else None
        result = run(program, timeout=120, env=env)
        if asking:
            self.assert_asked(asking)
        # Fail-fast (0xC0000409) as the Linux side of Wine sees it.
        self.assertEqual(result.returncode, 9, result.stderr)
        self.assertIn(cause.encode(), result.stderr)
        self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
        self.assertEqual(persisted_files(), [])
        # A debugger sees the fail-fast's reason: FAST_FAIL_FATAL_APP_EXIT.
        report = self.debugged_end(program, answer, env)
        self.assertEqual(report["error"], "")
        self.assertEqual(report["exceptions"][-1]["code"], 0xC0000409, report)
        self.assertEqual(report["exceptions"][-1]["parameters"], [7], report)
        self.assertEqual(persisted_files(), [])


class CreationFails(ProgramAlone):
    """A web view that cannot be made ends the start through the fatal path, whenever the failure comes."""

    def test_each_failure_at_start_names_its_cause_and_its_hresult(self):
        fake = FAKE_LOADER.read_bytes()
        cases = [
            ("nothing beside the program", None, "", NOT_INSTALLED),
            ("a loader that is no library", b"MZ not a library", "",
             "the WebView2 loader beside the program could not be loaded"),
            ("a loader whose creation fails", fake, "fail-create=0x80004005",
             "the WebView2 environment could not be created: "),
            ("an environment refused", fake, "fail-environment=0x80070005",
             "the WebView2 environment could not be created: access was denied (HRESULT 0x80070005)"),
            ("a controller refused", fake, "fail-controller=0x80004005",
             "the WebView2 controller could not be created: "),
            # Without its handler the navigation rule or the bridge would be silently missing.
            ("a navigation handler refused", fake, "fail-add=NavigationStarting",
             "the WebView2 navigation handler could not be registered: "),
            ("a web message handler refused", fake, "fail-add=WebMessageReceived",
             "the WebView2 web message handler could not be registered: "),
            ("developer tools that cannot be set", fake, "fail-setting=AreDevToolsEnabled",
             "the WebView2 setting for the developer tools could not be switched "),
        ]
        for name, loader, options, cause in cases:
            with self.subTest(name):
                self.fake.configure(options)
                # Only a missing runtime asks the user first.
                self.ends_fatally(self.program_folder(loader), cause, "No" if cause == NOT_INSTALLED else None)

    def test_a_failure_after_the_window_is_shown_ends_the_process_the_same_way(self):
        self.fake.configure("delay=3000,fail-controller=0x80004005")
        instance = self.start(self.program_folder(FAKE_LOADER.read_bytes()))
        # The set-up is over: the window is on the screen, and the engine has not answered yet.
        wait_until(lambda: (w := probe()) and w["visible"] and w, what="the main window")
        self.assertNotIn("CreateCoreWebView2Controller completed 0x80004005", self.fake.calls())
        self.assertEqual(instance.wait(), 9)
        instance.errors.seek(0)
        errors = instance.errors.read()
        self.assertIn(b"error while creating the web view: the WebView2 controller could not be created: ", errors)
        self.assertIn(b"(HRESULT 0x80004005)", errors)
        self.assertEqual(persisted_files(), [])


class MissingRuntime(ProgramAlone):
    """No runtime anywhere: a box names it and offers Microsoft's download page; the start then ends as before.
    The browser launch reaches the tests' fake opener, which logs what it was asked to open."""

    def setUp(self):
        super().setUp()
        if not FAKE_OPEN_LOG:
            self.skipTest("no fake opener (TARNWICK_FAKE_OPEN_LOG)")
        pathlib.Path(FAKE_OPEN_LOG).unlink(missing_ok=True)

    @staticmethod
    def opened():
        log = pathlib.Path(FAKE_OPEN_LOG)
        return log.read_text().splitlines() if log.exists() else []

    def test_the_box_names_the_runtime_and_no_opens_nothing_before_the_fail_fast(self):
        self.ends_fatally(self.program_folder(None), NOT_INSTALLED, answer="No")
        # A launch is not waited for; one would have reached the opener by now.
        time.sleep(2)
        self.assertEqual(self.opened(), [])

    def test_yes_opens_microsofts_page_once_and_the_start_ends_the_same_way(self):
        report = self.debugged_end(self.program_folder(None), "Yes")
        self.assertEqual(report["exceptions"][-1]["code"], 0xC0000409, report)
        self.assertEqual(report["exceptions"][-1]["parameters"], [7], report)
        self.assertEqual(persisted_files(), [])
        wait_until(self.opened, what="the browser launch")
        time.sleep(2)
        self.assertEqual(self.opened(), ["1 " + DOWNLOAD_PAGE])


CLIENTS = "Microsoft\\EdgeUpdate\\Clients\\"
# The channels' client ids with the updater and their folders, from the most stable.
CHANNELS = {
    "stable": ("{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", "EdgeWebView"),
    "beta": ("{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", "Edge Beta"),
    "dev": ("{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", "Edge Dev"),
    "canary": ("{65C35B14-6C1D-4122-AC46-7148CC9D6497}", "Edge SxS"),
}
POLICIES = "Software\\Policies\\Microsoft\\Edge\\WebView2\\"


class InstalledRuntime(ProgramAlone):
    """The fake registered where the installed runtime is, in a folder laid out as the real one's."""

    def scopes(self, channel="stable"):
        """Where a channel's per-machine and per-user installs are registered and kept."""
        client, folder = CHANNELS[channel]
        return {
            "machine": ("HKLM\\SOFTWARE\\WOW6432Node\\" + CLIENTS + client,
                        prefix() / "drive_c" / "Program Files (x86)" / "Microsoft" / folder),
            "user": ("HKCU\\Software\\" + CLIENTS + client, user_dir() / "AppData" / "Local" / "Microsoft" / folder),
        }

    def install(self, scope, version, folder_version=None, channel="stable"):
        """Registers `version` and lays the fake out under `folder_version` (the same unless told); both go
        at the test's end, so other tests sharing the prefix see no runtime."""
        key, root = self.scopes(channel)[scope]
        self.assertNotEqual(run("reg", "query", key).returncode, 0, f"{key} is there before the test")
        self.assertFalse(root.exists(), root)
        # What the test adds goes from its first new ancestor on, key and folder.
        while run("reg", "query", key.rsplit("\\", 1)[0]).returncode != 0:
            key = key.rsplit("\\", 1)[0]
        while not root.parent.exists():
            root = root.parent
        self.addCleanup(shutil.rmtree, root, True)
        self.addCleanup(run, "reg", "delete", key, "/f")
        key, folder = self.scopes(channel)[scope]
        library = folder / "Application" / (folder_version or version or "none") / "EBWebView" / "x64"
        library.mkdir(parents=True)
        shutil.copy2(FAKE_LOADER, library / "EmbeddedBrowserWebView.dll")
        added = run("reg", "add", key, "/v", "pv", "/t", "REG_SZ", "/d", version, "/f")
        self.assertEqual(added.returncode, 0, added.stdout + added.stderr)

    def starts_on(self, program, creation):
        mark = len(self.fake.calls())
        instance = self.start(program)
        wait_until(main_window_ready, what="the main window, shown and focused")
        self.fake.wait_for("NavigationStarting ", after=mark)
        calls = self.fake.calls()[mark:]
        self.assertEqual([c for c in calls if c.startswith("Create") and " completed" not in c][:1], [creation], calls)
        # Either entry takes the same options object.
        self.assertEqual(calls[calls.index(creation) + 1:calls.index(creation) + 3], OPTIONS)
        self.close_program(instance)

    def test_found_installed_per_machine_and_per_user_and_the_program_starts_on_it(self):
        for scope, version in (("machine", "120.0.2210.91"), ("user", "131.0.1.2")):
            with self.subTest(scope):
                self.install(scope, version)
                self.starts_on(self.program_folder(None), "CreateWebViewEnvironmentWithOptionsInternal check=1 kind=0 "
                               "data=" + data_folder() + " options=set")
                self.doCleanups()

    def test_a_loader_beside_the_program_comes_before_the_installed_runtime(self):
        self.install("machine", "120.0.2210.91")
        self.starts_on(self.program_folder(FAKE_LOADER.read_bytes()),
                       "CreateCoreWebView2EnvironmentWithOptions browser=<null> data=" + data_folder() + " options=set")

    def test_a_version_that_means_none_or_a_version_without_its_folder_is_not_installed(self):
        for name, version, folder_version in (("0.0.0.0", "0.0.0.0", None), ("empty", "", None),
                                              ("elsewhere", "120.0.2210.91", "119.0.1.1")):
            with self.subTest(name):
                self.install("machine", version, folder_version)
                self.ends_fatally(self.program_folder(None), NOT_INSTALLED, answer="No")
                self.doCleanups()


class LoaderOverrides(InstalledRuntime):
    """The runtime found as Microsoft's loader finds it: the folder named by the variable, else by the group
    policy per machine, else per user; else the installed channels, the most stable first unless the channel
    preference (variable, else policy) is 1. Which copy of the fake the program loaded is in its log."""

    def fixed_folder(self):
        """A folder laid out as a fixed-version runtime, holding a copy of the fake."""
        folder = pathlib.Path(tempfile.mkdtemp(prefix="fixed-", dir=BUILD / "tests" / "windows"))
        self.addCleanup(shutil.rmtree, folder, True)
        (folder / "EBWebView" / "x64").mkdir(parents=True)
        shutil.copy2(FAKE_LOADER, folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")
        return folder

    def policy(self, root, setting, name, value, kind="REG_SZ"):
        """A group policy value for the test's length, removed from its first new key on."""
        key = root + "\\" + POLICIES + setting
        first_new = key
        while run("reg", "query", first_new.rsplit("\\", 1)[0]).returncode != 0:
            first_new = first_new.rsplit("\\", 1)[0]
        if run("reg", "query", key).returncode != 0:
            self.addCleanup(run, "reg", "delete", first_new, "/f")
        else:
            self.addCleanup(run, "reg", "delete", key, "/v", name, "/f")
        added = run("reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f")
        self.assertEqual(added.returncode, 0, added.stdout + added.stderr)

    def found(self, program, env):
        """The library the program's start loaded, and the entry's call."""
        mark = len(self.fake.calls())
        instance = Instance(program, env=dict(os.environ, **env))
        self.instances.append(instance)
        wait_until(main_window_ready, what="the main window, shown and focused")
        self.fake.wait_for("NavigationStarting ", after=mark)
        calls = self.fake.calls()[mark:]
        self.close_program(instance)
        library = next(c for c in calls if c.startswith("EmbeddedBrowserWebView "))[len("EmbeddedBrowserWebView "):]
        creation = next(c for c in calls if c.startswith("CreateWebViewEnvironmentWithOptionsInternal "))
        return library.lower(), creation

    def test_the_folder_overrides_in_the_loaders_order_then_the_installed_runtime(self):
        program = self.program_folder(None)
        self.install("machine", "120.0.2210.91")
        variable, machine, user = self.fixed_folder(), self.fixed_folder(), self.fixed_folder()
        self.policy("HKLM", "BrowserExecutableFolder", "tarnwick.exe", windows_path(machine))
        self.policy("HKCU", "BrowserExecutableFolder", "*", windows_path(user))
        installed = "\\microsoft\\edgewebview\\application\\120.0.2210.91\\"
        cases = [
            ("the variable first", {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(variable)}, variable, 1),
            ("then the policy per machine", {}, machine, 1),
        ]
        for name, env, expected, kind in cases:
            with self.subTest(name):
                library, creation = self.found(program, env)
                self.assertTrue(library.startswith(windows_path(expected).lower() + "\\ebwebview\\x64\\"), library)
                self.assertIn(f" kind={kind} data=", creation)
        run("reg", "delete", "HKLM\\" + POLICIES + "BrowserExecutableFolder", "/f")
        with self.subTest("then the policy per user, for every program"):
            library, creation = self.found(program, {})
            self.assertTrue(library.startswith(windows_path(user).lower() + "\\"), library)
            self.assertIn(" kind=1 data=", creation)
        run("reg", "delete", "HKCU\\" + POLICIES + "BrowserExecutableFolder", "/f")
        with self.subTest("then the installed runtime"):
            library, creation = self.found(program, {})
            self.assertIn(installed, library)
            self.assertIn(" kind=0 data=", creation)

    def test_an_override_naming_a_folder_without_the_library_is_no_runtime(self):
        self.install("machine", "120.0.2210.91")
        empty = self.fixed_folder()
        shutil.rmtree(empty / "EBWebView")
        env = dict(os.environ, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=windows_path(empty))
        self.ends_fatally(self.program_folder(None), NOT_INSTALLED, answer="No", env=env)

    def test_preview_channels_after_the_stable_one_unless_the_preference_reverses_them(self):
        program = self.program_folder(None)
        self.install("user", "131.0.1.2")
        self.install("machine", "132.0.5.5", channel="beta")
        stable, beta = "\\microsoft\\edgewebview\\application\\", "\\microsoft\\edge beta\\application\\"
        with self.subTest("stable first, a user's before a machine's beta"):
            self.assertIn(stable, self.found(program, {})[0])
        with self.subTest("the variable at 1: the least stable first"):
            self.assertIn(beta, self.found(program, {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "1"})[0])
        self.policy("HKCU", "ReleaseChannelPreference", "tarnwick.exe", "1", kind="REG_DWORD")
        with self.subTest("the policy at 1 too"):
            self.assertIn(beta, self.found(program, {})[0])
        with self.subTest("the variable comes before the policy"):
            self.assertIn(stable, self.found(program, {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "0"})[0])


def build_xwatch(test):
    """The bench's X watcher, built for this machine into a folder the test removes."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        test.skipTest("no C compiler for the X watcher")
    folder = tempfile.mkdtemp(prefix="xwatch-")
    test.addCleanup(shutil.rmtree, folder, True)
    source = pathlib.Path(__file__).resolve().parents[2] / "bench" / "xwatch.c"
    target = os.path.join(folder, "xwatch")
    subprocess.run([compiler, "-O1", str(source), "-o", target, "-lX11", "-lXdamage", "-lXfixes"], check=True)
    return target


if __name__ == "__main__":
    unittest.main()
