"""Helpers for end-to-end tests of the Linux build: a virtual display with a window manager,
private XDG folders, the program, its windows, the fixture server and a recording xdg-open.

Everything here starts processes of its own and ends exactly those.
"""

import atexit
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
PROGRAM = os.environ.get("TARNWICK_PROGRAM", os.path.join(SOURCE_DIR, "build", "linux", "tarnwick"))
# A build configured with another release address can be tested on other ports.
RELEASE_PORT = int(os.environ.get("TARNWICK_GUI_RELEASE_PORT", "47300"))
SECOND_PORT = int(os.environ.get("TARNWICK_GUI_SECOND_PORT", str(RELEASE_PORT + 1)))
IDENTIFIER = "com.tarnwick.desktop"
SCREEN = "1920x1080x24"
VIRTUAL_DISPLAY = os.path.join(SOURCE_DIR, "scripts", "virtual-display")
sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts"))
import port_check  # noqa: E402


# A time-out from CTest arrives as SIGTERM: end like an interrupt, so `finally` blocks and the clean-ups below run.
def _interrupted(*_):
    raise KeyboardInterrupt("SIGTERM")


signal.signal(signal.SIGTERM, _interrupted)


def _remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.lexists(path):
        os.unlink(path)


def _remove_at_exit(path):
    atexit.register(_remove, path)
    return path


def temporary_folder(prefix):
    """A new folder in the temporary folder, removed when this process ends, however the test ended."""
    return _remove_at_exit(tempfile.mkdtemp(prefix=prefix))


