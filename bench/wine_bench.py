"""The Windows build's later launch under Wine, against a bare Win32 sender doing the same
FindWindowW + SendMessageTimeoutW (bench/win32/sender.c), and against the equal-work sender, which
first loads the default window icon from its own resources as the program's start-up must
(bench/win32/sender_icon.c), and the same sender also splitting its command line for the payload.

The first instance is the Windows build's program (--windows-shell), run from a copy beside the tests'
fake WebView2 runtime (tests/windows/fake_webview2/, built here as its loader) in a folder of its own. While
it does not build, a bare hand-off window (bench/win32/receiver.c) stands in for it and only the floor is
measured.
"""

import os
import re
import shutil
import statistics
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
MINGW = "x86_64-w64-mingw32-gcc"
MINGW_CXX = "x86_64-w64-mingw32-g++-posix"
WINDRES = "x86_64-w64-mingw32-windres"
ICON_FILE = os.path.join(SOURCE_DIR, "icons", "icon.ico")


def identity_header(shell):
    """The identity header the build of `shell` generated, and the identifier in it."""
    header = os.path.join(os.path.dirname(os.path.abspath(shell)), "generated", "tarnwick", "identity.hpp")
    with open(header) as f:
        return header, re.search(r'IDENTIFIER = "([^"]+)"', f.read()).group(1)


def build_tools(out_dir, shell):
    """The senders and the receiver, cross-compiled with the identifier of `shell`'s build; None when no
    cross compiler is there."""
    if not shutil.which(MINGW) or not shutil.which(WINDRES):
        return None
    header, identifier = identity_header(shell)
    os.makedirs(out_dir, exist_ok=True)
    # The equal-work sender carries the program's icon group, so loading it costs what it costs the program.
    script = os.path.join(out_dir, "sender_icon.rc")
    with open(script, "w") as f:
        f.write('32512 ICON "%s"\n' % ICON_FILE.replace("\\", "/"))
    resources = os.path.join(out_dir, "sender_icon_rc.o")
    subprocess.run([WINDRES, script, "-O", "coff", "-o", resources], check=True)
    built = {}
    for name, extra in (("sender", []), ("sender_icon", [resources, "-lgdi32"]),
                        ("sender_argv", [resources, "-lgdi32", "-lshell32", "-DSPLIT_COMMAND_LINE"]),
                        ("receiver", [])):
        source = os.path.join(HERE, "win32", ("sender_icon" if name == "sender_argv" else name) + ".c")
        target = os.path.join(out_dir, name + ".exe")
        inputs = [source, header, ICON_FILE] if extra else [source, header]
        if not os.path.exists(target) or any(os.path.getmtime(target) < os.path.getmtime(i) for i in inputs):
            subprocess.run([MINGW, "-O2", "-municode", "-mwindows", "-Wall", "-Wextra", "-Werror",
                            '-DTARNWICK_IDENTIFIER="%s"' % identifier, source, *extra, "-o", target], check=True)
        built[name] = target
    return built


def program_beside_fake_runtime(shell, out_dir):
    """A copy of the program with the fake WebView2 runtime as its loader; None when that cannot be built."""
    if not shutil.which(MINGW_CXX):
        return None
    folder = os.path.join(out_dir, "program")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(SOURCE_DIR, "tests", "windows", "fake_webview2", "fake_webview2.cpp")
    loader = os.path.join(folder, "WebView2Loader.dll")
    if not os.path.exists(loader) or os.path.getmtime(loader) < os.path.getmtime(source):
        subprocess.run([MINGW_CXX, "-std=c++23", "-O2", "-shared", "-static", "-DUNICODE", "-D_UNICODE", "-DNOMINMAX",
                        "-DWIN32_LEAN_AND_MEAN", "-I", os.path.join(SOURCE_DIR, "shell", "src"), source, "-o", loader,
                        "-luser32", "-lgdi32", "-lole32"], check=True)
    program = os.path.join(folder, "tarnwick.exe")
    shutil.copy2(shell, program)
    return program


