#!/usr/bin/env python3
"""A long run of web-process kills against the Linux program, under Xvfb + openbox. Not a test and
not in CI: it takes minutes, and the --early timing ends the program in WebKit's own launcher.

  bench/web_process_kills.py [--shell PATH] [--bursts N] [--pause S] [--early N] [--bare PATH] [--json FILE]

bursts  N bursts as the GUI test makes them (tests/gui/offline_test.py): the page's web process is
        killed each time the page is back, until the reload rule stops and the offline page shows;
        then Retry. After every kill the program must be alive, and after every burst the page back.
        Within a minute of a burst the next one's first kill stops the reloading again; --pause 61 between
        bursts gives each one the whole rule (reloaded at once, then after 5 s, then stopped).
early   N runs of the program in which every new web process is killed the moment it appears, before it
        has told WebKit's launcher its process id, until the program ends or 30 kills are done. Prints how
        each run ended: alive, or the signal and the last line of WebKit's diagnostic.
bare    with --early: the same runs of bench/bare_reload.c (build/bench/bare_reload) in place of the program,
        a page in a web view reloaded whenever its process ends and nothing else, for what WebKit does alone.

Prints one line per burst or run and a summary; run it in a network namespace of its own (port 47300):
  unshare -n sh -c 'ip link set lo up && exec "$@"' sh bench/web_process_kills.py --bursts 20
"""

import argparse
import json
import os
import signal
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "gui"))
import shelltest  # noqa: E402
import offline_test  # noqa: E402

ARGS = None
RESULTS = {"bursts": [], "early": []}


def process_age_ms(pid):
    """How long ago the process started, in ms (at the kernel clock's 10 ms steps)."""
    with open("/proc/%d/stat" % pid) as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    return (uptime - start_ticks / os.sysconf("SC_CLK_TCK")) * 1000.0


class KillRun(offline_test.Offline):
    def test_bursts(self):
        server = self.serve()
        self.start_shell()
        self.wait_pixel(offline_test.WORKSPACE_BLUE)
        for burst in range(1, ARGS.bursts + 1):
            if burst > 1:
                time.sleep(ARGS.pause)
            started = time.monotonic()
            kills = self.kill_burst(server)
            RESULTS["bursts"].append({"burst": burst, "kills": kills, "seconds": round(time.monotonic() - started, 2)})
            print("burst %d: %d kills, shell alive, page back by Retry after %.1f s" %
                  (burst, kills, time.monotonic() - started), flush=True)

    def test_early(self):
        server = self.serve()
        for run in range(1, ARGS.early + 1):
            if ARGS.bare:
                self.program = self.start_program(["http://127.0.0.1:%d/workspace" % shelltest.RELEASE_PORT] +
                                                  ([str(ARGS.bare_delay)] if ARGS.bare_delay else []))
                self.window = self.find_window(self.program.pid, title="Tarnwick")
            else:
                self.start_shell()
            self.wait_pixel(offline_test.WORKSPACE_BLUE)
            kills, seen, ages = 0, set(), []
            deadline = time.monotonic() + 120
            while self.program.process.poll() is None and kills < 30 and time.monotonic() < deadline:
                process = self.web_process()
                if process is None or process in seen:
                    # Retry on the offline page, so that a new process comes.
                    button = self.find_colour(offline_test.BUTTON["light"])
                    if button:
                        shelltest.x(self.env, "xdotool", "mousemove", "--window", str(self.window), str(button[0]),
                                    str(button[1]), "click", "1", check=False)
                        time.sleep(0.3)
                    time.sleep(0.001)
                    continue
                seen.add(process)
                try:
                    age = process_age_ms(process)
                    os.kill(process, signal.SIGKILL)
                    kills += 1
                    ages.append(age)
                except (ProcessLookupError, FileNotFoundError):
                    pass
            code = self.program.process.poll()
            if code is None:
                outcome = "alive"
            else:
                lines = [l for l in self.program.stderr().splitlines() if l.strip()]
                outcome = "ended by %s: %s" % (signal.Signals(-code).name if code < 0 else "exit %d" % code,
                                               lines[-1] if lines else "")
            RESULTS["early"].append({"run": run, "kills": kills, "outcome": outcome, "ages_ms": ages})
            print("early run %d: %d kills (each at its process's age in ms: %s), %s" %
                  (run, kills, " ".join("%.0f" % a for a in ages), outcome), flush=True)
            self.program.stop()


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", default=shelltest.PROGRAM)
    parser.add_argument("--bursts", type=int, default=20)
    parser.add_argument("--pause", type=float, default=0.0, help="seconds between bursts")
    parser.add_argument("--early", type=int, default=0)
    parser.add_argument("--bare", help="with --early, this program in place of the shell (build/bench/bare_reload)")
    parser.add_argument("--bare-delay", type=int, default=0, help="the bare program reloads this many ms after an end")
    parser.add_argument("--json", help="also write the results to this file")
    ARGS = parser.parse_args()
    shelltest.PROGRAM = os.environ["TARNWICK_PROGRAM"] = os.path.abspath(ARGS.bare or ARGS.shell)
    names = (["test_bursts"] if ARGS.bursts else []) + (["test_early"] if ARGS.early else [])
    suite = unittest.TestSuite(KillRun(name) for name in names)
    outcome = unittest.TextTestRunner(verbosity=1).run(suite)
    bursts = RESULTS["bursts"]
    if bursts:
        print("%d bursts, %d kills, the shell alive after every one" % (len(bursts), sum(b["kills"] for b in bursts))
              if outcome.wasSuccessful() else "bursts: failed after %d" % len(bursts))
    if RESULTS["early"]:
        ended = [r for r in RESULTS["early"] if r["outcome"] != "alive"]
        print("early kills: %d of %d runs ended the program" % (len(ended), len(RESULTS["early"])))
    if ARGS.json:
        with open(ARGS.json, "w") as f:
            json.dump(RESULTS, f, indent=1)
    return 0 if outcome.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