def poll(predicate, timeout=20.0, interval=0.05, what="the condition"):
    """Calls `predicate` until it returns something true; returns that, or raises on time-out."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def _stop(process, grace=5.0):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Display:
    """Xvfb plus openbox, started by scripts/virtual-display; no display on the machine is assumed.
    The display ends with this process even if it is killed."""

    def __init__(self):
        self.state = None
        self.name = None

    def start(self, env, server=("--screen", SCREEN)):
        self.state = temporary_folder("tarnwick-display-")
        done = subprocess.run([VIRTUAL_DISPLAY, "start", self.state, *server, "--owner", str(os.getpid())],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        if done.returncode != 0 or not done.stdout.strip():
            self.stop()
            raise RuntimeError("no virtual display: " + done.stderr.strip())
        self.name = done.stdout.strip()
        env["DISPLAY"] = self.name

    def stop(self):
        if self.state is None:
            return
        subprocess.run([VIRTUAL_DISPLAY, "stop", self.state], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.state, ignore_errors=True)
        self.state = None


def private_environment(root, base=None):
    """The environment with every XDG folder in `root`, GSettings in memory, no accessibility bus."""
    env = dict(os.environ if base is None else base)
    for key, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data"),
                     ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime")):
        path = os.path.join(root, sub)
        os.makedirs(path, exist_ok=True)
        env[key] = path
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    env["HOME"] = os.path.join(root, "home")
    os.makedirs(env["HOME"], exist_ok=True)
    env["GSETTINGS_BACKEND"] = "memory"
    env["NO_AT_BRIDGE"] = "1"
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    env.pop("WAYLAND_DISPLAY", None)
    env["GDK_BACKEND"] = "x11"
    return env


def x(env, *args, check=True):
    """Runs an X tool (xdotool, wmctrl, xprop...) on the test display; returns its output."""
    done = subprocess.run(list(args), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and done.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args), done.stderr.strip()))
    return done.stdout


class FixtureServer:
    """tests/gui/fixture_server.py on 127.0.0.1:`port`, with its request log. `pages` maps file
    names to contents served before the built-in pages; `holds` maps exact paths to hold-backs and
    `errors` to the error status they answer with (500, or "500:text" for a plain-text answer)."""

    def __init__(self, port, root, pages=None, holds=None, errors=None):
        self.port = port
        self.log = os.path.join(root, "requests-%d.log" % port)
        self.process = None
        self.pages_dir = None
        self.holds = dict(holds or {})
        self.errors = dict(errors or {})
        if pages:
            self.pages_dir = os.path.join(root, "pages-%d" % port)
            os.makedirs(self.pages_dir, exist_ok=True)
            for name, text in pages.items():
                with open(os.path.join(self.pages_dir, name), "w", encoding="utf-8") as f:
                    f.write(text)

    @property
    def origin(self):
        return "http://127.0.0.1:%d" % self.port

    def start(self):
        # Another run on this machine may hold the release port for a while: wait our turn.
        command = [sys.executable, os.path.join(HERE, "fixture_server.py"), "--port", str(self.port), "--log", self.log,
                   "--wait", "60"]
        if self.pages_dir:
            command += ["--pages", self.pages_dir]
        for path, seconds in self.holds.items():
            command += ["--hold", "%s=%s" % (path, seconds)]
        for path, status in self.errors.items():
            command += ["--error", "%s=%s" % (path, status)]
        self.process = subprocess.Popen(
            command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("ready "):
            _stop(self.process)
            raise RuntimeError("fixture server on port %d: %s" % (self.port, self.process.stderr.read().strip()))
        self.port = int(line.split()[1])

    def entries(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [json.loads(l) for l in f if l.strip()]
        except FileNotFoundError:
            return []

    def requests(self):
        """The paths requested so far, in order."""
        return [e["path"] for e in self.entries()]

    # -- pages/driver.js: the pages of this origin that include it
    def reports(self):
        """What the driven pages reported, in order: load and pagehide events and order results."""
        return [json.loads(e["body"]) for e in self.entries() if e["method"] == "POST" and e["path"] == "/report"]

    def wait_report(self, predicate, timeout=30.0, what="a report"):
        return poll(lambda: next((r for r in self.reports() if predicate(r)), None), timeout=timeout,
                    what=what + " on port %d (reports so far: %r)" % (self.port, self.reports()))

    def wait_page_load(self, href=None, timeout=30.0):
        """The load report of a driven page (at `href`, if given)."""
        return self.wait_report(lambda r: r.get("event") == "load" and (href is None or r["href"] == href),
                                timeout=timeout, what="a driven page at %s" % (href or "any address"))

    def order(self, code):
        """Queues a script body for the next driven page of this origin; answers its number."""
        request = urllib.request.Request(self.origin + "/orders", data=code.encode("utf-8"), method="POST")
        with urllib.request.urlopen(request, timeout=10) as answer:
            return int(answer.read())

    def release_holds(self):
        """Ends the hold-backs now: what they were for has been seen."""
        request = urllib.request.Request(self.origin + "/release", data=b"", method="POST")
        urllib.request.urlopen(request, timeout=10).close()

    def run(self, code, timeout=30.0):
        """Runs a script body (an async function's) in a driven page; answers its report
        {"ok": true, "value", "page", "href"}, or fails if the script threw."""
        number = self.order(code)
        entry = self.wait_report(lambda r: r.get("order") == number, timeout=timeout,
                                 what="the result of order %d" % number)
        if not entry["ok"]:
            raise AssertionError("order %d failed in the page: %s" % (number, entry["error"]))
        return entry

    def stop(self):
        _stop(self.process)
        if self.process is not None:
            self.process.stdout.close()
            self.process.stderr.close()


class FakeBrowser:
    """An `xdg-open` first on PATH that records each argument vector as one JSON line."""

    def __init__(self, root):
        self.bin = os.path.join(root, "bin")
        self.log = os.path.join(root, "xdg-open.log")
        os.makedirs(self.bin, exist_ok=True)
        script = os.path.join(self.bin, "xdg-open")
        with open(script, "w", encoding="utf-8") as f:
            f.write("#!%s\nimport json, sys\nwith open(%r, 'a', encoding='utf-8') as f:\n"
                    "    f.write(json.dumps(sys.argv[1:]) + '\\n')\n" % (sys.executable, self.log))
        os.chmod(script, 0o755)

    def install(self, env):
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "")

    def calls(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [json.loads(l) for l in f if l.strip()]
        except FileNotFoundError:
            return []


class Program:
    """One run of the program in the test's environment."""

    def __init__(self, env, args=(), cwd=None):
        self.env = env
        self.args = list(args)
        self.cwd = cwd
        self.process = None
        self.stderr_path = None

    def start(self):
        fd, self.stderr_path = tempfile.mkstemp(prefix="tarnwick-stderr-")
        _remove_at_exit(self.stderr_path)
        self._stderr = open(fd, "w+", encoding="utf-8")
        self.process = subprocess.Popen([PROGRAM] + self.args, env=self.env, cwd=self.cwd,
                                        stdout=subprocess.DEVNULL, stderr=self._stderr)
        return self

    @property
    def pid(self):
        return self.process.pid

    def wait(self, timeout=30.0):
        return self.process.wait(timeout)

    def stderr(self):
        self._stderr.flush()
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        _stop(self.process)
        if self.stderr_path:
            self._stderr.close()
            os.unlink(self.stderr_path)
            self.stderr_path = None


class Geometry:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    def __repr__(self):
        return "Geometry(%d, %d, %dx%d)" % (self.x, self.y, self.width, self.height)


class ShellTestCase(unittest.TestCase):
    """One display and window manager per test process; fresh folders, servers and fake browser
    for each test."""

    display = None
    base_env = None
    _root = None

    @classmethod
    def setUpClass(cls):
        cls._root = temporary_folder("tarnwick-gui-")
        cls.base_env = private_environment(os.path.join(cls._root, "display"))
        if cls.base_env.get("TARNWICK_GUI_DISPLAY"):
            cls.base_env["DISPLAY"] = cls.base_env["TARNWICK_GUI_DISPLAY"]
        else:
            cls.display = Display()
            cls.display.start(cls.base_env)

    @classmethod
    def tearDownClass(cls):
        if cls.display:
            cls.display.stop()
        shutil.rmtree(cls._root, ignore_errors=True)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="case-", dir=self._root)
        self.env = private_environment(self.root, self.base_env)
        self.env["DISPLAY"] = self.base_env["DISPLAY"]
        self.browser = FakeBrowser(self.root)
        self.browser.install(self.env)
        self._stops = []

    def tearDown(self):
        for action in reversed(self._stops):
            action()
        shutil.rmtree(self.root, ignore_errors=True)

    # -- folders
    @property
    def config_dir(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], IDENTIFIER)

    # -- servers and program
    def serve(self, port=RELEASE_PORT, pages=None, holds=None, errors=None):
        server = FixtureServer(port, self.root, pages, holds, errors)
        server.start()
        self._stops.append(server.stop)
        return server

    def start_program(self, args=(), cwd=None):
        program = Program(self.env, args, cwd).start()
        self._stops.append(program.stop)
        return program

    # -- windows
    def windows_of(self, pid, title=None):
        out = x(self.env, "xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False)
        ids = [int(w) for w in out.split()]
        if title is not None:
            ids = [w for w in ids if self.title(w) == title]
        return ids

    def find_window(self, pid, title=None, timeout=30.0):
        return poll(lambda: (self.windows_of(pid, title) or [None])[0], timeout=timeout,
                    what="a window of pid %d" % pid)

    def title(self, window):
        return x(self.env, "xdotool", "getwindowname", str(window), check=False).rstrip("\n")

    def client_geometry(self, window):
        """The client area: position on the screen and size."""
        out = x(self.env, "xwininfo", "-id", str(window))
        fields = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        return Geometry(int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                        int(fields["Width"]), int(fields["Height"]))

    def wait_geometry(self, window, predicate, timeout=20.0):
        return poll(lambda: (lambda g: g if predicate(g) else None)(self.client_geometry(window)),
                    timeout=timeout, what="the window geometry")

    def move(self, window, x_pos, y_pos):
        x(self.env, "xdotool", "windowmove", str(window), str(x_pos), str(y_pos))

    def resize(self, window, width, height):
        x(self.env, "xdotool", "windowsize", str(window), str(width), str(height))

    def request_close(self, window):
        """What the user's close button does: a polite request through the window manager."""
        x(self.env, "wmctrl", "-i", "-c", hex(window))

    def pixel(self, window, px, py):
        """The (r, g, b) of the client area at (px, py), from the X server."""
        out = subprocess.run(["import", "-window", str(window), "-crop", "1x1+%d+%d" % (px, py), "-depth", "8",
                              "txt:-"], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, check=True).stdout
        for line in out.splitlines():
            if line.startswith("0,0:"):
                inner = line.split("(", 1)[1].split(")", 1)[0]
                values = [float(v.rstrip("%")) for v in inner.split(",")[:3]]
                return tuple(int(round(v)) for v in values)
        raise AssertionError("no pixel in: " + out)


class XPixels:
    """Reads pixels of a window straight from the X server through libX11: quick enough to sample
    the first frames after a window maps. A window that is not viewable reads as None."""

    _ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    _ignore_errors = _ERROR_HANDLER(lambda display, event: 0)

    def __init__(self, display_name):
        lib = ctypes.CDLL("libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.c_void_p
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XGetPixel.restype = ctypes.c_ulong
        lib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler.argtypes = [self._ERROR_HANDLER]
        lib.XSetErrorHandler(self._ignore_errors)
        self.lib = lib
        self.display = lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display_name)

    def pixel(self, window, px, py):
        all_planes, z_pixmap = (1 << 64) - 1, 2
        image = self.lib.XGetImage(self.display, window, px, py, 1, 1, all_planes, z_pixmap)
        if not image:
            return None
        value = self.lib.XGetPixel(image, 0, 0)
        self.lib.XDestroyImage(image)
        return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)

    def region(self, window, px, py, width, height, step=1):
        """Rows of (r, g, b) of a rectangle of the window, every `step`th pixel of every `step`th row, in
        one read; None if it is not viewable."""
        all_planes, z_pixmap = (1 << 64) - 1, 2
        image = self.lib.XGetImage(self.display, window, px, py, width, height, all_planes, z_pixmap)
        if not image:
            return None
        rows = []
        for y in range(0, height, step):
            row = []
            for x in range(0, width, step):
                value = self.lib.XGetPixel(image, x, y)
                row.append(((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF))
            rows.append(row)
        self.lib.XDestroyImage(image)
        return rows

    def close(self):
        if self.display:
            self.lib.XCloseDisplay(self.display)
            self.display = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def require_free_ports(what="gui test"):
    """Ends the process at once, naming the holder, if another program listens on the release or the
    second origin's port: the tests would meet its pages there and fail late and misleadingly."""
    taken = port_check.taken(sorted({RELEASE_PORT, SECOND_PORT}))
    if taken:
        sys.exit("".join("%s: %s\n" % (what, line) for line in taken)
                 + "%s: the tests serve their own pages there. Stop that program, or run the test in a network "
                   "namespace of its own: unshare -n sh -c 'ip link set lo up && exec \"$@\"' sh COMMAND... "
                   "No test was run." % what)


def main(*file_names):
    """Runs the test module started as a script. Its arguments: the program, then a file for each of
    `file_names` (set as the module's globals of those names), then unittest's own."""
    args = sys.argv[1:]
    files = args[:1 + len(file_names)]
    if len(files) == 1 + len(file_names) and all(os.path.isfile(f) for f in files):
        global PROGRAM
        PROGRAM = os.environ["TARNWICK_PROGRAM"] = files[0]
        for name, path in zip(file_names, files[1:]):
            setattr(sys.modules["__main__"], name, path)
        args = args[len(files):]
    require_free_ports()
    unittest.main(module="__main__", argv=[sys.argv[0]] + args, verbosity=2)
