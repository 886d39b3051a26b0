"""Drives Windows programs of the build under Wine, in the build's prefix, through cmake/wine-run.

Every process goes through wine-run, so all of them share one prefix and one wineserver: for Windows
they are processes of one user session.
"""
import atexit
import getpass
import json
import os
import pathlib
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

# A time-out from CTest arrives as SIGTERM: end like an interrupt, so the scratch folders go with `with`.
def _interrupted(*_):
    raise KeyboardInterrupt("SIGTERM")


signal.signal(signal.SIGTERM, _interrupted)

BUILD = pathlib.Path(os.environ["TARNWICK_BUILD_DIR"])
WINE_RUN = os.environ["TARNWICK_WINE_RUN"]
FAKE_LOADER = BUILD / "tests" / "windows" / "WebView2Loader.dll"
TITLE = "Tarnwick"
HANDOFF_TITLE = "com.tarnwick.desktop-siw"
STATE_FILE = ".window-state.json"
THEME_FILE = ".window-theme"


def tool(name):
    return BUILD / "tests" / "tools" / f"{name}.exe"


def windows_path(path):
    """A path of this machine as Windows programs under Wine see it (drive Z: is the root)."""
    return "Z:" + str(path).replace("/", "\\")


def prefix():
    return pathlib.Path(os.environ.get("TARNWICK_WINEPREFIX") or BUILD / "wine-prefix")


# Programs outside the build folder (the prefix's own taskkill) run in the same prefix.
os.environ["TARNWICK_WINEPREFIX"] = str(prefix().resolve())


def program_copy():
    """The program with the fake WebView2 runtime as its loader, in a folder of this process's own: the
    build's folder never holds a loader."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="program-", dir=BUILD / "tests" / "windows"))
    atexit.register(shutil.rmtree, folder, True)
    shutil.copy2(BUILD / "tarnwick.exe", folder / "tarnwick.exe")
    shutil.copy2(FAKE_LOADER, folder / "WebView2Loader.dll")
    return folder / "tarnwick.exe"


PROGRAM = program_copy()


class FakeRuntime:
    """The fake runtime's side for a test: its call log and its commands, through a folder of the test's
    own (TARNWICK_FAKE_WEBVIEW2_DIR), and its set-up (TARNWICK_FAKE_WEBVIEW2) for programs started later."""

    def __init__(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="fake-webview2-"))
        os.environ["TARNWICK_FAKE_WEBVIEW2_DIR"] = windows_path(self.folder)
        self.configure("")

    @staticmethod
    def configure(options):
        os.environ["TARNWICK_FAKE_WEBVIEW2"] = options

    def calls(self):
        log = self.folder / "calls.log"
        return log.read_text(encoding="utf-8", errors="replace").splitlines() if log.exists() else []

    def wait_for(self, prefix, after=0, timeout=30):
        """The first call from line `after` on that starts with `prefix`, and its line number."""
        def found():
            for i, line in enumerate(self.calls()[after:], after):
                if line.startswith(prefix):
                    return i, line
            return None
        return wait_until(found, timeout=timeout, what=f"a call {prefix!r}")

    def command(self, line, timeout=30):
        reply = self.folder / "reply"
        if reply.exists():
            reply.unlink()
        pending = self.folder / "command.tmp"
        pending.write_bytes(line.encode("utf-8"))
        os.replace(pending, self.folder / "command")
        wait_until(reply.exists, timeout=timeout, what=f"the fake runtime's answer to {line!r}")
        text = reply.read_text(encoding="utf-8")
        reply.unlink()
        return text

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def user_dir():
    users = prefix() / "drive_c" / "users"
    user = users / getpass.getuser()
    if not user.is_dir():
        found = [p for p in users.iterdir() if p.is_dir() and p.name != "Public"]
        assert len(found) == 1, f"cannot tell the prefix's user among {found}"
        user = found[0]
    return user


def config_dir():
    return user_dir() / "AppData" / "Roaming" / "com.tarnwick.desktop"


def clear_config():
    shutil.rmtree(config_dir(), ignore_errors=True)


def persisted_files():
    d = config_dir()
    return sorted(p.name for p in d.iterdir()) if d.is_dir() else []


def wait_until(condition, timeout=30.0, interval=0.05, what="condition"):
    """Polls `condition` until it returns something true; returns that, or fails after `timeout`."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = condition()
        if last:
            return last
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}; last seen: {last!r}")
        time.sleep(interval)


