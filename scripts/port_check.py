#!/usr/bin/env python3
"""Whether the fixed local ports are free, and if not, which process holds them: the demo, the test
runners and scripts/test serve 127.0.0.1:47300 (and the tests 47301) and must not meet another
program's pages there.

  port_check.py [--for NAME] PORT...   exits 0 if every port is free, else 1 with a line per taken port

Only this network namespace counts: a run in a namespace of its own has ports of its own.
"""

import errno
import os
import pathlib
import socket
import sys
from dataclasses import dataclass

ADDRESS = "127.0.0.1"


@dataclass
class Holder:
    pid: int
    name: str
    argv: list
    cwd: str

    @property
    def command(self):
        return " ".join(self.argv)

    def __str__(self):
        return f"{self.name} (pid {self.pid}: {self.command})"


def is_free(port):
    """False if another socket holds 127.0.0.1:`port`, as any of ours binds (over closed connections). Any
    other failure (no loopback in a bare namespace, say) is the server's to report when it binds."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((ADDRESS, port))
        except OSError as e:
            return e.errno != errno.EADDRINUSE
    return True


def _listening_inodes(port):
    inodes = set()
    # /proc/net is this process's network namespace.
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            rows = pathlib.Path(table).read_text().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            # local address "HEX_IP:HEX_PORT", state 0A = listening, then the socket's inode.
            if len(fields) > 9 and fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                inodes.add(f"socket:[{fields[9]}]")
    return inodes


def process(pid):
    """The process `pid` as a Holder, or None if it is gone or not ours to see."""
    try:
        name = pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
        argv = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().decode(errors="replace").split("\0")
        cwd = os.readlink(f"/proc/{pid}/cwd")
    except OSError:
        return None
    return Holder(int(pid), name, [a for a in argv if a], cwd)


def holder(port):
    """The process listening on `port`, or None if this user cannot see it."""
    sockets = _listening_inodes(port)
    if not sockets:
        return None
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
            if not any(os.readlink(f"/proc/{pid}/fd/{fd}") in sockets for fd in fds):
                continue
        except OSError:
            continue
        found = process(pid)
        if found:
            return found
    return None


def _runs(proc, tail):
    """True if one of `proc`'s arguments is a file whose path ends in `tail` (e.g. demo/serve.py)."""
    ending = pathlib.PurePath(tail).parts
    for arg in proc.argv[1:]:
        parts = pathlib.PurePath(os.path.normpath(os.path.join(proc.cwd, arg))).parts
        if parts[-len(ending):] == ending:
            return True
    return False


def demo_run(proc):
    """If `proc` is a demo server (demo/serve.py): the scripts/run that started it, or the server itself
    when it was started by hand; else None."""
    if proc is None or not _runs(proc, "demo/serve.py"):
        return None
    args = proc.argv
    if "--run-pid" in args[:-1] and args[args.index("--run-pid") + 1].isdigit():
        run = process(args[args.index("--run-pid") + 1])
        if run and _runs(run, "scripts/run"):
            return run
    return proc


def describe(port):
    """What holds `port`, for a message: "NAME (pid N: COMMAND LINE)"."""
    return str(holder(port) or "another program (this user cannot see which)")


def taken(ports):
    """"port P on 127.0.0.1 is already in use by HOLDER" for each taken port of `ports`."""
    return [f"port {p} on {ADDRESS} is already in use by {describe(p)}" for p in ports if not is_free(p)]


def main(argv):
    name = "ports"
    if argv[:1] == ["--for"]:
        name, argv = argv[1], argv[2:]
    if not argv or not all(a.isdigit() for a in argv):
        sys.stderr.write(__doc__)
        return 2
    lines = taken([int(a) for a in argv])
    for line in lines:
        sys.stderr.write(f"{name}: {line}\n")
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
