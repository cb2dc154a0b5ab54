#!/usr/bin/python3
"""A throw-away PostgreSQL cluster for the board's tests.

The cluster is made with initdb in a fresh temporary folder, started with
pg_ctl on a free loopback port, and removed again when the test is done. It
runs as an unprivileged user: PostgreSQL refuses to run as root, so a test
run as root hands the folder to `nobody` and runs the server as that user.
Nothing listens beyond 127.0.0.1, the server's socket folder is the cluster's
own, and the one role has a password made for this run (scram-sha-256), so no
other local user can use the database while the test runs. The password is
never put in a URL, a command line or a log: clients find it in the cluster's
password file (libpq's PGPASSFILE), as a board in production would.

As a module:

    with Cluster() as pg:
        pg.url                  # postgresql://zelvo@127.0.0.1:PORT/zelvo
        pg.env                  # os.environ with PGPASSFILE set for clients

From the shell (for `./dev` and by hand):

    pg_cluster.py start INFO    # starts a cluster; INFO/url and INFO/passfile say
                                # where it is and where its password is
    pg_cluster.py stop INFO     # stops that cluster and removes it and INFO
"""

import glob
import os
import pwd
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile

USER = "zelvo"  # the cluster's one role, which owns the database
DATABASE = "zelvo"


def postgres_bin():
    """The folder of initdb and pg_ctl: Debian keeps them out of PATH."""
    for name in ("initdb", "pg_ctl"):
        found = shutil.which(name)
        if found:
            return os.path.dirname(os.path.realpath(found))
    candidates = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"), reverse=True)
    if candidates:
        return os.path.dirname(candidates[0])
    raise RuntimeError("PostgreSQL's initdb was not found; install the postgresql package")


def free_port():
    """A loopback port nobody listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cluster:
    """A PostgreSQL cluster in `folder` (a new temporary one when None)."""

    def __init__(self, folder=None, port=None):
        # Root may not run the server; `nobody` does, in a folder it owns.
        self.runner = ["runuser", "-u", "nobody", "--"] if os.geteuid() == 0 else []
        self.folder = folder or tempfile.mkdtemp(prefix="zelvo-pg-", dir=self._reachable_tmp())
        self.data = os.path.join(self.folder, "data")
        self.log = os.path.join(self.folder, "server.log")
        self.bin = postgres_bin()
        self.port = port
        self.password = None

    def _reachable_tmp(self):
        """A temporary folder the server's user can enter: a private TMPDIR
        (inside a 0700 home, say) is no place for a server run as nobody."""
        candidates = [tempfile.gettempdir(), "/tmp", "/var/tmp"]
        if not self.runner:
            return candidates[0]
        for folder in candidates:
            if subprocess.run(self.runner + ["test", "-x", folder]).returncode == 0:
                return folder
        raise RuntimeError("the user nobody can enter none of %s" % ", ".join(candidates))

    @property
    def url(self):
        return "postgresql://%s@127.0.0.1:%d/%s" % (USER, self.port, DATABASE)

    @property
    def passfile(self):
        return os.path.join(self.folder, "pgpass")

    @property
    def env(self):
        return dict(os.environ, PGPASSFILE=self.passfile)

    def _run(self, *argv, **kw):
        return subprocess.run(self.runner + list(argv), check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, **kw)

    def start(self):
        os.makedirs(self.folder, exist_ok=True)
        if self.runner:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.folder, nobody.pw_uid, nobody.pw_gid)
            os.chmod(self.folder, 0o700)
            # The server runs as nobody, who must be able to reach the folder.
            probe = subprocess.run(self.runner + ["test", "-w", self.folder])
            if probe.returncode != 0:
                raise RuntimeError("the user nobody cannot reach %s; put the temporary folder "
                                   "somewhere every user may enter (TMPDIR)" % self.folder)
        self.password = secrets.token_hex(16)
        pwfile = os.path.join(self.folder, "password")
        fd = os.open(pwfile, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(self.password + "\n")
        if self.runner:
            os.chown(pwfile, pwd.getpwnam("nobody").pw_uid, -1)
        try:
            self._run(os.path.join(self.bin, "initdb"), "-D", self.data, "-U", USER,
                      "--pwfile", pwfile, "--auth", "scram-sha-256", "-E", "UTF8",
                      "--locale", "C", "--no-sync")
        finally:
            os.unlink(pwfile)
        # A port may be taken between the probe and the start: try a few.
        for _ in range(5):
            self.port = free_port()
            options = "-c listen_addresses=127.0.0.1 -p %d -k %s -c fsync=on" % (
                self.port, self.folder)
            started = subprocess.run(self.runner + [os.path.join(self.bin, "pg_ctl"), "-D",
                                     self.data, "-l", self.log, "-o", options, "-w", "-t", "60",
                                     "start"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
            if started.returncode == 0:
                break
        else:
            raise RuntimeError("PostgreSQL did not start:\n" + self.server_log())
        # libpq's password file, readable by the user that made the cluster
        # only; the server's own user never needs it.
        fd = os.open(self.passfile, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write("127.0.0.1:%d:*:%s:%s\n" % (self.port, USER, self.password))
        subprocess.run([os.path.join(self.bin, "createdb"), "-h", "127.0.0.1", "-p",
                        str(self.port), "-U", USER, DATABASE], env=self.env, check=True,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return self

    def server_log(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return "(no server log)"

    def stop(self):
        if os.path.isdir(self.data):
            subprocess.run(self.runner + [os.path.join(self.bin, "pg_ctl"), "-D", self.data,
                           "-m", "immediate", "-w", "stop"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()


def main(argv):
    if len(argv) != 3 or argv[1] not in ("start", "stop"):
        print("usage: pg_cluster.py start|stop INFO", file=sys.stderr)
        return 2
    info = os.path.abspath(argv[2])

    def read(name):
        try:
            with open(os.path.join(info, name)) as f:
                return f.read().strip()
        except OSError:
            return None

    # A cluster left by an interrupted run is stopped first, whatever comes next.
    folder, url = read("cluster"), read("url")
    if folder:
        port = int(url.rsplit(":", 1)[1].split("/")[0]) if url else None
        Cluster(folder, port).stop()
    shutil.rmtree(info, ignore_errors=True)
    if argv[1] == "stop":
        return 0

    os.makedirs(info)
    cluster = Cluster()
    try:
        cluster.start()
    except (RuntimeError, subprocess.CalledProcessError) as e:
        output = getattr(e, "output", "") or ""
        print("pg_cluster.py: %s\n%s" % (e, output), file=sys.stderr)
        cluster.stop()
        return 1
    for name, value in (("cluster", cluster.folder), ("url", cluster.url),
                        ("passfile", cluster.passfile)):
        with open(os.path.join(info, name), "w") as f:
            f.write(value + "\n")
    print(cluster.url)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
