#!/usr/bin/env python3
"""A release service on 127.0.0.1 for the self-update tests: static files plus a few misbehaving routes.

Usage: release_server.py ROOT   (prints "port N" once it listens)
  /status/CODE/...        answers CODE with an HTML page
  /redirect-http/PATH     302 to plain http://127.0.0.1:PORT/PATH
  /stall/PATH             sends the headers of PATH, then nothing
  /slow/PATH              sends PATH in 20 pieces over about two seconds
  /truncated/PATH         announces PATH's full length, sends half and closes
  /unsized/PATH           sends PATH without a Content-Length
  /echo-headers           the request's headers as JSON
  anything else           the file under ROOT
"""
import http.server
import json
import os
import sys
import time

root = os.path.abspath(sys.argv[1])


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def log_request(self, code="-", size="-"):
        # One line per request on standard output, for tests that wait for a request.
        print("%s %s %s" % (self.command, self.path, getattr(code, "value", code)), flush=True)

    def local_file(self, path):
        return os.path.join(root, path.split("?", 1)[0].lstrip("/"))

    def do_GET(self):
        parts = self.path.split("/", 2)
        route = parts[1] if len(parts) > 1 else ""
        rest = parts[2] if len(parts) > 2 else ""
        if route == "status":
            code = int(rest.split("/", 1)[0])
            body = b"<html><body><h1>Error</h1></body></html>"
            self.send_response(code)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif route == "redirect-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (self.server.server_port, rest))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif route in ("stall", "truncated", "unsized", "slow"):
            path = self.local_file(rest)
            size = os.path.getsize(path)
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            if route != "unsized":
                self.send_header("Content-Length", str(size))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            if route == "stall":
                time.sleep(300)
                return
            with open(path, "rb") as f:
                remaining = size // 2 if route == "truncated" else size
                piece = max(1, size // 20) if route == "slow" else 1 << 20
                while remaining > 0:
                    if route == "slow":
                        time.sleep(0.1)
                    block = f.read(min(remaining, piece))
                    if not block:
                        break
                    self.wfile.write(block)
                    remaining -= len(block)
            self.close_connection = True
        elif route == "echo-headers":
            body = json.dumps({k: v for k, v in self.headers.items()}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        else:
            super().do_GET()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("port %d" % server.server_port, flush=True)
server.serve_forever()