class Wine:
    """A prefix of the bench's own with a persistent wineserver, on the bench's display."""

    def __init__(self, env, prefix):
        # The bench's own HOME (env's) and temporary folder: Wine's user folders and its server's folder
        # stay in the bench's tree.
        self.env = dict(env, WINEPREFIX=prefix, TMPDIR=prefix + ".tmp", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d;winedbg.exe=d")
        os.makedirs(prefix, exist_ok=True)
        os.makedirs(self.env["TMPDIR"], exist_ok=True)

    def start(self):
        subprocess.run(["wineserver", "-p300"], env=self.env, check=True)
        if not os.path.exists(os.path.join(self.env["WINEPREFIX"], "system.reg")):
            subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=300, check=True)

    def popen(self, exe, *args):
        return subprocess.Popen(["wine", exe, *args], env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)

    def timed(self, spawn_tool, exe):
        out = subprocess.run([spawn_tool, shutil.which("wine"), exe], env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, timeout=60, check=True).stdout.split()
        return (int(out[1]) - int(out[0])) / 1e6, int(out[2])

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)


def wait_for_window(wine, sender, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if subprocess.run(["wine", sender], env=wine.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return True
        time.sleep(0.2)
    return False


def stop(process):
    try:
        os.killpg(process.pid, 9)
    except ProcessLookupError:
        pass
    process.wait()


def timed(wine, tools_dir, exe):
    elapsed, status = wine.timed(os.path.join(tools_dir, "spawn"), exe)
    if status != 0:
        raise RuntimeError("%s exited with %d" % (os.path.basename(exe), status))
    return elapsed


def run(args, env, tools_dir):
    """Returns (raw figures, table lines)."""
    tools = build_tools(os.path.join(tools_dir, "win32"), args.shell)
    if tools is None or not shutil.which("wine"):
        return {}, ["Windows build under Wine: not measured (no mingw-w64 or no wine)", ""]
    shell = args.windows_shell if os.path.exists(args.windows_shell) else None
    if shell:
        shell = program_beside_fake_runtime(shell, os.path.join(tools_dir, "win32"))
    wine = Wine(env, os.path.join(tools_dir, "wine-prefix"))
    wine.start()
    rounds = []
    try:
        for _ in range(args.rounds):
            first = wine.popen(shell or tools["receiver"])
            try:
                if not wait_for_window(wine, tools["sender"]):
                    raise RuntimeError("the first instance's hand-off window did not appear")
                one = {"shell": [], "sender": [], "sender_icon": [], "sender_argv": []}
                for _ in range(args.launches):
                    if shell:
                        one["shell"].append(timed(wine, tools_dir, shell))
                    one["sender"].append(timed(wine, tools_dir, tools["sender"]))
                    one["sender_icon"].append(timed(wine, tools_dir, tools["sender_icon"]))
                    one["sender_argv"].append(timed(wine, tools_dir, tools["sender_argv"]))
                rounds.append(one)
            finally:
                stop(first)
    finally:
        wine.stop()
    return rounds, table(rounds, shell is not None)


def table(rounds, with_shell):
    def per_round(name):
        return [statistics.median(r[name]) for r in rounds if r[name]]

    def spread(values):
        return "%.1f [%.1f–%.1f]" % (statistics.median(values), min(values), max(values)) if values else "n/a"

    sender, equal, split = per_round("sender"), per_round("sender_icon"), per_round("sender_argv")
    lines = ["Later launch under Wine (%d rounds of %d launches; per-round medians)"
             % (len(rounds), len(rounds[0]["sender"]) if rounds else 0),
             "| metric | tarnwick.exe | bare Win32 sender | equal-work sender (icon load first) "
             "| equal-work sender + command-line split | tarnwick.exe/sender | tarnwick.exe/equal-work "
             "| tarnwick.exe/equal-work + split |", "|---|---|---|---|---|---|---|---|"]
    figures = [spread(sender), spread(equal), spread(split)]
    if with_shell:
        shell = per_round("shell")
        ratios = ["%.3f" % statistics.median(a / b for a, b in zip(shell, floor)) for floor in (sender, equal, split)]
        lines.append("| spawn → exit (ms) | %s |" % " | ".join([spread(shell)] + figures + ratios))
    else:
        lines.append("| spawn → exit (ms) | not built | %s | n/a | n/a | n/a |" % " | ".join(figures))
    lines.append("")
    return lines
