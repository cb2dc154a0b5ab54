#!/usr/bin/python3
"""./dev web's server (tools/serve_page.py) as a process on a free loopback
port, over a small page: what each request gets, by the encodings it
accepts and the validator it holds.

Usage: serve_page_test.py SERVE_PAGE_PY
"""
import gzip
import http.client
import os
import re
import subprocess
import sys
import tempfile

PAGE = {
    "index.html": b"<!doctype html><title>Zelvo</title>" + b"<p>the page</p>" * 50,
    "Zelvo.0123abcd.js": b"var zelvo = 1;\n" * 100,
    "Zelvo.89abcdef01.wasm": b"\0asm" + bytes(200),
    "icons/zelvo-192.png": b"\x89PNG not really",
}
# The copies the build writes: .gz and .br beside the files they shrink; the
# icon has none, as a PNG does not shrink.
COPIES = {"index.html.gz": gzip.compress(PAGE["index.html"], mtime=0),
          "index.html.br": b"brotli stands in",
          "Zelvo.0123abcd.js.gz": gzip.compress(PAGE["Zelvo.0123abcd.js"], mtime=0)}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = tempfile.mkdtemp(prefix="serve-page-test.")
    for name, data in list(PAGE.items()) + list(COPIES.items()):
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    server = subprocess.Popen([sys.executable, sys.argv[1], folder, "0"],
                              stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            print("the server did not say where it listens: %r" % line)
            return 1
        port = int(match.group(1))

        def ask(method, path, **headers):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
            connection.request(method, path, headers=headers)
            response = connection.getresponse()
            body = response.read()
            connection.close()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, body

        # Path, Accept-Encoding, and what must come back: the status, the
        # coding, the body, the Cache-Control.
        keep = "public, max-age=31536000, immutable"
        cases = [
            ("/index.html", "gzip, deflate, br", 200, "br", COPIES["index.html.br"], "no-cache"),
            ("/index.html", "gzip, deflate", 200, "gzip", COPIES["index.html.gz"], "no-cache"),
            ("/index.html", "br;q=0, gzip", 200, "gzip", COPIES["index.html.gz"], "no-cache"),
            ("/index.html", "", 200, None, PAGE["index.html"], "no-cache"),
            ("/", "identity", 200, None, PAGE["index.html"], "no-cache"),
            ("/Zelvo.0123abcd.js", "gzip, br", 200, "gzip", COPIES["Zelvo.0123abcd.js.gz"], keep),
            ("/Zelvo.89abcdef01.wasm", "gzip, br", 200, None, PAGE["Zelvo.89abcdef01.wasm"],
             keep),
            ("/icons/zelvo-192.png", "gzip, br", 200, None, PAGE["icons/zelvo-192.png"],
             "no-cache"),
            ("/index.html.gz", "gzip", 404, None, None, None),
            ("/../../etc/passwd", "", 404, None, None, None),
            ("/missing.js", "gzip", 404, None, None, None),
        ]
        for path, accepts, status, coding, body, cache in cases:
            got, headers, data = ask("GET", path, **{"Accept-Encoding": accepts})
            what = "GET %s (Accept-Encoding: %s)" % (path, accepts)
            check(got == status, "%s: status %d, not %d" % (what, got, status))
            if status != 200:
                continue
            check(headers.get("content-encoding") == coding,
                  "%s: Content-Encoding %r" % (what, headers.get("content-encoding")))
            check(data == body, "%s: another body (%d bytes)" % (what, len(data)))
            check(headers.get("cache-control") == cache,
                  "%s: Cache-Control %r" % (what, headers.get("cache-control")))
            check("Accept-Encoding" in headers.get("vary", ""), "%s: no Vary" % what)
            # The same validator back: nothing but the headers.
            again, _, data = ask("GET", path, **{"Accept-Encoding": accepts,
                                                 "If-None-Match": headers.get("etag", "")})
            check(again == 304 and data == b"", "%s again with its ETag: %d, %d bytes"
                  % (what, again, len(data)))
        # Two encodings of a file are two representations: two validators.
        tags = {ask("GET", "/index.html", **{"Accept-Encoding": a})[1].get("etag")
                for a in ("br", "gzip", "")}
        check(len(tags) == 3, "the encodings of index.html share validators: %r" % tags)
        check(ask("GET", "/Zelvo.89abcdef01.wasm")[1].get("content-type") == "application/wasm",
              "the module is not served as application/wasm")
        check(ask("POST", "/index.html")[0] == 501, "a POST was taken")
        status, headers, data = ask("HEAD", "/index.html", **{"Accept-Encoding": "gzip"})
        check(status == 200 and data == b"" and
              headers.get("content-length") == str(len(COPIES["index.html.gz"])),
              "HEAD: %d, %r, %d bytes" % (status, headers.get("content-length"), len(data)))
    finally:
        server.terminate()
        server.wait(timeout=20)
        for root, dirs, files in os.walk(folder, topdown=False):
            for name in files:
                os.remove(os.path.join(root, name))
            for name in dirs:
                os.rmdir(os.path.join(root, name))
        os.rmdir(folder)
    for failure in failures:
        print("failed:", failure)
    print("serve_page: %s" % ("all passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
