#!/usr/bin/env python3
"""What the board's HTTP front costs under hostile and ordinary clients.

Usage: front_measure.py ZELVO_BOARD [ZELVO]

Starts the board on a free loopback port with a fresh SQLite file and prints:
the memory one hostile connection holds (a header filling its connection's
buffer; a body of 250 KiB sent but not finished), the processor time one
refused request costs, a normal client's latency on / while 500 slow
connections are open, and a keep-alive client's latency on /. Memory and
processor time come from /proc; latencies from the clock, so run it on a
quiet machine. Every connection goes to 127.0.0.1 and all of them end by
themselves.
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def usage(pid):
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return rss, ticks * 1000 / os.sysconf("SC_CLK_TCK")


def connect(port, source=None):
    s = socket.socket()
    if source:
        s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def read_answer(s):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = s.recv(65536)
        if not piece:
            return data
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    while len(body) < length:
        piece = s.recv(65536)
        if not piece:
            break
        body += piece
    return head


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]


def main():
    board_binary = sys.argv[1]
    game = sys.argv[2] if len(sys.argv) > 2 else "Zelvo"
    top = tempfile.mkdtemp(prefix="zelvo-front-")
    board = subprocess.Popen(
        [board_binary, "--listen", "127.0.0.1:0", "--data", f"{top}/data", "--game", game,
         "--seed-rate", "0", "--submit-rate", "0"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = int(board.stdout.readline().rsplit(":", 1)[1].strip("/\n"))
    pid = board.pid
    try:
        time.sleep(0.5)
        # Held per connection: 25 each from 8 loopback addresses.
        for what, first, count in [
            ("a header filling the connection's buffer",
             b"GET / HTTP/1.1\r\nHost: x\r\nX: " + b"a" * 28000, 200),
            ("a 250 KiB body, unfinished",
             b"POST /api/games HTTP/1.1\r\nHost: x\r\nContent-Length: 262144\r\n\r\n"
             + b"a" * 250 * 1024, 200),
        ]:
            before, _ = usage(pid)
            held = []
            for i in range(count):
                s = connect(port, f"127.0.1.{1 + i % 8}")
                s.sendall(first)
                held.append(s)
            time.sleep(1)
            after, _ = usage(pid)
            print(f"memory held per connection, {what}: {(after - before) / count:.1f} KiB "
                  f"({count} connections, {after - before} KiB in all)")
            for s in held:
                s.close()
            time.sleep(1)

        # Processor time per refused request.
        refusals = [
            b"POST /api/games HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n",
            b"POST /api/games HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
            b"POST /api/games HTTP/1.1\r\nHost: x\r\nContent-Encoding: br\r\nContent-Length: 828\r\n\r\n"
            + b"\x1b" * 828,
            b"GET /" + b"a" * 40000 + b" HTTP/1.1\r\n\r\n",
        ]
        _, cpu_before = usage(pid)
        sent = 0
        for i in range(500):
            s = connect(port)
            try:
                s.sendall(refusals[i % len(refusals)])
                read_answer(s)
            except OSError:
                pass
            s.close()
            sent += 1
        _, cpu_after = usage(pid)
        print(f"processor time per refused request: {(cpu_after - cpu_before) / sent:.3f} ms "
              f"({sent} requests)")

        # A normal client, a new connection per request, while 500 slow
        # connections send a header a byte every two seconds.
        slow = []
        for i in range(500):
            s = connect(port, f"127.0.2.{1 + i % 20}")
            s.sendall(b"GET / HTTP/1.1\r\nX")
            slow.append(s)
        stop = threading.Event()

        def drip():
            while not stop.wait(2):
                for s in slow:
                    try:
                        s.send(b"a", socket.MSG_DONTWAIT)
                    except OSError:
                        pass
        dripper = threading.Thread(target=drip)
        dripper.start()
        times = []
        for i in range(200):
            start = time.perf_counter()
            s = connect(port)
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            read_answer(s)
            s.close()
            times.append((time.perf_counter() - start) * 1000)
        stop.set()
        dripper.join()
        for s in slow:
            s.close()
        print(f"GET / while 500 slow connections are open: p50 {percentile(times, 50):.2f} ms, "
              f"p99 {percentile(times, 99):.2f} ms ({len(times)} requests)")

        # A keep-alive client.
        s = connect(port)
        times = []
        for i in range(1000):
            start = time.perf_counter()
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            read_answer(s)
            times.append((time.perf_counter() - start) * 1000)
        s.close()
        print(f"GET / kept alive: p50 {percentile(times, 50):.2f} ms, "
              f"p99 {percentile(times, 99):.2f} ms ({len(times)} requests on one connection)")
        print(f"load average: {os.getloadavg()[0]:.1f}")
    finally:
        board.terminate()
        board.wait()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
