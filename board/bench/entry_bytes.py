#!/usr/bin/env python3
"""The bytes an entry takes in the board's SQLite file, and its recording as
the board stores it (a compact recording as it was sent: "base64:" and its
bytes in base64; a text recording as it is).

usage: entry_bytes.py ZELVO_BOARD ZELVO RECORDING... [--entries N] [--recordings M]

The real zelvo-board makes its database in a new folder (and is stopped
again); then N entries of random scores go straight into it, as the page
benchmark fills its board, and each RECORDING is stored for M of them. It
prints the file's growth per entry and per recording, after a checkpoint
has moved the write-ahead log into the file.
"""
import argparse
import base64
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def made_board(board, game, data):
    """Starts the board until it listens, so that its schema is there, and stops it."""
    port = free_port()
    proc = subprocess.Popen([board, "--listen", "127.0.0.1:%d" % port, "--data", data,
                             "--game", game],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                if proc.poll() is not None:
                    sys.exit("zelvo-board stopped with status %d" % proc.returncode)
                time.sleep(0.1)
        sys.exit("zelvo-board did not listen within a minute")
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=60)


def file_bytes(db, path):
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    return os.path.getsize(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("board")
    parser.add_argument("game")
    parser.add_argument("recordings", nargs="+")
    parser.add_argument("--entries", type=int, default=100000)
    parser.add_argument("--recordings-each", type=int, default=2000, dest="each")
    args = parser.parse_args()
    if args.each * len(args.recordings) > args.entries:
        sys.exit("more recordings than entries")

    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "data")
        made_board(os.path.abspath(args.board), os.path.abspath(args.game), data)
        path = os.path.join(data, "board.sqlite")
        db = sqlite3.connect(path, isolation_level=None)
        empty = file_bytes(db, path)
        db.execute("INSERT INTO entries (name, score, tabs, created_ms, seed)"
                   " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                   " SELECT 'player ' || i, abs(random()) % 200000, abs(random()) % 2000,"
                   " 1800000000000, i FROM n", (args.entries,))
        filled = file_bytes(db, path)
        print("%d entries: %.1f bytes an entry" % (args.entries, (filled - empty) / args.entries))
        first = 1
        for name in args.recordings:
            with open(name, "rb") as f:
                recording = f.read()
            if recording.startswith(b"zelvo replay 1\n"):
                sent = recording.decode("ascii")
            else:
                sent = "base64:" + base64.b64encode(recording).decode("ascii")
            before = file_bytes(db, path)
            db.execute("INSERT INTO recordings (entry, text) SELECT id, ? FROM entries"
                       " WHERE id >= ? AND id < ?", (sent, first, first + args.each))
            first += args.each
            grown = (file_bytes(db, path) - before) / args.each
            print("%s: %d bytes, %d sent, %.0f bytes in the file each (%d of them)"
                  % (os.path.basename(name), len(recording), len(sent), grown, args.each))
        db.close()


if __name__ == "__main__":
    main()
