#!/usr/bin/env python3
"""The example nginx site in front of a real board, as the package ships it.

Usage: proxy_test.py ZELVO_BOARD ZELVO SITE_CONF [BOARD_OPTION...]

Starts the board on a free loopback port with --trusted-proxy 127.0.0.1/32,
makes a certificate for the run, starts Debian's nginx with the site (its
ports, certificate and folders pointed into a temporary folder; its pid, logs
and temporary files there too), and shows over HTTPS that the board's rate
limit counts the client nginx saw, whatever X-Forwarded-For the client sent,
and that the page's files carry their caching. Everything stops by itself.
"""
import http.client
import os
import pwd
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


failures = []


def expect(what, wanted, got):
    if wanted != got:
        failures.append(f"{what}: expected {wanted!r}, got {got!r}")
        print(f"FAIL {what}: expected {wanted!r}, got {got!r}")
    else:
        print(f"ok   {what}")


def main():
    board_binary, game, site = sys.argv[1:4]
    # Options of the build's own (a sanitized verifier needs its address space unlimited).
    extra = sys.argv[4:]
    # In /tmp, where the workers nginx runs as nobody can reach it.
    top = tempfile.mkdtemp(prefix="zelvo-proxy-")
    root = os.geteuid() == 0
    os.chmod(top, 0o755)
    page = os.path.join(top, "page")
    os.mkdir(page)
    files = {
        "index.html": "<p>page</p>",
        "Zelvo.js": "var x;",
        "Zelvo.3f2a9c0d.wasm": "wasm",
    }
    for name, text in files.items():
        with open(os.path.join(page, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(page, name), 0o644)
    os.chmod(page, 0o755)

    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
         "-subj", "/CN=localhost", "-keyout", f"{top}/key.pem", "-out", f"{top}/cert.pem"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    board_log = open(f"{top}/board.log", "w")
    board = subprocess.Popen(
        [board_binary, "--listen", "127.0.0.1:0", "--data", f"{top}/data", "--game", game,
         "--trusted-proxy", "127.0.0.1/32", "--seed-rate", "2/60000"] + extra,
        stdout=subprocess.PIPE, stderr=board_log, text=True)
    nginx = None
    try:
        line = board.stdout.readline()
        expect("the board listens", True, line.startswith("listening on http://127.0.0.1:"))
        board_port = int(line.rsplit(":", 1)[1].strip("/\n"))

        https_port, http_port = free_port(), free_port()
        text = open(site).read()
        for old, new in [
            ("listen 443 ssl;", f"listen 127.0.0.1:{https_port} ssl;"),
            ("listen [::]:443 ssl;", ""),
            ("listen 80;", f"listen 127.0.0.1:{http_port};"),
            ("listen [::]:80;", ""),
            ("/etc/ssl/zelvo-board/fullchain.pem", f"{top}/cert.pem"),
            ("/etc/ssl/zelvo-board/privkey.pem", f"{top}/key.pem"),
            ("/var/www/zelvo-play/", f"{page}/"),
            ("http://127.0.0.1:8080", f"http://127.0.0.1:{board_port}"),
        ]:
            if old not in text:
                failures.append(f"the site no longer holds {old!r}")
            text = text.replace(old, new)
        with open(f"{top}/site.conf", "w") as f:
            f.write(text)
        # nginx's own settings, all of its files in the temporary folder.
        user = "user nobody nogroup;\n" if root else ""
        with open(f"{top}/nginx.conf", "w") as f:
            f.write(f"""{user}worker_processes 1;
pid {top}/nginx.pid;
error_log {top}/error.log;
events {{ worker_connections 64; }}
http {{
    include /etc/nginx/mime.types;
    access_log {top}/access.log;
    client_body_temp_path {top}/body;
    proxy_temp_path {top}/proxy;
    fastcgi_temp_path {top}/fastcgi;
    uwsgi_temp_path {top}/uwsgi;
    scgi_temp_path {top}/scgi;
    include {top}/site.conf;
}}
""")
        nginx = subprocess.Popen(
            ["nginx", "-p", f"{top}/", "-c", f"{top}/nginx.conf", "-e", f"{top}/error.log",
             "-g", "daemon off;"],
            stdout=subprocess.DEVNULL, stderr=open(f"{top}/nginx.err", "w"))
        expect("nginx listens", True, wait_for_port(https_port))

        context = ssl.create_default_context(cafile=f"{top}/cert.pem")
        context.check_hostname = False

        def get(path, source, headers=None):
            connection = http.client.HTTPSConnection(
                "127.0.0.1", https_port, context=context, timeout=20, source_address=(source, 0))
            connection.request("GET", path, headers=headers or {})
            answer = connection.getresponse()
            body = answer.read()
            connection.close()
            return answer, body

        # Two seeds a minute per client. The client at 127.0.0.5 claims to
        # be two others; nginx replaces the claim with the address it saw.
        statuses = [get("/api/seed", "127.0.0.5", {"X-Forwarded-For": claim})[0].status
                    for claim in ["203.0.113.1", "203.0.113.2", "203.0.113.3"]]
        expect("the third seed of one client through nginx", [200, 200, 429], statuses)
        expect("another client through the same nginx", 200,
               get("/api/seed", "127.0.0.6")[0].status)

        answer, _ = get("/play", "127.0.0.7")
        expect("/play redirects to /play/", (301, True),
               (answer.status, answer.getheader("Location", "").endswith("/play/")))
        answer, body = get("/play/Zelvo.3f2a9c0d.wasm", "127.0.0.7")
        expect("a hashed name is kept a year",
               (200, b"wasm", "public, max-age=31536000, immutable"),
               (answer.status, body, answer.getheader("Cache-Control")))
        answer, body = get("/play/Zelvo.js", "127.0.0.7")
        expect("another name is asked again", (200, b"var x;", "no-cache"),
               (answer.status, body, answer.getheader("Cache-Control")))
        answer, body = get("/api/games", "127.0.0.7", {"Range": "bytes=0-0,0-0"})
        expect("no ranges through the proxy", (200, None),
               (answer.status, answer.getheader("Content-Range")))

        plain = http.client.HTTPConnection("127.0.0.1", http_port, timeout=20)
        plain.request("GET", "/api/seed")
        answer = plain.getresponse()
        expect("plain HTTP goes to HTTPS", (301, True),
               (answer.status, answer.getheader("Location", "").startswith("https://")))
    finally:
        if nginx is not None:
            nginx.send_signal(signal.SIGQUIT)
            try:
                nginx.wait(timeout=20)
            except subprocess.TimeoutExpired:
                nginx.kill()
                nginx.wait()
        board.send_signal(signal.SIGTERM)
        try:
            status = board.wait(timeout=30)
        except subprocess.TimeoutExpired:
            board.kill()
            status = board.wait()
        board_log.close()
    expect("the board ends cleanly", 0, status)
    log = open(f"{top}/board.log").read()
    expect("the board logged the client nginx saw", True,
           "GET /api/seed 429 " in log and " 127.0.0.5\n" in log)
    expect("the claimed addresses are not in the board's log", False, "203.0.113." in log)
    if failures:
        print(open(f"{top}/error.log").read() if os.path.exists(f"{top}/error.log") else "")
        print(log)
        sys.exit(1)
    shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
