#!/usr/bin/python3
"""The page on a score board, in headless Chromium: the real zelvo-board
started on a free loopback port with its SQLite file in a fresh folder,
serving the built page under /play/. The page takes the board's seed as it
loads; a game chosen after ten minutes on the menu (by the page's clock, put
forward) starts afresh from that seed, in a recording of its own; it ends
with the board full; a pad and a finger work the send form while the game
behind it hears nothing, and it is sent with a name; the board's answer
shows its rank and the score the board computed by
replaying it; the board's own page lists it with the name escaped; its watch
link replays it in the page; a new game is a new run with a new seed, played
with the options set on the way in, and a piece moved while paused is told at
once; a game left with Escape is not offered; a page the board gives no seed
says so before its game.

Usage: board_journey.py PAGE_DIR BOARD ZELVO [SHOTS_DIR]
       board_journey.py --dev-board SOURCE_DIR
BOARD is zelvo-board, ZELVO the desktop game it verifies with. With
SHOTS_DIR, screenshots of the send form, the board's answer and the board's
page are written there (send-390x844.png, sent-1280x800.png, board-1280x800.png).
With --dev-board, the board is `./dev board` itself, run in SOURCE_DIR as the
README says (it builds what it needs and listens on 127.0.0.1:8080), and a
game played in its page must be ranked.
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
import threading
import time
import urllib.request
import zlib

from journey import Browser, Failure, expect, names, stop, table_file, wait_for
from devices import PAD_SCRIPT, press_pad, SOUTH, EAST, DPAD_UP, DPAD_DOWN, DPAD_LEFT, DPAD_RIGHT

# The scripted pad's buttons in the browser's standard layout.
PAD_EAST, PAD_BACK = 1, 8

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# The game's screens, as the page's zelvo_screen names them (shell/kd.h).
SCREEN_INTRO, SCREEN_MENU, SCREEN_GAME, SCREEN_SCORES = 1, 2, 5, 6

# SDL 1.2's key symbols, as a recording notes them (e F TYPE SYMBOL ...).
KEY_PRESS, KEY_RELEASE, SYM_RETURN = 2, 3, 13

# Seeds the board hands out in this journey before it refuses one: the first
# game's, the second game's and the run after it.
SEEDS = 3

# What the page says of a game whose piece moved while it was paused.
MOVED = ("A piece was moved while the game was paused, so this game can no longer go to the "
         "board.")

# Whether the point (x, y) of the page lies at least 40 CSS px from every
# control of the send form on show.
FAR_FROM_CONTROLS = r"""
(function (x, y) {
    return Array.from(document.querySelectorAll('#send input, #send button, #send a'))
        .map(function (e) { return e.getBoundingClientRect(); })
        .every(function (r) {
            return !r.width || x < r.left - 40 || x > r.right + 40 || y < r.top - 40 ||
                   y > r.bottom + 40;
        });
})(%d, %d)
"""

# The time spent on the menu before a board's game, by the page's clock: ten
# minutes, at about 1.5 KB a second of recording when the menu was recorded.
MENU_MS = 10 * 60 * 1000

# A name that would be markup if the board did not escape it.
NAME = '<b>Ann & "Bo"</b>'

# The game's clock in the page (performance.now, which SDL_GetTicks reads),
# put forward by what the journey sets in journeyClockAhead, in ms: time on
# the menu without waiting for it. The wall clock (Date) stays the board's.
CLOCK_SCRIPT = r"""
(function () {
    var now = performance.now.bind(performance);
    window.journeyClockAhead = 0;
    performance.now = function () { return now() + window.journeyClockAhead; };
})();
"""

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
                 "--page", page_dir, "--seed-rate", "%d/3600000" % SEEDS],
                stdout=subprocess.PIPE, stderr=log, text=True)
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


class DevBoard(Board):
    """`./dev board` exactly as the README gives it, run in the source tree:
    it installs what is missing, builds the page, the game and the board,
    and serves on 127.0.0.1:8080 with its data in build/board/. Its building
    takes minutes on a fresh tree, so it is given them."""

    URL = "http://127.0.0.1:8080/"

    def __init__(self, work, source):
        self.data = os.path.join(source, "build", "board")
        self.log_path = os.path.join(work, "board.log")
        self.game_dir = None
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(["./dev", "board"], cwd=source, stdout=subprocess.PIPE,
                                            stderr=log, text=True)
        said = []
        end = time.monotonic() + 1200
        while time.monotonic() < end:
            ready, _, _ = select.select([self.process.stdout], [], [], 5)
            if not ready:
                expect(self.process.poll() is None, "./dev board ended: %r" % said[-5:])
                continue
            line = self.process.stdout.readline()
            expect(line, "./dev board ended before it listened: %r" % said[-5:])
            said.append(line.strip())
            if line.startswith("listening on "):
                break
        expect(said and said[-1] == "listening on " + self.URL,
               "./dev board did not listen on %s: %r" % (self.URL, said[-5:]))
        # The rest of what it says goes on to the log, so that it never blocks on a full pipe.
        threading.Thread(target=lambda: [None for _ in self.process.stdout], daemon=True).start()
        self.url = self.URL


class Run:
    def __init__(self, board, browser, zelvo, work, shots):
        self.board = board
        self.page = browser.page
        # A scripted pad, plugged in only while the journey uses it.
        self.page.call("Page.addScriptToEvaluateOnNewDocument", source=PAD_SCRIPT)
        self.zelvo = zelvo
        self.work = work
        self.shots = shots
        # A pad the journey plugs in when it plays with one.
        self.page.call("Page.addScriptToEvaluateOnNewDocument", source=PAD_SCRIPT)
        self.page.call("Page.addScriptToEvaluateOnNewDocument", source=CLOCK_SCRIPT)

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

    def tap(self, x, y):
        """A finger down and up at (x, y) CSS px of the page."""
        for kind in ("touchStart", "touchEnd"):
            self.page.call("Input.dispatchTouchEvent", type=kind,
                           touchPoints=[] if kind == "touchEnd" else [{"x": x, "y": y}])

    def tap_on(self, selector):
        r = self.page.js("(function(){var r=document.querySelector(%s).getBoundingClientRect();"
                         "return [r.left+r.width/2, r.top+r.height/2];})()" % json.dumps(selector))
        self.tap(*r)

    def type_name(self, name):
        self.page.js("(function(){var f=document.getElementById('send-name');"
                     "f.focus();f.select();})()")
        self.page.call("Input.insertText", text=name)

    def send(self, by_touch=False):
        """Sends the form and waits for the board's answer on the page."""
        if by_touch:
            self.tap_on("#send-button")
        else:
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

    def small_targets(self):
        """The links and buttons on show that a finger could miss: under 48 x 48 CSS px."""
        return self.page.js(
            "Array.from(document.querySelectorAll('a, button')).map(function (e) {"
            " var r = e.getBoundingClientRect();"
            " return [e.textContent.trim(), Math.round(r.width), Math.round(r.height)]; })"
            ".filter(function (b) { return (b[1] || b[2]) && (b[1] < 48 || b[2] < 48); })")

    def skip_intro(self):
        self.wait_screen(SCREEN_INTRO)
        self.page.keys("Enter")
        self.wait_screen(SCREEN_MENU)

    def start_game(self, on_the_menu=()):
        """On the menu, the keys `on_the_menu` pressed, then New Game: the
        page loads anew for the game's run, which starts with the game."""
        self.wait_screen(SCREEN_MENU)
        self.page.keys(*on_the_menu)
        self.wait_screen(SCREEN_MENU)
        self.page.keys("Enter")
        wait_for("the game's own run", 60, lambda: self.page.js(
            "typeof ZelvoBoard !== 'undefined' && ZelvoBoard.fresh") and
            self.screen() == SCREEN_GAME)

    def said(self):
        """The line the page shows under the game, or None."""
        return self.page.js("(function(){var e=document.getElementById('board-said');"
                            "return e ? e.textContent : null;})()")

    def page_bytes(self, expression):
        """The bytes of a Uint8Array (or a promise of one) in the page."""
        return base64.b64decode(self.page.js(
            "Promise.resolve(%s).then(function (f) { var s = '';"
            " for (var i = 0; i < f.length; i++) s += String.fromCharCode(f[i]);"
            " return btoa(s); })" % expression))

    def verify(self, recording, name):
        """The desktop verifier's verdict on a recording the page made."""
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(recording)
        verified = subprocess.run([self.zelvo, "--verify", path], capture_output=True,
                                  text=True, timeout=120, env=dict(os.environ,
                                                                   SDL_VIDEODRIVER="dummy"))
        return json.loads(verified.stdout)

    def as_text(self, recording):
        """A compact recording in the text form, as the game converts it."""
        path = os.path.join(self.work, "as-text.rep")
        with open(path, "wb") as f:
            f.write(recording)
        text = path + ".txt"
        if os.path.exists(text):
            os.unlink(text)
        subprocess.run([self.zelvo, "--convert", path, text], check=True, timeout=60,
                       env=dict(os.environ, SDL_VIDEODRIVER="dummy"))
        with open(text) as f:
            return f.read()

    def play_to_the_end(self):
        """Down pressed until the board fills."""
        end = time.monotonic() + 300
        while self.screen() == SCREEN_GAME:
            expect(time.monotonic() < end, "the board did not fill within 5 minutes")
            self.page.keys(*["ArrowDown"] * 8)
            time.sleep(0.1)

    def play_on_dev_board(self):
        """A game played in the page of `./dev board` and ranked by it."""
        page = self.page
        step = lambda text: print("-", text, flush=True)
        step("./dev board serves its page, which takes a seed as it loads")
        before = json.loads(self.board.get("/api/games"))["total"]
        self.open("/")
        page.js("localStorage.setItem('zelvo/scores.dat', %s)" % json.dumps(
            base64.b64encode(table_file([(b"ann", -1)] * 8)).decode()))
        self.open("/play/")
        wait_for("the game to start", 60, lambda: self.screen() > 0)
        expect(isinstance(page.js("ZelvoBoard.seed"), int),
               "the page has no seed: %r" % page.js("ZelvoBoard.problem"))
        step("a game played to a full board and sent is ranked")
        self.skip_intro()
        self.start_game()
        self.play_to_the_end()
        expect(self.screen() == SCREEN_SCORES, "the game ended on screen %d" % self.screen())
        page.keys("KeyD", "KeyE", "KeyV", "Enter")
        page.keys("Enter")
        wait_for("the send form", 30, lambda: self.shown("send") and self.shown("send-form"))
        self.type_name("dev board")
        said = self.send()
        expect(re.match(r"Rank \d+ on the board, with ", said), "the board answered %r" % said)
        expect(json.loads(self.board.get("/api/games"))["total"] == before + 1,
               "the board holds no new game")

    # -- the journey ---------------------------------------------------------

    def play(self):
        page = self.page
        step = lambda text: print("-", text, flush=True)

        step("a page served by the board takes the board's seed as it loads")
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
        expect(self.said() is None, "the page said %r before any game" % self.said())
        expect(page.js("Module.arguments.join(' ')") == "--record /zelvo.rep",
               "the way in's command line: %r" % page.js("Module.arguments"))

        step("a game chosen after ten minutes on the menu starts afresh from the seed")
        self.skip_intro()
        # Ten minutes pass on the menu by the game's clock, which the menu's
        # frames go on reading. A recording that held them could not be sent:
        # the board has seen only seconds go by since its seed.
        page.js("journeyClockAhead = %d" % MENU_MS)
        wait_for("the menu's frames ten minutes on", 20,
                 lambda: page.frames()[-1]["until"] > MENU_MS + 1000)
        self.start_game()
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
        expect(self.small_targets() == [], "small targets: %r" % self.small_targets())

        step("a pad works the send form, and the game behind it hears nothing")
        behind = self.screen()
        page.js("journeyPadIn = true")
        for button in (DPAD_RIGHT, DPAD_UP, DPAD_UP, DPAD_DOWN, DPAD_LEFT, DPAD_RIGHT, DPAD_DOWN,
                       SOUTH, EAST):
            press_pad(page, button)
        page.js("journeyPadIn = false")
        expect(page.js("document.getElementById('send-name').value") == "zoez",
               "the name the pad made: %r" % page.js("document.getElementById('send-name').value"))
        expect(page.js("document.activeElement.id") == "send-name",
               "South went on and East came back, to %r" % page.js("document.activeElement.id"))
        expect(self.screen() == behind, "the game behind the form went from screen %d to %d"
               % (behind, self.screen()))

        step("a finger works the send form, and the game behind it hears nothing")
        page.call("Emulation.setDeviceMetricsOverride", width=390, height=844,
                  deviceScaleFactor=1, mobile=True)
        page.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        time.sleep(0.5)  # the layout follows the new size
        shown = page.frames()
        # Fingers all over the phone's screen, wherever they are not near one
        # of the form's controls (the browser gives a finger near a button to
        # the button): where the game's picture and buttons were while it played.
        tapped = 0
        for y in range(20, 844, 40):
            for x in range(15, 390, 30):
                if page.js(FAR_FROM_CONTROLS % (x, y)):
                    self.tap(x, y)
                    tapped += 1
        expect(tapped > 150, "only %d places away from the form's controls" % tapped)
        # The name field by a finger, and a name from the device's keyboard:
        # its Backspace a key, its letters inserted text.
        self.tap_on("#send-name")
        expect(page.js("document.activeElement.id") == "send-name",
               "a finger on the name field left the focus on %r"
               % page.js("document.activeElement.id"))
        page.keys(*["Backspace"] * 4)
        typed = lambda: page.js("document.getElementById('send-name').value")
        expect(typed() == "", "the device's Backspace left %r" % typed())
        page.call("Input.insertText", text=" zoe")
        said = self.send(by_touch=True)
        drawn = page.frames()
        expect(self.screen() == behind and len(drawn) == len(shown)
               and drawn[-1]["hash"] == shown[-1]["hash"],
               "the game behind the form went from screen %d to %d, or drew something else"
               % (behind, self.screen()))
        page.call("Emulation.setTouchEmulationEnabled", enabled=False)
        page.call("Emulation.clearDeviceMetricsOverride")

        step("a refused name shows the board's sentence and stores nothing")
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

        step("the recording holds a fresh start and the game up to the high-score screen")
        recording = self.board.get_bytes("/api/games/%d/recording" % entry["id"])
        sent = self.page_bytes("ZelvoBoard.compressed")
        expect(recording == sent, "the board keeps another recording")
        # The page's game writes stored blocks; what left the page is compressed.
        expect(recording.startswith(b"zelvo replay 3\n")
               and len(recording) * 3 < len(zlib.decompress(recording[15:])),
               "the recording left the page uncompressed")
        verdict = self.verify(recording, "sent.rep")
        expect(verdict["verdict"] == "unfinished" and verdict["games"] ==
               [{"ended": "full", "score": entry["score"], "tabs": entry["tabs"],
                 "tabs_per_step": 10, "moved_while_paused": False}],
               "the desktop verifier says %r" % verdict)
        lines = self.as_text(recording).split("\n")
        expect(lines[1] == "seed %d" % seed, "the recording's seed line: %r" % lines[1])
        # Return past the intro and Return on New Game, in the first frame.
        keys = [line for line in lines if line.startswith("e ")][:4]
        expect(keys == ["e 1 %d %d 0 0" % (kind, SYM_RETURN)
                        for kind in (KEY_PRESS, KEY_RELEASE) * 2],
               "the recording does not go straight to its game: %r" % keys)
        clock = [int(line.split()[2]) for line in lines if line.startswith("t ")]
        expect(clock and max(clock) < MENU_MS, "the game's clock in the recording reached %d ms,"
               " the ten minutes on the menu included" % max(clock or [0]))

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
        expect(self.small_targets() == [], "small targets on the board's page: %r"
               % self.small_targets())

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
        expect(self.shown("board-link") and page.js(
            "document.getElementById('board-link').href") == self.board.url,
            "the replay's end leads back to the board: %r" % page.js(
                "document.getElementById('board-link').href"))
        seeds = len(re.findall(r"^GET /api/seed ", self.board.log(), re.M))
        expect(seeds == 1, "the board handed out %d seeds for one game" % seeds)

        step("a new game is a new run with a new seed, with the options set on the way in")
        self.open("/play/")
        wait_for("the game to start", 60, lambda: self.screen() > 0)
        second = page.js("ZelvoBoard.seed")
        expect(isinstance(second, int) and second != seed, "the second run's seed: %r" % second)
        # Options, five triples a step, applied; back on the menu with New Game selected.
        self.skip_intro()
        self.start_game(["ArrowDown", "Enter"] + ["ArrowLeft"] * 5 + ["Enter"])
        expect(page.js("ZelvoBoard.seed") == second and
               page.js("Module._zelvo_tabs_per_step()") == 5,
               "the game's run: seed %r, %r triples a step" % (
                   page.js("ZelvoBoard.seed"), page.js("Module._zelvo_tabs_per_step()")))

        step("Escape in a board's game asks first; Keep playing goes on where it was")
        frames = lambda: len(page.frames())
        page.js("journeyPadIn = true")
        # Asked by the keyboard and answered by it, by a click, by a finger,
        # by a pad (Back asks, the right button keeps playing).
        for ask, keep in ((lambda: page.keys("Escape"), lambda: page.keys("Escape")),
                          (lambda: page.keys("Escape"), lambda: self.click("#leave-no")),
                          (lambda: page.keys("Escape"), lambda: self.tap_on("#leave-no")),
                          (lambda: press_pad(page, PAD_BACK),
                           lambda: press_pad(page, PAD_EAST))):
            ask()
            wait_for("the question", 20, lambda: self.shown("leave"))
            expect(page.js("document.activeElement.id") == "leave-no",
                   "the question's first choice is not Keep playing")
            before = page.frames()[-1]["hash"]
            time.sleep(1)
            expect(page.frames()[-1]["hash"] == before and self.screen() == SCREEN_GAME,
                   "the game went on behind the question")
            keep()
            wait_for("the question to go", 20, lambda: not self.shown("leave"))
            expect(page.js("document.activeElement.id") == "screen", "the game has no keys back")
            count = frames()
            wait_for("the game to go on", 20, lambda: frames() > count + 2)
            expect(self.screen() == SCREEN_GAME and not self.shown("send"),
                   "Keep playing left the game")

        step("a piece moved while paused is told at once; a game left with Escape is not offered")
        expect(self.said() is None, "the page said %r before any move" % self.said())
        page.keys("KeyP", "ArrowLeft")
        wait_for("the line on the moved piece", 10, lambda: self.said() == MOVED)
        expect(self.screen() == SCREEN_GAME and self.shown("app"), "the game is no longer shown")
        page.keys("Escape")
        wait_for("the question", 20, lambda: self.shown("leave"))
        page.keys("ArrowLeft", "Enter")
        expect(not self.shown("send-form") and self.text("send-said") ==
               "This game was left before the board filled, so it cannot go on the board.",
               "a left game: %r" % self.text("send-said"))
        verdict = self.verify(self.page_bytes("ZelvoBoard.recording"), "left.rep")
        expect([(g["ended"], g["tabs_per_step"], g["moved_while_paused"])
                for g in verdict["games"]] == [("left", 5, True)],
               "the desktop verifier says %r" % verdict)
        self.click("#send-again")
        wait_for("a new run", 60, lambda: page.js(
            "document.readyState === 'complete' && typeof ZelvoBoard !== 'undefined' &&"
            " ZelvoBoard.seed !== null && ZelvoBoard.seed !== %d && !ZelvoBoard.fresh" % second))

        step("a page the board gives no seed says so before its game, which is not offered")
        self.open("/play/")
        wait_for("the game to start", 60, lambda: self.screen() > 0)
        said = self.said()
        expect(said is not None and said.startswith("The board gave no seed for this game (")
               and said.endswith("), so it cannot go on the board.") and
               self.screen() in (SCREEN_INTRO, SCREEN_MENU),
               "before the game, on screen %d, the page said %r" % (self.screen(), said))
        self.skip_intro()
        page.keys("Enter")
        self.wait_screen(SCREEN_GAME)
        expect(not page.js("ZelvoBoard.fresh") and page.js("ZelvoBoard.seed") is None,
               "a game without a seed started a run of its own")
        page.keys("Escape")
        wait_for("the end of the run", 30, lambda: self.shown("send"))
        expect(not self.shown("send-form") and self.text("send-said") == said,
               "the end of a game without a seed: %r" % self.text("send-said"))
        seeds = re.findall(r"^GET /api/seed (\d+)", self.board.log(), re.M)
        expect(seeds[-1:] == ["429"] and len(seeds) == SEEDS + 1,
               "the board's answers to the seed requests: %r" % seeds)

        # The browser logs the refused name's and the refused seed's answers
        # itself; those lines, and only they, are expected.
        for address, status in (("/api/games", "400"), ("/api/seed", "429")):
            refused = [line for line in page.console if status in line and address in line]
            expect(len(refused) == 1, "the browser's line for the %s %s: %r"
                   % (status, address, page.console))
            page.console.remove(refused[0])
        expect(page.console == [], "the console logged:\n  " + "\n  ".join(page.console))


def main():
    dev_board = len(sys.argv) == 3 and sys.argv[1] == "--dev-board"
    if len(sys.argv) not in (4, 5) and not dev_board:
        print(__doc__)
        return 2
    if dev_board:
        source, zelvo, shots = os.path.abspath(sys.argv[2]), None, None
    else:
        page_dir, board_binary, zelvo = (os.path.abspath(a) for a in sys.argv[1:4])
        shots = os.path.abspath(sys.argv[4]) if len(sys.argv) == 5 else None
    work = tempfile.mkdtemp(prefix="board-journey.")
    board = browser = None
    status = 1
    try:
        if dev_board:
            board = DevBoard(work, source)
            browser = Browser()
            Run(board, browser, zelvo, work, shots).play_on_dev_board()
        else:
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
