#!/usr/bin/python3
"""The page on a score board, in headless Chromium: the real zelvo-board
started on a free loopback port with its SQLite file in a fresh folder,
serving the built page under /play/. A game played in the page takes the
board's seed, ends with the board full and is sent with a name; the board's
answer shows its rank and the score the board computed by replaying it; the
board's own page lists it with the name escaped; its watch link replays it in
the page; a new game is a new run with a new seed, and a game left with
Escape is not offered.

Usage: board_journey.py PAGE_DIR BOARD ZELVO [SHOTS_DIR]
BOARD is zelvo-board, ZELVO the desktop game it verifies with. With
SHOTS_DIR, screenshots of the send form, the board's answer and the board's
page are written there (send-390x844.png, sent-1280x800.png, board-1280x800.png).
"""
import base64
import html
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

from journey import Browser, Failure, expect, names, stop, table_file, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# The game's screens, as the page's zelvo_screen names them (shell/kd.h).
SCREEN_INTRO, SCREEN_MENU, SCREEN_GAME, SCREEN_SCORES = 1, 2, 5, 6

# A name that would be markup if the board did not escape it.
NAME = '<b>Ann & "Bo"</b>'

# The screenshots taken with SHOTS_DIR, by what they show: the send form on an
# upright phone, the board's answer and the board's page on a laptop.
SHOTS = {"send": (390, 844, True), "sent": (1280, 800, False), "board": (1280, 800, False)}


