#!/usr/bin/env python3
"""Benchmarks of the Linux build against a floor of our own stack, under Xvfb + openbox.

  bench/run.py [--rounds N] [--mode page|handoff|wine|launch|all] [--shell PATH] [--tools DIR] [--json FILE]

page     the shell and the floor program (GtkWindow + WebKitWebView) start alternately, each fresh
         (in dark also the equal-work floor, which sets GTK's dark preference as the shell must):
         spawn -> window mapped, spawn -> page requested from the server, spawn -> page painted (the
         page reports after load and two animation frames), peak RSS of the process tree, and frames of the window centre that
         showed neither the background nor the page; in light and in dark.
handoff  a later launch against a running first instance: spawn -> exit and spawn -> the first
         instance's window active, for the shell, a plain client doing one Unix-socket round trip,
         the same client linked to the C++ runtime (which the shell shares with its GTK module)
         and the same client linked to GTK and WebKit.
frame    a hostile peer's hand-off frame of 100 MiB (--frame-mib) of NUL bytes against a running first
         instance: the first instance's peak RSS (its own VmHWM) before and after, what of the frame
         was taken, and a later launch's spawn -> exit right after it.
launch   the default-browser launch's time on the calling (main) thread, in a process holding 400 MiB as
         a web engine's does, against the fork-and-wait launch it replaced (launch_bench beside the shell,
         bench/launch/launch_bench.cpp).
wine     the Windows build's later launch under Wine against a bare Win32 sender and the equal-work
         senders (the default icon loaded first, and also the command line split), bench/wine_bench.py.

Prints one table per mode; ratios are shell/floor per round, then their median.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "gui"))
import shelltest  # noqa: E402  (the display, the private folders)

RELEASE_PORT = shelltest.RELEASE_PORT
SOCKET_NAME = "com.tarnwick.desktop-sic.com.tarnwick.desktop-siw"
FLOOR_PORT = 47310
PAGE_COLOUR = "3366cc"
BACKGROUNDS = {"light": "f1f2f4", "dark": "0b0c0e"}
SETTLE_S = 1.0
RUN_TIMEOUT_S = 30.0
PAGE = ("<!doctype html><meta charset='utf-8'><title>Workspace</title>"
        "<body style='margin:0;background:#%s'><p>workspace</p><script>"
        "addEventListener('load',()=>requestAnimationFrame(()=>requestAnimationFrame("
        "()=>fetch('/painted',{cache:'no-store'}))));</script></body>" % PAGE_COLOUR).encode()


# ---- the page server

class PageServer:
    """Serves the page on 127.0.0.1:`port` and notes when it reports that it painted."""

    def __init__(self, port):
        self.port = port
        self.painted = []
        self.requested = []
        self.lock = threading.Lock()
        server = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path.startswith("/painted"):
                    with server.lock:
                        server.painted.append(time.monotonic_ns())
                    body, kind = b"", "text/plain"
                elif self.path.startswith("/workspace"):
                    with server.lock:
                        server.requested.append(time.monotonic_ns())
                    body, kind = PAGE, "text/html; charset=utf-8"
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        if not port_is_free(port):
            raise SystemExit("port %d on 127.0.0.1 is in use; stop what listens there first" % port)
        self.httpd = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return "http://127.0.0.1:%d/workspace" % self.port

    def painted_after(self, since):
        with self.lock:
            later = [t for t in self.painted if t > since]
        return later[0] if later else None

    def requested_after(self, since):
        with self.lock:
            later = [t for t in self.requested if t > since]
        return later[0] if later else None

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def port_is_free(port):
    """True when nothing listens on the port; takes nothing for itself."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(1.0)
        return probe.connect_ex(("127.0.0.1", port)) != 0


# ---- processes

def tree(pid):
    """`pid` and all its descendants that are still alive."""
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        try:
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return found


PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


def tree_rss(pid):
    total = 0
    for p in tree(pid):
        try:
            with open("/proc/%d/statm" % p) as f:
                total += int(f.read().split()[1]) * PAGE_SIZE
        except (OSError, IndexError, ValueError):
            pass
    return total


