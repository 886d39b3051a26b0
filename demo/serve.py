#!/usr/bin/env python3
"""Serves the demo workspace on the release origin (127.0.0.1:47300 in the Debug builds).

  serve.py [PORT]           serves until stopped; prints one line once it listens
  serve.py --check PORT     exits 0 if the port is free, else 1 with the message
"""
import errno
import http.server
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent
ICON = ROOT.parent / "icons" / "128x128.png"
ROUTES = {"/workspace": (ROOT / "workspace.html", "text/html; charset=utf-8"), "/icon.png": (ICON, "image/png")}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/":
            self.send_response(302)
            self.send_header("Location", "/workspace")
            self.end_headers()
            return
        route = ROUTES.get(path)
        if route is None or not route[0].exists():
            self.send_error(404)
            return
        body = route[0].read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", route[1])
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        sys.stderr.write("demo: " + (fmt % args) + "\n")


def listening_inodes(port):
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            # local address "HEX_IP:HEX_PORT", state 0A = listening, then the socket's inode.
            if len(fields) > 9 and fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                inodes.add(f"socket:[{fields[9]}]")
    return inodes


def holder(port):
    """The process listening on `port`, as "NAME (pid N: COMMAND LINE)", or None if it cannot be seen."""
    sockets = listening_inodes(port)
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
            if not any(os.readlink(f"/proc/{pid}/fd/{fd}") in sockets for fd in fds):
                continue
            name = pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
            command = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        return f"{name} (pid {pid}: {command.strip()})"
    return None


def bind(port):
    """The server on 127.0.0.1:`port`; on failure the process ends with a message that names the port
    and, if it is taken, what holds it."""
    try:
        return http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            who = holder(port) or "another program (this user cannot see which)"
            sys.exit(f"demo: port {port} on 127.0.0.1 is already in use by {who}; "
                     f"stop it, then run again. The shell was not started.")
        sys.exit(f"demo: cannot serve on 127.0.0.1:{port}: {e.strerror}. The shell was not started.")


def main():
    args = sys.argv[1:]
    if args[:1] == ["--check"]:
        bind(int(args[1])).server_close()
        return
    port = int(args[0]) if args else 47300
    server = bind(port)
    print(f"demo: serving the workspace on http://127.0.0.1:{port}/workspace", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
