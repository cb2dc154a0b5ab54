#!/usr/bin/python3
"""Serves the built page on 127.0.0.1 as the board serves it: each file as
FILE.br or FILE.gz (written beside it by the build) when the browser takes
that encoding, names that carry their content's hash (NAME.HASH.EXT) kept
by browsers for a year, every other file with an ETag that the browser
must check again (no-cache), answered 304 when it has not changed.

Usage: serve_page.py DIR [PORT]   (PORT 8000 by default; 0 picks a free one)
"""
import email.utils
import hashlib
import http.server
import io
import os
import re
import sys

# NAME.HASH.EXT, as web/offline_worker.cmake names the big files.
HASHED = re.compile(r"\.[0-9a-f]{8,}\.[a-z0-9]+$")

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".wasm": "application/wasm", ".data": "application/octet-stream",
         ".webmanifest": "application/manifest+json", ".png": "image/png",
         ".css": "text/css; charset=utf-8", ".json": "application/json",
         ".rep": "application/octet-stream"}

# The encodings the build writes, best first: (Content-Encoding, suffix).
ENCODINGS = [("br", ".br"), ("gzip", ".gz")]


def accepted(header):
    """The codings an Accept-Encoding header takes (q=0 refuses one)."""
    taken = set()
    for item in (header or "").split(","):
        parts = [p.strip() for p in item.split(";")]
        name = parts[0].lower()
        refused = any(re.fullmatch(r"q=0(\.0*)?", p.replace(" ", "")) for p in parts[1:])
        if name and not refused:
            taken.add(name)
    return taken


class PageHandler(http.server.SimpleHTTPRequestHandler):
    """GET and HEAD of the page's files, compressed and cached as above.
    Requests other than GET and HEAD are refused by the base class (501)."""

    # One request line and its headers are all a client may send; the base
    # class stops reading a line at 64 KB and a request at 100 headers.
    timeout = 30
    protocol_version = "HTTP/1.1"

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split("?", 1)[0].endswith("/"):
                return super().send_head()  # the redirect to DIR/
            path = os.path.join(path, "index.html")
        if not os.path.isfile(path) or path.endswith((".gz", ".br")):
            self.send_error(404, "File not found")
            return None
        coding, served = None, path
        taken = accepted(self.headers.get("Accept-Encoding"))
        for name, suffix in ENCODINGS:
            if name in taken and os.path.isfile(path + suffix):
                coding, served = name, path + suffix
                break
        with open(served, "rb") as f:
            body = f.read()
        tag = '"%s%s"' % (hashlib.sha256(body).hexdigest()[:24], "-" + coding if coding else "")
        self.send_response(200 if self.headers.get("If-None-Match") != tag else 304)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(path)[1],
                                                   "application/octet-stream"))
        self.send_header("Vary", "Accept-Encoding")
        if HASHED.search(path):
            self.send_header("Cache-Control", "public, max-age=31536000, immutable")
        else:
            self.send_header("Cache-Control", "no-cache")
        self.send_header("ETag", tag)
        self.send_header("Last-Modified", email.utils.formatdate(os.path.getmtime(served),
                                                                 usegmt=True))
        if coding:
            self.send_header("Content-Encoding", coding)
        if self.headers.get("If-None-Match") == tag:
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) not in (2, 3) or not os.path.isdir(sys.argv[1]):
        print(__doc__)
        return 2
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 8000
    handler = lambda *a, **k: PageHandler(*a, directory=sys.argv[1], **k)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    print("Zelvo in the browser: http://127.0.0.1:%d/ (Ctrl-C stops the server)"
          % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