def peak_rss(pid):
    """The process's own peak resident size (VmHWM), in bytes."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def stop_tree(process):
    """Ends the program and everything it started (its own session), and waits until all are gone."""
    members = tree(process.pid)
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(os.path.exists("/proc/%d" % p) for p in members[1:]):
        time.sleep(0.02)
    for p in members[1:]:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Bench:
    def __init__(self, args):
        self.args = args
        self.tools = args.tools
        self.root = tempfile.mkdtemp(prefix="tarnwick-bench-")
        self.base_env = shelltest.private_environment(os.path.join(self.root, "display"))
        self.display = shelltest.Display()
        self.display.start(self.base_env)
        self.bus_pid = self.start_session_bus()
        self.runs = 0

    def start_session_bus(self):
        """A session bus of our own, as a desktop has: without one, whichever program starts first
        would pay for launching one, and it would outlive the run."""
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.base_env, stdout=subprocess.PIPE, text=True, check=True).stdout.split()
        self.base_env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        return int(out[1])

    def close(self):
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.display.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def tool(self, name):
        return os.path.join(self.tools, name)

    def fresh_env(self, theme=None):
        """Own XDG folders for every run; `theme` "dark" is remembered as the user's last theme."""
        self.runs += 1
        env = shelltest.private_environment(os.path.join(self.root, "run-%d" % self.runs), self.base_env)
        env["DISPLAY"] = self.base_env["DISPLAY"]
        if theme == "dark":
            config = os.path.join(env["XDG_CONFIG_HOME"], shelltest.IDENTIFIER)
            os.makedirs(config, exist_ok=True)
            with open(os.path.join(config, ".window-theme"), "w") as f:
                f.write("dark")
        return env

    # -- one start of a program, timed
    def start_timed(self, command, env, background, server):
        watcher = subprocess.Popen([self.tool("xwatch"), "map", "--bg", background, "--page", PAGE_COLOUR,
                                    "--timeout", str(RUN_TIMEOUT_S), "--interval", str(self.args.interval)], env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        if watcher.stdout.readline().strip() != "ready":
            raise RuntimeError("xwatch did not start")
        spawned = time.monotonic_ns()
        process = subprocess.Popen(command, env=env, start_new_session=True, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        watcher.stdin.write("%d\n" % process.pid)
        watcher.stdin.flush()
        peak, painted, settle_until = 0, None, None
        deadline = time.monotonic() + RUN_TIMEOUT_S
        while time.monotonic() < deadline:
            peak = max(peak, tree_rss(process.pid))
            if painted is None:
                painted = server.painted_after(spawned)
            if painted is not None and watcher.poll() is not None and settle_until is None:
                settle_until = time.monotonic() + SETTLE_S
            if settle_until is not None and time.monotonic() > settle_until:
                break
            if process.poll() is not None:
                break
            time.sleep(0.01)
        seen = json.loads(watcher.communicate(timeout=RUN_TIMEOUT_S)[0] or "{}")
        requested = server.requested_after(spawned)
        return process, {
            "requested_ms": (requested - spawned) / 1e6 if requested else None,
            "mapped_ms": (seen["mapped_ns"] - spawned) / 1e6 if seen.get("mapped_ns") else None,
            "painted_ms": (painted - spawned) / 1e6 if painted else None,
            "on_screen_ms": (seen["page_ns"] - spawned) / 1e6 if seen.get("page_ns") else None,
            "peak_rss_mb": peak / 1e6,
            "wrong_frames": seen.get("wrong"),
            "wrong_colours": seen.get("wrong_colours", {}),
            "samples": seen.get("samples"),
            "changes": seen.get("changes"),
            "window": seen.get("window"),
        }

    # ---- mode page
    def page_mode(self):
        shell_server, floor_server = PageServer(RELEASE_PORT), PageServer(FLOOR_PORT)
        results = {}
        try:
            for theme in self.args.themes:
                background = BACKGROUNDS[theme]
                rounds = []
                # In dark the shell must also set GTK's dark preference: the equal-work floor does too.
                names = ("shell", "floor", "floor_dark") if theme == "dark" else ("shell", "floor")
                for _ in range(self.args.rounds):
                    one = {}
                    for name in names:
                        env = self.fresh_env(theme)
                        if name == "shell":
                            command, server = [self.args.shell], shell_server
                        else:
                            command = [self.tool("floor"), "--background", background]
                            command += ["--dark"] if name == "floor_dark" else []
                            command.append(floor_server.url)
                            server = floor_server
                        process, one[name] = self.start_timed(command, env, background, server)
                        stop_tree(process)
                    rounds.append(one)
                results[theme] = rounds
        finally:
            shell_server.stop()
            floor_server.stop()
        return results

    # ---- mode handoff
    def wait_minimised(self, env, window):
        shelltest.x(env, "xdotool", "windowminimize", str(window))
        shelltest.poll(lambda: "_NET_WM_STATE_HIDDEN" in shelltest.x(env, "xprop", "-id", str(window),
                                                                      "_NET_WM_STATE", check=False),
                       what="the window to be minimised")

    def later_launch(self, env, window, command):
        self.wait_minimised(env, window)
        watcher = subprocess.Popen([self.tool("xwatch"), "active", "--window", str(window), "--timeout", "15"],
                                   env=env, stdout=subprocess.PIPE, text=True)
        if watcher.stdout.readline().strip() != "ready":
            raise RuntimeError("xwatch did not start")
        out = subprocess.run([self.tool("spawn")] + command, env=env, stdout=subprocess.PIPE, text=True,
                             check=True, timeout=30).stdout.split()
        spawned, exited, status = int(out[0]), int(out[1]), int(out[2])
        active = json.loads(watcher.communicate(timeout=20)[0] or "{}").get("active_ns")
        if status != 0:
            raise RuntimeError("%s exited with %d" % (command[0], status))
        return {"exit_ms": (exited - spawned) / 1e6, "active_ms": (active - spawned) / 1e6 if active else None}

    def handoff_mode(self):
        shell_server, floor_server = PageServer(RELEASE_PORT), PageServer(FLOOR_PORT)
        background = BACKGROUNDS["light"]
        rounds = []
        try:
            for _ in range(self.args.rounds):
                one = {}
                # The shell: a first instance, then later launches of the same program.
                env = self.fresh_env()
                first, seen = self.start_timed([self.args.shell], env, background, shell_server)
                try:
                    one["shell"] = [self.later_launch(env, seen["window"], [self.args.shell])
                                    for _ in range(self.args.launches)]
                finally:
                    stop_tree(first)
                # The floor: the same first-instance work, with the two clients.
                env = self.fresh_env()
                sock = os.path.join(env["XDG_RUNTIME_DIR"], "floor.sock")
                first, seen = self.start_timed([self.tool("floor"), "--background", background, "--listen", sock,
                                                floor_server.url], env, background, floor_server)
                try:
                    for name, client in (("socket", "handoff_client"), ("cxx_linked", "handoff_client_cxx"),
                                         ("gtk_linked", "handoff_client_gtk")):
                        one[name] = [self.later_launch(env, seen["window"], [self.tool(client), sock])
                                     for _ in range(self.args.launches)]
                finally:
                    stop_tree(first)
                rounds.append(one)
        finally:
            shell_server.stop()
            floor_server.stop()
        return rounds


    # ---- mode frame
    def frame_mode(self):
        server = PageServer(RELEASE_PORT)
        rounds = []
        size = self.args.frame_mib << 20
        try:
            for _ in range(self.args.rounds):
                env = self.fresh_env()
                first, seen = self.start_timed([self.args.shell], env, BACKGROUNDS["light"], server)
                try:
                    runtime = os.path.join(env["XDG_RUNTIME_DIR"], "display-" + env["DISPLAY"])
                    before = peak_rss(first.pid)
                    sent, answer, started = 0, b"", time.monotonic()
                    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
                        peer.connect(os.path.join(runtime, SOCKET_NAME))
                        peer.settimeout(60)
                        chunk = b"\0" * (1 << 20)
                        try:
                            peer.sendall(struct.pack("<QIB", 1543, size, 1))
                            while sent < size:
                                sent += peer.send(chunk[:size - sent])
                            answer = peer.recv(1)
                        except (BrokenPipeError, ConnectionResetError):
                            pass
                    closed_ms = (time.monotonic() - started) * 1000
                    time.sleep(SETTLE_S)
                    out = subprocess.run([self.tool("spawn"), self.args.shell], env=env, stdout=subprocess.PIPE,
                                         text=True, check=True, timeout=30).stdout.split()
                    rounds.append({"frame_mib": self.args.frame_mib, "peak_before_mb": before / 1e6,
                                   "peak_after_mb": peak_rss(first.pid) / 1e6, "payload_taken_mb": sent / 1e6, "answered": answer != b"",
                                   "closed_ms": closed_ms, "later_exit_ms": (int(out[1]) - int(out[0])) / 1e6})
                finally:
                    stop_tree(first)
        finally:
            server.stop()
        return rounds


# ---- the tables

def frame_table(rounds):
    lines = ["Hostile hand-off frame of %d MiB of NUL bytes (%d rounds; median [min–max])"
             % (rounds[0]["frame_mib"] if rounds else 0, len(rounds)),
             "| metric | first instance |", "|---|---|"]
    for key, label in (("peak_before_mb", "peak RSS before (MB, VmHWM)"),
                       ("peak_after_mb", "peak RSS after the frame (MB, VmHWM)"),
                       ("payload_taken_mb", "payload the sender got out before the close (MB)"),
                       ("closed_ms", "header sent → connection closed (ms)"),
                       ("later_exit_ms", "next later launch: spawn → exit (ms)")):
        lines.append("| %s | %s |" % (label, spread([r[key] for r in rounds])))
    lines.append("| answered | %d of %d |" % (sum(r["answered"] for r in rounds), len(rounds)))
    lines.append("")
    return lines


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    return "%.1f [%.1f–%.1f]" % (statistics.median(values), min(values), max(values))


def median_ratio(pairs):
    ratios = [a / b for a, b in pairs if a is not None and b]
    return "%.3f" % statistics.median(ratios) if ratios else "n/a"


def page_table(results):
    lines = []
    for theme, rounds in results.items():
        # The equal-work floor does what the shell must for the theme; "floor" sets no theme at all.
        equal = "floor_dark" if "floor_dark" in rounds[0] else None
        lines.append("Start-up, %s theme (%d rounds; median [min–max])" % (theme, len(rounds)))
        if equal:
            lines.append("| metric | shell | floor | equal-work floor | shell/floor | shell/equal-work |")
            lines.append("|---|---|---|---|---|---|")
        else:
            lines.append("| metric | shell | floor (equal work) | shell/floor |")
            lines.append("|---|---|---|---|")
        for key, label in (("mapped_ms", "spawn → window mapped (ms)"), ("requested_ms", "spawn → page requested (ms)"),
                           ("painted_ms", "spawn → page painted (ms)"),
                           ("on_screen_ms", "spawn → page on screen (ms)"), ("peak_rss_mb", "peak tree RSS (MB)")):
            shell = [r["shell"][key] for r in rounds]
            floor = [r["floor"][key] for r in rounds]
            cells = [label, spread(shell), spread(floor)]
            if equal:
                cells.append(spread([r[equal][key] for r in rounds]))
            cells.append(median_ratio(zip(shell, floor)))
            if equal:
                cells.append(median_ratio(zip(shell, [r[equal][key] for r in rounds])))
            lines.append("| %s |" % " | ".join(cells))
        width = 6 if equal else 4

        def row(*cells):
            return "| %s |" % " | ".join(list(cells) + [""] * (width - len(cells)))

        diff = [r["shell"]["peak_rss_mb"] - r["floor"]["peak_rss_mb"] for r in rounds]
        lines.append(row("peak tree RSS, shell − floor (MB)", spread(diff)))
        if equal:
            diff = [r["shell"]["peak_rss_mb"] - r[equal]["peak_rss_mb"] for r in rounds]
            lines.append(row("peak tree RSS, shell − equal-work floor (MB)", spread(diff)))
        names = ("shell", "floor", equal) if equal else ("shell", "floor")
        lines.append(row("wrong-colour frames before the page (per run)",
                         *(" ".join(str(r[n]["wrong_frames"]) for r in rounds) for n in names)))
        lines.append("")
    return lines


def handoff_table(rounds):
    def per_round(name, key):
        return [statistics.median([l[key] for l in r[name] if l[key] is not None] or [float("nan")])
                for r in rounds]

    lines = ["Later launch (%d rounds of %d launches; per-round medians: median [min–max])"
             % (len(rounds), len(rounds[0]["shell"]) if rounds else 0),
             "| metric | shell | socket client | C++-runtime-linked client | GTK/WebKit-linked client | shell/socket "
             "| shell/C++-linked | shell/GTK-linked |",
             "|---|---|---|---|---|---|---|---|"]
    for key, label in (("exit_ms", "spawn → exit (ms)"), ("active_ms", "spawn → window active (ms)")):
        s, c, x, g = (per_round(name, key) for name in ("shell", "socket", "cxx_linked", "gtk_linked"))
        lines.append("| %s |" % " | ".join([label, spread(s), spread(c), spread(x), spread(g), median_ratio(zip(s, c)),
                                            median_ratio(zip(s, x)), median_ratio(zip(s, g))]))
    lines.append("")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--launches", type=int, default=3, help="later launches per first instance")
    parser.add_argument("--mode", choices=("page", "handoff", "frame", "wine", "launch", "all"), default="all")
    parser.add_argument("--shell", default=os.path.join(SOURCE_DIR, "build", "linux", "tarnwick"))
    parser.add_argument("--tools", default=os.path.join(SOURCE_DIR, "build", "bench"))
    parser.add_argument("--windows-shell", default=os.path.join(SOURCE_DIR, "build", "windows", "tarnwick.exe"))
    parser.add_argument("--interval", type=int, default=50,
                        help="longest ms between samples of the window centre (it is sampled on every change too)")
    parser.add_argument("--themes", nargs="+", choices=sorted(BACKGROUNDS), default=["light", "dark"])
    parser.add_argument("--frame-mib", type=int, default=100, help="the size of the frame mode's frame")
    parser.add_argument("--json", help="also write the raw figures to this file")
    args = parser.parse_args()
    args.shell, args.tools = os.path.abspath(args.shell), os.path.abspath(args.tools)
    args.windows_shell = os.path.abspath(args.windows_shell)

    raw = {}

    def show(lines):
        print("\n".join(lines), flush=True)

    bench = Bench(args)
    try:
        if args.mode in ("page", "all"):
            raw["page"] = bench.page_mode()
            show(page_table(raw["page"]))
        if args.mode in ("handoff", "all"):
            raw["handoff"] = bench.handoff_mode()
            show(handoff_table(raw["handoff"]))
        if args.mode in ("frame", "all"):
            raw["frame"] = bench.frame_mode()
            show(frame_table(raw["frame"]))
        if args.mode in ("launch", "all"):
            tool = os.path.join(os.path.dirname(args.shell), "bench", "launch", "launch_bench")
            out = subprocess.run([tool, "--launches", str(max(100, 100 * args.rounds))], capture_output=True,
                                 text=True, timeout=600, env=bench.base_env)
            raw["launch"] = out.stdout
            show(["Default-browser launch", "", "```"] + out.stdout.splitlines() + ["```", ""])
        if args.mode in ("wine", "all"):
            import wine_bench
            try:
                raw["wine"], wine_lines = wine_bench.run(args, bench.base_env, args.tools)
            except (OSError, subprocess.SubprocessError, RuntimeError) as error:
                wine_lines = ["Windows build under Wine: not measured (%s)" % error, ""]
            show(wine_lines)
    finally:
        bench.close()
        if args.json:
            with open(args.json, "w") as f:
                json.dump(raw, f, indent=1)


if __name__ == "__main__":
    main()
