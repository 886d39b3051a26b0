#!/usr/bin/env python3
"""Fixture pages for the GUI tests, on 127.0.0.1 only.

  fixture_server.py --port 47300 [--log FILE]

Prints "ready <port>" once it listens (port 0 picks a free one). Routes:
  /slow/<seconds>/<path>   holds the response back, then serves <path> as below
  /<name>                  pages/<name>.html or pages/<name>
Every request is logged to FILE as one JSON line when it arrives, before any hold-back.
"""

import argparse
import errno
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, unquote

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
         ".json": "application/json", ".txt": "text/plain; charset=utf-8"}
MAX_HOLD = 120.0


class Handler(BaseHTTPRequestHandler):
    server_version = "fixture"
    log_lock = threading.Lock()
    log_path = None

    def log_message(self, *args):
        pass

    def record(self):
        if not self.log_path:
            return
        entry = {"method": self.command, "path": self.path, "time": time.time()}
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def do_GET(self):
        self.record()
        path = unquote(urlsplit(self.path).path)
        parts = path.split("/", 3)
        if len(parts) >= 3 and parts[1] == "slow":
            try:
                hold = min(float(parts[2]), MAX_HOLD)
            except ValueError:
                return self.answer(400, b"bad hold-back", ".txt")
            time.sleep(max(0.0, hold))
            path = "/" + (parts[3] if len(parts) > 3 else "blank")
        self.serve_page(path)

    def serve_page(self, path):
        name = path.strip("/") or "index"
        if ".." in name.split("/"):
            return self.answer(404, b"not found", ".txt")
        for candidate in (name + ".html", name):
            full = os.path.join(PAGES, candidate)
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    return self.answer(200, f.read(), os.path.splitext(full)[1])
        self.answer(404, b"<!doctype html><title>not found</title>", ".html")

    def answer(self, status, body, ext):
        try:
            self.send_response(status)
            self.send_header("Content-Type", TYPES.get(ext, "application/octet-stream"))
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


def bind(port, wait):
    """The server on 127.0.0.1:`port`, retrying for `wait` seconds while another listener holds it."""
    deadline = time.monotonic() + wait
    while True:
        try:
            return ThreadingHTTPServer(("127.0.0.1", port), Handler)
        except OSError as e:
            if e.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                raise
            time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log")
    parser.add_argument("--wait", type=float, default=0.0,
                        help="seconds to keep retrying while the port is held by someone else")
    args = parser.parse_args()
    Handler.log_path = args.log
    ThreadingHTTPServer.daemon_threads = True
    # Reuse covers only lingering closed connections; a live listener still makes the bind fail.
    ThreadingHTTPServer.allow_reuse_address = True
    try:
        server = bind(args.port, args.wait)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            sys.stderr.write("fixture_server: port %d on 127.0.0.1 is already in use; stop whatever holds it "
                             "(another test run or scripts/run) and try again\n" % args.port)
            return 2
        raise
    print("ready %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
