#!/usr/bin/env python3
"""Fixture pages for the GUI tests, on 127.0.0.1 only.

  fixture_server.py --port 47300 [--log FILE] [--pages DIR] [--hold PATH=SECONDS ...] [--error PATH=STATUS[:text] ...]

Prints "ready <port>" once it listens (port 0 picks a free one). Routes:
  /slow/<seconds>/<path>   holds the response back, then serves <path> as below
  /redirect/<code>?to=URL  answers with that redirect status (301, 302, 303, 307, 308) to URL
  /status/<code>           answers with that error status and the server's bare error page (no styles)
  /status/<code>:text      the same status with a bare plain-text answer
  /<name>                  DIR/<name>.html or DIR/<name>, then pages/<name>.html or pages/<name>
  POST /orders             queues the body (script text) for the page's driver; answers its number
  GET /orders/next         the driver's long poll: the next queued order as JSON, each delivered once
  POST /report             a driver's report; logged with its body
  POST /release            ends every --hold at once, for this request and all later ones
--hold delays one exact path as /slow/ does, and --error answers one as /status/ does, for addresses the
test cannot choose (the program's own page).
Every request is logged to FILE as one JSON line when it arrives, before any hold-back; the
driver's long polls are not.
"""

import argparse
import errno
import json
import os
import select
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit, unquote

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
         ".json": "application/json", ".txt": "text/plain; charset=utf-8"}
MAX_HOLD = 120.0
POLL_SECONDS = 15.0


class Orders:
    """Scripts queued by the test, handed out one by one to whichever driver asks first."""

    def __init__(self):
        self.cond = threading.Condition()
        self.queue = []
        self.count = 0

    def add(self, code):
        with self.cond:
            self.count += 1
            self.queue.append({"id": self.count, "code": code})
            self.cond.notify_all()
            return self.count

    def take(self, timeout, alive):
        """The next order, or None after `timeout` or once the asker is gone (its page navigated away)."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while not self.queue:
                left = deadline - time.monotonic()
                if left <= 0 or not alive():
                    return None
                self.cond.wait(min(left, 0.25))
            return self.queue.pop(0) if alive() else None

    def put_back(self, order):
        with self.cond:
            self.queue.insert(0, order)
            self.cond.notify_all()


class Handler(BaseHTTPRequestHandler):
    server_version = "fixture"
    log_lock = threading.Lock()
    log_path = None
    extra_pages = None
    holds = {}
    errors = {}
    released = threading.Event()
    orders = Orders()

    def log_message(self, *args):
        pass

    def record(self, body=None):
        if not self.log_path:
            return
        entry = {"method": self.command, "path": self.path, "time": time.time()}
        if body is not None:
            entry["body"] = body
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def do_GET(self):
        path = unquote(urlsplit(self.path).path)
        if path == "/orders/next":
            order = self.orders.take(POLL_SECONDS, self.connection_alive)
            if order is None:
                return self.answer(204, b"", ".txt")
            if not self.answer(200, json.dumps(order).encode(), ".json"):
                self.orders.put_back(order)
            return None
        self.record()
        if path in self.holds:
            self.released.wait(self.holds[path])
        parts = path.split("/", 3)
        if path in self.errors or (len(parts) == 3 and parts[1] == "status"):
            status, _, kind = (self.errors.get(path) or parts[2]).partition(":")
            code = int(status) if status.isdigit() else 0
            if not 400 <= code <= 599:
                return self.answer(400, b"bad status", ".txt")
            if kind == "text":
                # A server's bare answer in plain text, as many a proxy or framework gives.
                return self.answer(code, ("%d %s\n" % (code, self.responses.get(code, ("",))[0])).encode(), ".txt")
            return self.send_error(code)
        if len(parts) == 3 and parts[1] == "redirect":
            target = parse_qs(urlsplit(self.path).query).get("to", [""])[0]
            if parts[2] not in ("301", "302", "303", "307", "308") or not target:
                return self.answer(400, b"bad redirect", ".txt")
            return self.answer(int(parts[2]), b"", ".txt", {"Location": target})
        if len(parts) >= 3 and parts[1] == "slow":
            try:
                hold = min(float(parts[2]), MAX_HOLD)
            except ValueError:
                return self.answer(400, b"bad hold-back", ".txt")
            time.sleep(max(0.0, hold))
            path = "/" + (parts[3] if len(parts) > 3 else "blank")
        self.serve_page(path)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(min(length, 1 << 20)).decode("utf-8", "replace")
        path = urlsplit(self.path).path
        if path == "/orders":
            return self.answer(200, str(self.orders.add(body)).encode(), ".txt")
        if path == "/release":
            self.released.set()
            return self.answer(204, b"", ".txt")
        self.record(body)
        if path == "/report":
            return self.answer(204, b"", ".txt")
        self.answer(404, b"not found", ".txt")

    def serve_page(self, path):
        name = path.strip("/") or "index"
        if ".." in name.split("/"):
            return self.answer(404, b"not found", ".txt")
        for folder in ([self.extra_pages] if self.extra_pages else []) + [PAGES]:
            for candidate in (name + ".html", name):
                full = os.path.join(folder, candidate)
                if os.path.isfile(full):
                    with open(full, "rb") as f:
                        return self.answer(200, f.read(), os.path.splitext(full)[1])
        self.answer(404, b"<!doctype html><title>not found</title>", ".html")

    def connection_alive(self):
        # A waiting long poll has nothing more to send: anything readable is the peer closing.
        readable, _, _ = select.select([self.connection], [], [], 0)
        return not readable

    def answer(self, status, body, ext, headers=None):
        try:
            self.send_response(status)
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.send_header("Content-Type", TYPES.get(ext, "application/octet-stream"))
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            return True
        except (BrokenPipeError, ConnectionResetError):
            return False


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
    parser.add_argument("--pages", help="a folder searched before the built-in pages")
    parser.add_argument("--hold", action="append", default=[], metavar="PATH=SECONDS")
    parser.add_argument("--error", action="append", default=[], metavar="PATH=STATUS[:text]",
                        help="answer PATH with an error page of STATUS, in HTML or (:text) plain text")
    parser.add_argument("--wait", type=float, default=0.0,
                        help="seconds to keep retrying while the port is held by someone else")
    args = parser.parse_args()
    Handler.log_path = args.log
    Handler.extra_pages = args.pages
    for hold in args.hold:
        path, _, seconds = hold.rpartition("=")
        Handler.holds[path] = min(float(seconds), MAX_HOLD)
    for error in args.error:
        path, _, status = error.rpartition("=")
        Handler.errors[path] = status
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