def run(program, *args, timeout=120, env=None):
    """Runs a program to its end. Its output goes through files, not pipes: a Wine process may start the
    session's desktop process, which inherits its output and outlives it, and reading a pipe to its end
    would then wait for that process too."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        completed = subprocess.run([WINE_RUN, str(program), *map(str, args)], stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=err, timeout=timeout, env=env)
        out.seek(0)
        err.seek(0)
        completed.stdout, completed.stderr = out.read(), err.read()
    return completed


class Instance:
    """A long-running Windows process; its standard output is read line by line."""

    def __init__(self, program, *args, env=None):
        self.errors = tempfile.TemporaryFile()
        self.popen = subprocess.Popen([WINE_RUN, str(program), *map(str, args)], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=self.errors, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        with self.popen.stdout:
            for line in self.popen.stdout:
                self.lines.put(line.decode("utf-8", "surrogateescape").rstrip("\r\n"))

    def next_line(self, timeout=30):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no output within {timeout} s") from None

    def no_more_lines(self):
        return self.lines.empty()

    def wine_pid(self):
        """The Linux process that is the Windows process (the child of wine-run's `timeout`)."""
        def child():
            try:
                # Until wine-run has become `timeout`, its children are its own helpers.
                if pathlib.Path(f"/proc/{self.popen.pid}/comm").read_text().strip() != "timeout":
                    return None
                return int(pathlib.Path(f"/proc/{self.popen.pid}/task/{self.popen.pid}/children")
                           .read_text().split()[0])
            except (OSError, IndexError, ValueError):
                return None
        return wait_until(child, timeout=30, what="the Wine process")

    def signal(self, sig):
        os.kill(self.wine_pid(), sig)

    def wait(self, timeout=60):
        return self.popen.wait(timeout=timeout)

    def stop(self):
        if self.popen.poll() is None:
            try:
                self.signal(signal.SIGCONT)
                self.signal(signal.SIGKILL)
            except (ProcessLookupError, AssertionError):
                pass
            self.popen.terminate()
            try:
                self.popen.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()
        self.errors.close()


def probe(*action, title=None):
    """The main window as window_probe_win32 sees it after `action` (default: just look); None if absent."""
    args = ([title] if title else []) + (list(action) or ["state"])
    result = run(tool("window_probe_win32"), *args, timeout=60)
    if result.returncode == 2:
        return None
    assert result.returncode == 0, (result.returncode, result.stdout, result.stderr)
    return json.loads(result.stdout)


def quote_argument(argument):
    """The standard Windows quoting of one argument, so that CommandLineToArgvW gives it back."""
    if argument and not any(c in argument for c in ' \t\n\v"'):
        return argument
    out, backslashes = '"', 0
    for c in argument:
        if c == "\\":
            backslashes += 1
            continue
        out += "\\" * (2 * backslashes + 1 if c == '"' else backslashes) + c
        backslashes = 0
    return out + "\\" * (2 * backslashes) + '"'


def launch(program=PROGRAM, command_line=None, cwd=None, count=1, timeout=90):
    """Starts `program` from a Windows parent (launch_win32) and reports exit codes, run times and windows."""
    args = ["--count", count]
    with tempfile.TemporaryDirectory() as scratch:
        if command_line is not None:
            file = pathlib.Path(scratch) / "command-line"
            file.write_bytes(command_line.encode("utf-16-le", "surrogatepass"))
            args += ["--command-line-file", windows_path(file)]
        if cwd is not None:
            args += ["--cwd", windows_path(cwd)]
        result = run(tool("launch_win32"), *args, windows_path(program), timeout=timeout)
    assert result.returncode == 0, (result.returncode, result.stdout, result.stderr)
    # Children that write to the inherited output come first; the report is the last line.
    lines = result.stdout.decode("utf-8", "surrogateescape").splitlines()
    report = json.loads(lines[-1])
    report["output"] = [line.rstrip("\r") for line in lines[:-1]]
    return report


def main_window_ready(require_foreground=True):
    w = probe()
    if w and w["visible"] and not w["iconic"] and (w["foreground"] or not require_foreground):
        return w
    return None


class WineTestCase(unittest.TestCase):
    def setUp(self):
        self.instances = []
        # Nothing of an earlier test may still hold the session's single instance.
        wait_until(lambda: probe() is None and probe(title=HANDOFF_TITLE) is None, timeout=30,
                   what="no instance left from before")
        clear_config()
        self.fake = FakeRuntime()

    def tearDown(self):
        try:
            for instance in self.instances:
                instance.stop()
            # The program broke a rule of the runtime's contract: the fake answered as the runtime does,
            # and said so in its log.
            faults = [line for line in self.fake.calls() if line.startswith("contract fault: ")]
            self.assertEqual(faults, [], "the fake WebView2 runtime logged contract faults")
        finally:
            self.fake.close()

    def start(self, program=PROGRAM, *args):
        instance = Instance(program, *args)
        self.instances.append(instance)
        return instance

    def start_program(self):
        """The program as first instance, once its main window is shown and focused."""
        instance = self.start()
        window = wait_until(main_window_ready, what="the main window, shown and focused")
        return instance, window

    def start_receiver(self, exit_after):
        receiver = self.start(tool("guard_probe_win32"), "--exit-after", exit_after)
        self.assertEqual(receiver.next_line(), "first")
        return receiver

    def close_program(self, instance):
        probe("close")
        self.assertEqual(instance.wait(), 0)