class Board:
    """zelvo-board as a child process on a free loopback port, its data and
    its log in a fresh folder, verifying with a copy of the game that the
    user it verifies as (nobody, when the tests run as root) can reach."""

    def __init__(self, work, board, zelvo, page_dir):
        self.data = os.path.join(work, "data")
        self.log_path = os.path.join(work, "board.log")
        game = zelvo
        self.game_dir = None
        if os.geteuid() == 0:
            self.game_dir = tempfile.mkdtemp(prefix="zelvo-verifier.")
            os.chmod(self.game_dir, 0o755)
            game = os.path.join(self.game_dir, "Zelvo")
            shutil.copy(zelvo, game)
            shutil.copytree(os.path.join(SOURCE, "img"), os.path.join(self.game_dir, "img"))
            for folder, _, files in os.walk(self.game_dir):
                os.chmod(folder, 0o755)
                for name in files:
                    os.chmod(os.path.join(folder, name), 0o755)
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(
                [board, "--listen", "127.0.0.1:0", "--data", self.data, "--game", game,
                 "--page", page_dir], stdout=subprocess.PIPE, stderr=log, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        line = self.process.stdout.readline() if ready else ""
        match = re.match(r"listening on (http://127\.0\.0\.1:\d+/)$", line.strip())
        expect(match, "the board did not say where it listens: %r" % line)
        self.url = match.group(1)

    def get(self, path):
        return self.get_bytes(path).decode()

    def get_bytes(self, path):
        with urllib.request.urlopen(self.url + path.lstrip("/"), timeout=30) as answer:
            return answer.read()

    def log(self):
        with open(self.log_path) as f:
            return f.read()

    def close(self):
        if self.process.poll() is None:
            stop(self.process)
        if self.game_dir:
            shutil.rmtree(self.game_dir, ignore_errors=True)


class Run:
    def __init__(self, board, browser, zelvo, work, shots):
        self.board = board
        self.page = browser.page
        self.zelvo = zelvo
        self.work = work
        self.shots = shots

    # -- the page ------------------------------------------------------------

    def open(self, path):
        self.page.call("Page.navigate", url=self.board.url + path.lstrip("/"))
        wait_for(path, 60, lambda: self.page.js(
            "location.pathname + location.search === %s && document.readyState === 'complete'"
            % json.dumps(path)))

    def screen(self):
        return self.page.js("typeof Module !== 'undefined' && Module.calledRun &&"
                            " Module._zelvo_screen ? Module._zelvo_screen() : -1")

    def wait_screen(self, screen, seconds=60):
        wait_for("screen %d" % screen, seconds, lambda: self.screen() == screen)

    def shown(self, element_id):
        return self.page.js("(function(){var e=document.getElementById(%s);"
                            "return !!e && !e.hidden && getComputedStyle(e).display !== 'none';})()"
                            % json.dumps(element_id))

    def text(self, element_id):
        return self.page.js("document.getElementById(%s).textContent" % json.dumps(element_id))

    def click(self, selector):
        r = self.page.js("(function(){var r=document.querySelector(%s).getBoundingClientRect();"
                         "return [r.left+r.width/2, r.top+r.height/2];})()" % json.dumps(selector))
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.page.call("Input.dispatchMouseEvent", type=kind, x=r[0], y=r[1],
                           button="left", clickCount=1)

    def type_name(self, name):
        self.page.js("(function(){var f=document.getElementById('send-name');"
                     "f.focus();f.select();})()")
        self.page.call("Input.insertText", text=name)

    def send(self):
        """Sends the form and waits for the board's answer on the page."""
        self.click("#send-button")

        def answered():
            said = self.text("send-said")
            return None if said.startswith("Sending") else said

        return wait_for("the board's answer", 60, answered)

    def screenshot(self, name, width, height, touch):
        self.page.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                       deviceScaleFactor=1, mobile=touch)
        time.sleep(0.5)  # the layout follows the new size
        shot = self.page.call("Page.captureScreenshot", format="png")["data"]
        with open(os.path.join(self.shots, "%s-%dx%d.png" % (name, width, height)), "wb") as f:
            f.write(base64.b64decode(shot))

    def screenshots(self, name):
        if self.shots:
            self.screenshot(name, *SHOTS[name])
            self.page.call("Emulation.clearDeviceMetricsOverride")

    def play_to_the_end(self):
        """The intro skipped, New Game, Down pressed until the board fills."""
        self.wait_screen(SCREEN_INTRO)
        self.page.keys("Enter")
        self.wait_screen(SCREEN_MENU)
        self.page.keys("Enter")
        self.wait_screen(SCREEN_GAME)
        end = time.monotonic() + 300
        while self.screen() == SCREEN_GAME:
            expect(time.monotonic() < end, "the board did not fill within 5 minutes")
            self.page.keys(*["ArrowDown"] * 8)
            time.sleep(0.1)

    # -- the journey ---------------------------------------------------------

    def play(self):
        page = self.page
        step = lambda text: print("-", text, flush=True)

        step("a page served by the board takes the board's seed")
        # A stored table whose last row is below zero, so the game's score earns a name.
        self.open("/")
        table = table_file([(b"ann", 60), (b"bob", 50), (b"cy", 40), (b"dee", 30),
                            (b"eve", 20), (b"fay", 10), (b"gus", 5), (b"hal", -1)])
        page.js("localStorage.setItem('zelvo/scores.dat', %s)"
                % json.dumps(base64.b64encode(table).decode()))
        self.open("/play/")
        wait_for("the game to start", 60, lambda: self.screen() > 0)
        seed = page.js("ZelvoBoard.seed")
        expect(isinstance(seed, int), "the page has no seed: %r" % page.js("ZelvoBoard.problem"))
        expect(page.js("Module.arguments.join(' ')") == "--record /zelvo.rep --seed %d" % seed,
               "the game's command line: %r" % page.js("Module.arguments"))

        step("the game runs to a full board; a name is typed on the high-score screen")
        self.play_to_the_end()
        expect(self.screen() == SCREEN_SCORES, "the game ended on screen %d" % self.screen())
        expect(not self.shown("send"), "the send form came before the high-score screen was left")
        page.keys(*["Backspace"] * 40)
        page.keys("KeyZ", "KeyO", "KeyE", "Enter")
        wait_for("the name in the table", 20, lambda: b"zoe" in names(base64.b64decode(
            page.js("localStorage.getItem('zelvo/scores.dat')"))))
        stored = base64.b64decode(page.js("localStorage.getItem('zelvo/scores.dat')"))
        row = names(stored).index(b"zoe")
        game_score = int.from_bytes(stored[row * 260 + 256:row * 260 + 260], "big", signed=True)
        page.keys("Enter")
        wait_for("the send form", 30, lambda: self.shown("send") and not self.shown("app"))
        expect(self.shown("send-form"), "no form to send a finished game: %r"
               % self.text("send-said"))
        expect(page.js("document.getElementById('send-name').value") == "zoe",
               "the name typed on the high-score screen is not offered")
        kept = page.js("(function(){var a=document.getElementById('send-keep');"
                       "return a.hidden ? null : [a.download, a.href.slice(0, 5)];})()")
        expect(kept and re.match(r"zelvo-\d{8}-\d{6}\.rep$", kept[0]) and kept[1] == "blob:",
               "the recording is not offered as a file: %r" % kept)
        self.screenshots("send")

        step("a refused name shows the board's sentence and stores nothing")
        self.type_name(" zoe")
        said = self.send()
        expect(said == "The name must be 1 to 24 printable characters, without a blank at "
               "either end.", "the board's refusal on the page: %r" % said)
        expect(not page.js("document.getElementById('send-button').disabled"),
               "the form cannot be sent again after a bad name")
        expect(json.loads(self.board.get("/api/games"))["total"] == 0,
               "a refused game was stored")

        step("the game is sent: rank 1, with the score the board computed")
        self.type_name(NAME)
        said = self.send()
        listed = json.loads(self.board.get("/api/games"))
        expect(listed["total"] == 1, "the board holds %d games" % listed["total"])
        entry = listed["entries"][0]
        expect(entry["name"] == NAME and entry["rank"] == 1, "the board's entry: %r" % entry)
        expect(entry["score"] == game_score,
               "the board computed %d, the game in the page %d" % (entry["score"], game_score))
        counted = "%d point%s and %d tab%s" % (entry["score"], "" if entry["score"] == 1 else "s",
                                               entry["tabs"], "" if entry["tabs"] == 1 else "s")
        expect(said == "Rank 1 on the board, with %s." % counted, "the page said %r" % said)
        title = self.text("send-title")
        expect(title == "Game over: " + counted.replace(" and ", ", "),
               "the page counted %r, the board %s" % (title, counted))
        self.screenshots("sent")
        expect(self.shown("send-entry") and not self.shown("send-form"),
               "no link to the entry, or the form is still there")
        expect(page.js("document.getElementById('send-entry').href")
               == self.board.url + "games/%d" % entry["id"], "the link to the entry")

        step("the recording holds the game up to the high-score screen, one game, full")
        recording = self.board.get_bytes("/api/games/%d/recording" % entry["id"])
        sent = base64.b64decode(page.js(
            "ZelvoBoard.compressed.then(function (f) { var s = '';"
            " for (var i = 0; i < f.length; i++) s += String.fromCharCode(f[i]);"
            " return btoa(s); })"))
        expect(recording == sent, "the board keeps another recording")
        # The page's game writes stored blocks; what left the page is compressed.
        expect(recording.startswith(b"zelvo replay 2\n")
               and len(recording) * 3 < len(zlib.decompress(recording[15:])),
               "the recording left the page uncompressed")
        path = os.path.join(self.work, "sent.rep")
        with open(path, "wb") as f:
            f.write(recording)
        verified = subprocess.run([self.zelvo, "--verify", path], capture_output=True,
                                  text=True, timeout=120, env=dict(os.environ,
                                                                   SDL_VIDEODRIVER="dummy"))
        verdict = json.loads(verified.stdout)
        expect(verdict["verdict"] == "unfinished" and verdict["games"] ==
               [{"ended": "full", "score": entry["score"], "tabs": entry["tabs"]}],
               "the desktop verifier says %r" % verdict)

        step("the board's page lists the game at its rank, the name escaped")
        board_html = self.board.get("/")
        expect(html.escape(NAME, quote=True) in board_html
               and NAME not in board_html, "the name on the board's page is not escaped")
        self.open("/")
        expect(page.js("getComputedStyle(document.documentElement).backgroundColor")
               == "rgb(7, 7, 13)", "the board's page is without its stylesheet")
        cells = page.js("Array.from(document.querySelectorAll('tr')[1].cells)"
                        ".map(function(c){return c.textContent;})")
        expect(cells[:4] == ["1", NAME, str(entry["score"]), str(entry["tabs"])],
               "the board's first row: %r" % cells)
        self.screenshots("board")

        step("the watch link replays the game in the page, to the end of its recording")
        self.click("tr:nth-child(2) a[href^='/play/']")
        wait_for("the replay to end", 300, lambda: page.js(
            "location.pathname === '/play/' && document.readyState === 'complete'") and
            self.shown("ended"))
        expect(page.js("location.search") == "?replay=/api/games/%d/recording" % entry["id"],
               "the watch link opened %r" % page.js("location.href"))
        shown = self.text("verdict")
        expect(shown == "replay ok to the end of the recording: %d frames" % verdict["frames"],
               "the page's verdict: %r (the verifier's frames: %d)" % (shown, verdict["frames"]))
        expect(not self.shown("send"), "a watched game was offered to the board")
        seeds = len(re.findall(r"^GET /api/seed ", self.board.log(), re.M))
        expect(seeds == 1, "the board handed out %d seeds for one game" % seeds)

        step("a new game is a new run with a new seed; a game left with Escape is not offered")
        self.open("/play/")
        wait_for("the game to start", 60, lambda: self.screen() > 0)
        second = page.js("ZelvoBoard.seed")
        expect(isinstance(second, int) and second != seed, "the second run's seed: %r" % second)
        self.wait_screen(SCREEN_INTRO)
        page.keys("Enter")
        self.wait_screen(SCREEN_MENU)
        page.keys("Enter")
        self.wait_screen(SCREEN_GAME)
        page.keys("Escape")
        wait_for("the end of the run", 30, lambda: self.shown("send"))
        expect(not self.shown("send-form") and self.text("send-said") ==
               "This game was left before the board filled, so it cannot go on the board.",
               "a left game: %r" % self.text("send-said"))
        self.click("#send-again")
        wait_for("a new run", 60, lambda: page.js(
            "document.readyState === 'complete' && typeof ZelvoBoard !== 'undefined' &&"
            " ZelvoBoard.seed !== null && ZelvoBoard.seed !== %d" % second))

        # The browser logs the refused name's answer itself; that line, and only it, is expected.
        refused = [line for line in page.console if "400" in line and "/api/games" in line]
        expect(len(refused) == 1, "the browser's line for the refused name: %r" % page.console)
        page.console.remove(refused[0])
        expect(page.console == [], "the console logged:\n  " + "\n  ".join(page.console))


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__)
        return 2
    page_dir, board_binary, zelvo = (os.path.abspath(a) for a in sys.argv[1:4])
    shots = os.path.abspath(sys.argv[4]) if len(sys.argv) == 5 else None
    work = tempfile.mkdtemp(prefix="board-journey.")
    board = browser = None
    status = 1
    try:
        board = Board(work, board_binary, zelvo, page_dir)
        browser = Browser()
        Run(board, browser, zelvo, work, shots).play()
        status = 0
    except Failure as failure:
        print("failed:", failure)
    finally:
        if browser:
            browser.close()
        if board:
            board.close()
            if status != 0:
                print("the board's log:\n" + board.log()[-4000:])
    print("board journey: %d passed, %d failed" % (1 - status, status))
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("kept in", work)
    return status


if __name__ == "__main__":
    sys.exit(main())
