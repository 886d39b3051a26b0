#!/usr/bin/env python3
"""Serves the demo workspace on the release origin (127.0.0.1:47300 in the Debug builds)."""
import http.server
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


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 47300
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    except OSError as e:
        sys.exit(f"demo: cannot serve on 127.0.0.1:{port}: {e.strerror}; is another copy running?")
    print(f"demo: serving the workspace on http://127.0.0.1:{port}/workspace", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
