#!/usr/bin/env python3
"""Serves the demo workspace on the release origin (127.0.0.1:47300 in the Debug builds).

  serve.py [PORT] [--run-pid PID]   serves until stopped; prints one line once it listens. scripts/run
                                    names itself with --run-pid, so a second run can tell it is there.
  serve.py --check PORT             exits 0 if the port is free, else 1 with the message
"""
import errno
import http.server
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(ROOT.parent / "scripts"))
import port_check  # noqa: E402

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


def bind(port):
    """The server on 127.0.0.1:`port`; on failure the process ends with a message that names the port
    and, if it is taken, what holds it."""
    try:
        return http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            sys.exit(taken_message(port))
        sys.exit(f"demo: cannot serve on 127.0.0.1:{port}: {e.strerror}. The shell was not started.")


def taken_message(port):
    holder = port_check.holder(port)
    run = port_check.demo_run(holder)
    if run is not None and run is not holder:
        # Our own first run: its shell is open already, and a second would only hand its launch over.
        return (f"demo: scripts/run is already running (pid {run.pid}), and its demo server (pid {holder.pid}) "
                f"serves port {port}: use the shell it opened. No second shell was started.")
    who = holder or "another program (this user cannot see which)"
    return (f"demo: port {port} on 127.0.0.1 is already in use by {who}; "
            f"stop it, then run again. The shell was not started.")


def main():
    args = sys.argv[1:]
    if args[:1] == ["--check"]:
        bind(int(args[1])).server_close()
        return
    port = int(args[0]) if args and args[0].isdigit() else 47300
    server = bind(port)
    print(f"demo: serving the workspace on http://127.0.0.1:{port}/workspace", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
