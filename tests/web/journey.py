#!/usr/bin/python3
"""The browser journey: the built page in headless Chromium, driven over the
DevTools protocol. Every frame the page paints is fingerprinted inside the
page, so the journey sees the short intro hold as surely as the menu, and
compares each screen with the desktop game's picture of it.

Usage: journey.py PAGE_DIR REFERENCE_DIR REPLAY_DIR
REFERENCE_DIR holds 640 x 480 raw RGB pictures: intro, menu-0 to menu-3,
options and credits (.rgb). REPLAY_DIR holds recorded games, served beside
the page under replays/.
"""
import base64
import functools
import http.server
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "tools"))
from serve_page import PageHandler  # noqa: E402  the page served as ./dev web serves it

W, H = 640, 480
# Screen ids of shell/kd.h that the journey asks the game for.
SCREEN_MENU, SCREEN_GAME, SCREEN_SCORES = 2, 5, 6

# Fingerprints every painted frame inside the page: two 32-bit hashes of its
# RGB values, consecutive equal frames kept as one entry with their times.
FRAME_LOG = r"""
(function () {
    var frames = [];
    window.journeyFrames = frames;
    var put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (image) {
        var now = performance.now();
        // A slow machine, when asked: every frame takes 20 ms to reach the canvas.
        while (window.journeySlowFrames && performance.now() < now + 20) {
        }
        put.apply(this, arguments);
        window.journeyLastFrame = image;
        var d = image.data, a = 0x811c9dc5 | 0, b = 0x9747b28c | 0;
        for (var i = 0; i < d.length; i += 4) {
            var v = d[i] | d[i + 1] << 8 | d[i + 2] << 16;
            a = Math.imul(a ^ v, 16777619);
            b = Math.imul(b + v, 0x5bd1e995);
            b ^= b >>> 15;
        }
        var hash = (a >>> 0).toString(16) + ':' + (b >>> 0).toString(16);
        var last = frames[frames.length - 1];
        if (last && last.hash === hash) {
            last.until = now;
        } else {
            frames.push({hash: hash, at: now, until: now});
        }
    };
})();
"""


# Whether the canvas has the largest scale of 640 x 480 that fits its stage:
# whole steps from 2 up, the fit itself below.
LARGEST_SCALE = r"""
(function () {
    var c = document.getElementById('screen').getBoundingClientRect();
    var s = document.getElementById('stage').getBoundingClientRect();
    var fit = Math.min(s.width / 640, s.height / 480);
    var scale = fit >= 2 ? Math.floor(fit) : fit;
    return Math.abs(c.width - 640 * scale) < 0.05 && Math.abs(c.height - 480 * scale) < 0.05;
})()
"""


def on_screen(origin, at, scale):
    """The page coordinate whose whole page pixel (browsers report a mouse
    event's position in whole pixels) falls on the picture's pixel `at`,
    on a canvas at `origin` with `scale` page pixels per picture pixel."""
    first = math.ceil(at * scale - 1e-9)
    if first < (at + 1) * scale:
        return origin + first + 0.25
    return origin + (at + 0.5) * scale


def fingerprint(rgb):
    """The page's frame hash of a raw RGB picture."""
    a, b = 0x811C9DC5, 0x9747B28C
    mask = 0xFFFFFFFF
    for i in range(0, len(rgb), 3):
        v = rgb[i] | rgb[i + 1] << 8 | rgb[i + 2] << 16
        a = ((a ^ v) * 16777619) & mask
        b = ((b + v) * 0x5BD1E995) & mask
        b ^= b >> 15
    return "%x:%x" % (a, b)


class Failure(Exception):
    pass


class PageChanging(Failure):
    """The page was being replaced while it was asked something: a reload or
    a navigation in progress, not an answer."""


# What Chromium answers when a question meets a page being replaced.
CHANGING = ("navigated or closed", "Execution context was destroyed",
            "Cannot find default execution context")


def expect(condition, what):
    if not condition:
        raise Failure(what)


def wait_for(what, seconds, probe, every=0.05):
    """Polls `probe` until it returns something true; fails after `seconds`."""
    end = time.monotonic() + seconds
    while True:
        try:
            value = probe()
        except PageChanging:
            value = None  # asked during a reload: ask the new page again
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(every)


class Page:
    """One tab over the DevTools protocol; console output is collected."""

    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=60, suppress_origin=True)
        self.next_id = 0
        self.console = []
        # Network.loadingFinished's encoded (as sent) length of each request
        # finished while the Network domain is on, by address.
        self.urls = {}
        self.received = []

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            try:
                message = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                raise Failure("the page did not answer %s within 60 s: frozen?" % method)
            if message.get("id") == self.next_id:
                if "error" in message:
                    error = "%s: %s" % (method, message["error"])
                    if any(text in error for text in CHANGING):
                        raise PageChanging(error)
                    raise Failure(error)
                return message.get("result", {})
            self.note(message)

    def note(self, event):
        method = event.get("method")
        if method == "Network.requestWillBeSent":
            self.urls[event["params"]["requestId"]] = event["params"]["request"]["url"]
        elif method == "Network.loadingFinished":
            params = event["params"]
            self.received.append((self.urls.get(params["requestId"], "?"),
                                  params["encodedDataLength"]))
        if method == "Runtime.consoleAPICalled":
            args = event["params"].get("args", [])
            text = " ".join(str(a.get("value", a.get("description"))) for a in args)
            self.console.append("console.%s: %s" % (event["params"]["type"], text))
        elif method == "Runtime.exceptionThrown":
            self.console.append("exception: %s" % event["params"]["exceptionDetails"].get("text"))
        elif method == "Log.entryAdded":
            entry = event["params"]["entry"]
            self.console.append("log %s: %s %s" % (entry["level"], entry.get("text"),
                                                    entry.get("url", "")))

    def js(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            if any(text in str(result["exceptionDetails"]) for text in CHANGING):
                raise PageChanging("%s: %s" % (expression, result["exceptionDetails"]))
            raise Failure("script failed: %s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    # Windows key codes that Chromium reports beside the DOM codes.
    VIRTUAL_KEYS = {"Backspace": 8, "Enter": 13, "Escape": 27, "ArrowUp": 38, "ArrowDown": 40,
                    "ArrowLeft": 37, "ArrowRight": 39, "ShiftLeft": 16, "Period": 190,
                    "Comma": 188, "Slash": 191, "F1": 112}

    # What a US keyboard types at a place, without and with Shift; keys
    # without a character are named by their DOM key.
    US_CHARACTERS = {"Period": ".>", "Comma": ",<", "Slash": "/?", "Space": "  "}
    NAMED = {"ShiftLeft": "Shift"}

    shift = False  # whether the journey holds Shift down

    def us_key(self, code):
        if code.startswith("Key"):
            return code[3].upper() if self.shift else code[3].lower()
        if code.startswith("Digit"):
            return ")!@#$%^&*("[int(code[5])] if self.shift else code[5]
        if code in self.US_CHARACTERS:
            return self.US_CHARACTERS[code][1 if self.shift else 0]
        return self.NAMED.get(code, code)

    def key(self, code, kind="press", key=None):
        """Presses, holds ("down") or lets go ("up") of the key at the DOM code's
        place; `key` is what the keyboard's layout types there, a US keyboard's
        unless given."""
        vk = self.VIRTUAL_KEYS.get(code, ord(code[-1]) if code.startswith(("Key", "Digit")) else 0)
        if code.startswith("Shift") and kind == "down":
            self.shift = True
        if key is None:
            key = self.us_key(code)
        event = dict(code=code, key=key, windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk,
                     modifiers=8 if self.shift else 0)
        if kind in ("press", "down"):
            self.call("Input.dispatchKeyEvent", type="rawKeyDown", **event)
        if code.startswith("Shift") and kind == "up":
            self.shift = False
            event["modifiers"] = 0
        if kind in ("press", "up"):
            self.call("Input.dispatchKeyEvent", type="keyUp", **event)

    def keys(self, *codes):
        for code in codes:
            self.key(code)

    def on_page(self, x, y):
        """Where the middle of the picture's pixel (x, y) is on the page."""
        r = self.js("(function(){var r=document.getElementById('screen')"
                    ".getBoundingClientRect();return [r.left, r.top, r.width];})()")
        return on_screen(r[0], x, r[2] / W), on_screen(r[1], y, r[2] / W)

    def point(self, x, y):
        at = self.on_page(x, y)
        self.call("Input.dispatchMouseEvent", type="mouseMoved", x=at[0], y=at[1])

    def click(self, x, y):
        at = self.on_page(x, y)
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=at[0], y=at[1],
                      button="left", clickCount=1)

    def frames(self):
        return self.js("window.journeyFrames || []")

    # The canvas as last painted, read from the painted picture itself:
    # reading the canvas back would make Chromium warn on the console.
    def canvas_rgb(self):
        data = self.js("(function(){var d=journeyLastFrame.data,s='';for(var i=0;i<d.length;"
                       "i+=4)s+=String.fromCharCode(d[i],d[i+1],d[i+2]);return btoa(s);})()")
        return base64.b64decode(data)

    def pixel(self, x, y):
        at = (y * W + x) * 4
        return self.js("Array.from(journeyLastFrame.data.slice(%d, %d))" % (at, at + 3))


def stop(process):
    """Ends a child process: asked first, killed if it does not end in 20 s."""
    process.terminate()
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Browser:
    """Debian's headless Chromium with a fresh profile, driven over the
    DevTools protocol through its first tab, which fingerprints every frame."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="web-journey-profile.")
        self.process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--disable-extensions", "--mute-audio",
             "--user-data-dir=" + self.profile, "--remote-debugging-port=0",
             "--window-size=1024,768", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        port = self.port = self.devtools_port()
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port))
        tab = next(t for t in targets if t["type"] == "page")
        self.page = Page(tab["webSocketDebuggerUrl"])
        for domain in ("Runtime", "Log", "Page"):
            self.page.call(domain + ".enable")
        self.page.call("Page.addScriptToEvaluateOnNewDocument", source=FRAME_LOG)

    def new_tab(self, url):
        """A second tab of the same browser, showing `url`."""
        request = urllib.request.Request("http://127.0.0.1:%d/json/new?%s" % (self.port, url),
                                         method="PUT")
        tab = json.load(urllib.request.urlopen(request))
        page = Page(tab["webSocketDebuggerUrl"])
        for domain in ("Runtime", "Log", "Page"):
            page.call(domain + ".enable")
        return page

    def devtools_port(self):
        for line in self.process.stderr:
            match = re.search(r"DevTools listening on ws://127\.0\.0\.1:(\d+)/", line)
            if match:
                # Keep draining Chromium's own chatter so it never blocks on a full pipe.
                threading.Thread(target=lambda: [None for _ in self.process.stderr],
                                 daemon=True).start()
                return int(match.group(1))
        raise Failure("Chromium did not open its DevTools port")

    def close(self):
        try:
            self.page.ws.close()
        except Exception:
            pass
        stop(self.process)
        shutil.rmtree(self.profile, ignore_errors=True)


class Journey:
    """The page served from a local server, Chromium with a fresh profile, and
    the reference pictures with their fingerprints."""

    def __init__(self, page_dir, refs, replays, handler=None):
        self.refs = refs
        self.work = os.path.dirname(os.path.abspath(refs))  # where a failure leaves the canvas
        self.pictures = {}
        for name in sorted(os.listdir(refs)):
            if name.endswith(".rgb"):
                with open(os.path.join(refs, name), "rb") as f:
                    rgb = f.read()
                expect(len(rgb) == W * H * 3, "reference %s is not 640 x 480 RGB" % name)
                self.pictures[name[:-4]] = (rgb, fingerprint(rgb))
        handler = functools.partial(handler or QuietHandler, directory=page_dir, replays=replays)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.browser = Browser()
        self.page = self.browser.page
        self.seen = 0  # the first frame of the log not yet judged

    def close(self):
        self.browser.close()
        self.server.shutdown()

    # -- what the page shows ------------------------------------------------

    def wait_screen(self, name, seconds=20):
        """Waits for a frame equal to the picture `name`, painted after the
        frames already judged; returns its log entry as it stood then, with
        its index in the log."""
        rgb, want = self.pictures[name]

        def shown():
            frames = self.page.frames()
            for i in range(self.seen, len(frames)):
                if frames[i]["hash"] == want:
                    self.seen = i + 1
                    return dict(frames[i], index=i)
            return None

        try:
            return wait_for(name, seconds, shown)
        except Failure:
            got = self.page.canvas_rgb()
            differ = sum(1 for i in range(0, len(rgb), 3) if got[i:i + 3] != rgb[i:i + 3])
            shot = os.path.join(self.work, name + "-seen.rgb")
            with open(shot, "wb") as f:
                f.write(got)
            raise Failure("the page never showed %s: %d pixels differ (canvas kept in %s)"
                          % (name, differ, shot))

    def settled(self, seconds=0.3):
        """The hash of the frame on show once it has stayed for `seconds`."""
        def still():
            last = self.page.frames()[-1]
            return last["hash"] if last["until"] - last["at"] >= seconds * 1000 else None
        return wait_for("a still frame", 20, still)

    def shows(self, want, seconds):
        """Whether the frame on show comes to satisfy `want` within `seconds`."""
        try:
            return wait_for("the frame", seconds, lambda: want(self.page.frames()[-1]["hash"]))
        except Failure:
            return False

    def panel_shown(self):
        return self.page.pixel(600, 440) == [0, 0, 0] and self.page.pixel(40, 90) == [0, 0, 0]

    def quit(self):
        """Quit from the menu's first item: the page says the game has ended."""
        self.page.keys("ArrowDown", "ArrowDown", "ArrowDown", "Enter")
        wait_for("the page to say the game has ended", 20, lambda: self.page.js(
            "getComputedStyle(document.getElementById('ended')).display !== 'none' &&"
            " getComputedStyle(document.getElementById('app')).display === 'none'"))
        expect(self.page.js("zelvoOutput[zelvoOutput.length - 1]") == "Goodbye..",
               "the last line at Quit")

    def play_again(self):
        """Clicks the ended page's button, which loads the page anew."""
        r = self.page.js("(function(){var r=document.getElementById('again')"
                         ".getBoundingClientRect();return [r.left+r.width/2, r.top+r.height/2];})()")
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.page.call("Input.dispatchMouseEvent", type=kind, x=r[0], y=r[1], button="left",
                           clickCount=1)
        self.seen = 0
        wait_for("the page to load anew", 60, lambda: self.page.js(
            "document.readyState === 'complete' && !!window.journeyFrames &&"
            " document.getElementById('ended').hidden"))

    def stored_table(self):
        return self.page.js("localStorage.getItem('zelvo/scores.dat')")

    def set_stored_table(self, text):
        self.page.call("Page.navigate", url=self.url + QuietHandler.BLANK.lstrip("/"))
        wait_for("the blank page", 30, lambda: self.page.js(
            "location.pathname === '%s' && document.readyState === 'complete'" % QuietHandler.BLANK))
        self.page.js("localStorage.setItem('zelvo/scores.dat', %s)" % json.dumps(text))

    def watch(self, query):
        """Opens the page with ?replay=QUERY and waits until the game has ended."""
        self.seen = 0
        self.page.call("Page.navigate", url=self.url + "index.html?replay=" + query)
        wait_for("the replay to end", 120, lambda: self.page.js(
            "location.search !== '' && document.readyState === 'complete' &&"
            " !document.getElementById('ended').hidden"))

    def verdict(self):
        return self.page.js("document.getElementById('verdict').textContent")

    def load(self):
        self.seen = 0
        self.page.call("Page.navigate", url=self.url + "index.html")
        wait_for("the page to load", 60,
                 lambda: self.page.js("document.readyState") == "complete")


class QuietHandler(PageHandler):
    """Serves the page as ./dev web does (compressed, cached), the recorded
    games under replays/, and an empty document of the same site on which
    the journey prepares the site's storage before the game starts."""

    BLANK = "/journey-blank.html"
    REPLAYS = "/replays/"

    def __init__(self, *args, replays=None, **kwargs):
        self.replays = replays
        super().__init__(*args, **kwargs)

    def translate_path(self, path):
        if path.startswith(self.REPLAYS):
            name = os.path.basename(path.split("?", 1)[0])
            return os.path.join(self.replays, name)
        return super().translate_path(path)

    # (path, body bytes) of every answer with a body, for the journeys that
    # count what the server sent: the page's and its offline worker's requests.
    sent = []

    def send_head(self):
        body = super().send_head()
        if body is not None:
            QuietHandler.sent.append((self.path, len(body.getvalue())))
        return body

    def do_GET(self):
        if self.path == self.BLANK:
            body = b"<!doctype html><title>blank</title><link rel=icon href=data:,>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()



def table_file(rows):
    """scores.dat of eight (name, score) rows: 256 name bytes, big-endian score."""
    data = b""
    for name, score in rows:
        data += name.ljust(256, b"\0") + (score & 0xFFFFFFFF).to_bytes(4, "big")
    return data


def names(table):
    return [table[i * 260:i * 260 + 256].split(b"\0")[0] for i in range(8)]


def play(j):
    page = j.page
    step = lambda text: print("-", text, flush=True)

    # A table whose last row is below zero, so that any game enters it.
    before = table_file([(b"ann", 60), (b"bob", 50), (b"cy", 40), (b"dee", 30), (b"eve", 20),
                         (b"fay", 10), (b"gus", 5), (b"hal", -1)])
    j.set_stored_table(base64.b64encode(before).decode())
    j.load()
    expect(page.js("document.title") == "Zelvo", "the page's title")
    expect(page.js("document.activeElement && document.activeElement.id") == "screen",
           "the canvas has the keyboard focus")

    step("the intro holds its picture, dissolves and hands over to the menu")
    intro = j.wait_screen("intro", 60)
    print("  first frame %.0f ms after the page started" % page.js("zelvoFirstFrame"))
    menu = j.wait_screen("menu-0", 30)
    frames = page.frames()
    first, last = intro["index"], menu["index"]
    intro, menu = frames[first], frames[last]
    # The picture is held for a second of the game's clock from the intro's
    # first frame. The canvas sees that second shortened by however long the
    # first frame took to reach it, which on a busy machine has been over
    # 60 ms: half a second tells a hold from none without timing the machine.
    expect(last > first + 1, "no dissolving frame came before the menu")
    held = frames[first + 1]["at"] - intro["at"]
    expect(held >= 500, "the intro picture was held only %.0f ms" % held)
    print("  the picture held %.0f ms on the canvas" % held)
    expect(menu["at"] - intro["at"] >= 2000,
           "the menu came %.0f ms after the intro's first frame" % (menu["at"] - intro["at"]))

    # Each move, and the screen it must lead to: keys by their codes, or the
    # pointer moved or clicked at a point of the picture.
    walk = [
        ("Up and Down choose menu items", None),
        (("ArrowDown",), "menu-1"),
        (("ArrowDown", "ArrowDown", "ArrowDown"), "menu-3"),
        (("ArrowUp",), "menu-2"),
        ("the pointer chooses menu items by their zones", None),
        (("point", 600, 300), "menu-1"),
        (("point", 251, 171), "menu-0"),
        ("options and credits look as on the desktop", None),
        (("ArrowDown", "Enter"), "options"),
        (("Escape",), "menu-1"),
        (("ArrowDown", "Enter"), "credits"),
        (("click", 320, 240), "menu-2"),
        ("full screen On asks the browser, Off leaves it", None),
        (("ArrowUp", "Enter"), "options"),
        (("ArrowDown", "ArrowRight", "Enter"), "menu-0"),
        (("full screen", True), None),
        (("ArrowDown", "Enter"), "panel"),
        (("ArrowLeft", "Enter"), "menu-0"),
        (("full screen", False), None),
        ("refused full screen leaves the game in the page, the options at Off", None),
        (("refuse",), None),
        (("ArrowDown", "Enter"), "panel"),
        (("ArrowRight", "Enter"), "menu-0"),
        (("full screen", False), None),
        (("said", "Couldn't create a surface: The browser did not allow full screen"), None),
        (("ArrowDown", "Enter", "ArrowUp"), "options"),
        (("Escape",), "menu-1"),
        (("ArrowUp",), "menu-0"),
        ("a game runs to its end", None),
    ]
    for move, screen in walk:
        if isinstance(move, str):
            step(move)
        elif move[0] == "full screen":
            # Full screen takes the game with its controls; the canvas takes
            # the largest scale that fits there too.
            wait_for("full screen to be %s" % move[1], 10, lambda: page.js(
                "document.fullscreenElement === document.getElementById('app')") == move[1])
            wait_for("the canvas at the largest scale that fits", 10, lambda: page.js(
                LARGEST_SCALE))
        elif move[0] == "said":
            expect(move[1] in page.js("zelvoOutput"), "the game did not say: " + move[1])
        elif move[0] == "refuse":
            # The browser says no, as it does without a user's gesture.
            page.js("Element.prototype.requestFullscreen = function () {"
                    " return Promise.reject(new TypeError('refused')); }")
        elif move[0] == "point":
            page.point(*move[1:])
        elif move[0] == "click":
            page.click(*move[1:])
        else:
            page.keys(*move)
        if screen == "panel":
            # The options with full screen On, which no desktop picture shows.
            wait_for("the options panel", 20, j.panel_shown)
        elif screen is not None:
            j.wait_screen(screen)

    page.keys("Enter")
    step("keys follow the keyboard's layout: AZERTY's A turns the piece back as the desktop's A")
    # S turns the paused piece's colours one way and A the other, so A on the
    # key at Q's place must bring the paused picture back. A piece of one
    # colour looks the same turned, so such a piece is dropped for the next.
    turned = False
    for _ in range(10):
        page.keys("KeyP")
        paused = j.settled()
        page.keys("KeyS")
        if j.shows(lambda h: h != paused, 2):
            page.key("KeyQ", key="a")
            turned = j.shows(lambda h: h == paused, 5)
            expect(turned, "AZERTY's A (code KeyQ, key a) did not turn the piece back")
        page.keys("KeyP", *["ArrowDown"] * 14)
        if turned:
            break
        time.sleep(0.5)
    expect(turned, "no piece of more than one colour came to be turned")
    for _ in range(200):
        if j.panel_shown():
            break
        page.keys(*["ArrowDown"] * 14)
        time.sleep(0.2)
    expect(j.panel_shown(), "the game did not end")

    step("a name typed with Shift, punctuation, an arrow, F1 and other layouts' letters is stored")
    # Down presses that came after the end went into the name, as on the desktop.
    page.keys(*["Backspace"] * 40)
    page.key("ShiftLeft", "down")
    page.keys("KeyZ")
    page.key("ShiftLeft", "up")
    page.keys("Period", "Comma", "ArrowUp", "F1", "Slash")
    # AZERTY's A at Q's place; QWERTZ's Z at Y's place, alone and with Shift.
    page.key("KeyQ", key="a")
    page.key("KeyY", key="z")
    page.key("ShiftLeft", "down")
    page.key("KeyY", key="Z")
    page.key("ShiftLeft", "up")
    page.keys("Enter")
    # The desktop's bytes: key symbols, low byte: left Shift 304 is "0",
    # letters stay lower case, Up 273 is 0x11, F1 282 is 0x1A.
    typed = b"0z.,\x11\x1a/az0z"
    wait_for("the name in the site's storage", 20,
             lambda: typed in names(base64.b64decode(j.stored_table())))
    page.keys("Enter")
    j.wait_screen("menu-0")
    j.quit()
    stored = base64.b64decode(j.stored_table())
    expect(len(stored) == 2080, "the stored table has %d bytes" % len(stored))
    expect(typed in names(stored), "the stored names are %r" % names(stored))
    expect(b"hal" not in names(stored), "the last row was not dropped")

    step("Play again reloads the page, and the table is still there")
    j.play_again()
    j.wait_screen("menu-0", 60)
    in_game = base64.b64decode(page.js(
        "btoa(String.fromCharCode.apply(null, FS.readFile('/scores.dat')))"))
    expect(in_game == stored, "the game read a different table after the reload")

    step("stored text that is not a table is left alone, and the game still plays")
    j.set_stored_table("not a table!")
    j.load()
    j.wait_screen("menu-0", 60)
    j.quit()
    expect(j.stored_table() == "not a table!", "the bad stored text was replaced")

    step("frames that run late still leave the browser its turn")
    j.load()
    j.wait_screen("menu-0", 60)
    page.js("window.journeySlowFrames = true")
    page.keys("ArrowDown")
    j.wait_screen("menu-1")
    page.keys("ArrowUp")
    j.wait_screen("menu-0")
    page.js("window.journeySlowFrames = false")

    step("a short stored table is read like a short file and saved whole")
    short = base64.b64encode(b"ann\0\0\0\0\0\0\0").decode()
    j.set_stored_table(short)
    j.load()
    j.wait_screen("menu-0", 60)
    j.quit()
    # The page stores its table under the site's lock, a moment after the
    # game has said goodbye.
    wait_for("the table to be saved", 20, lambda: j.stored_table() != short)
    stored = base64.b64decode(j.stored_table())
    expect(stored == b"ann" + bytes(2077), "the short table was saved as %d bytes: %r..."
           % (len(stored), stored[:16]))

    step("a recorded game given in the page's address replays as recorded;"
         " the stored table stays as it was")
    before = j.stored_table()
    j.watch("replays/skip-triple-pause-quit.rep&fast")
    expect(j.verdict() == "replay ok: 830 frames", "the replay's verdict: %r" % j.verdict())
    expect(j.stored_table() == before, "the replay changed the stored table")

    step("a recording that cannot be fetched is named on the page")
    j.watch("replays/no-such-game.rep")
    expect(j.verdict() == "Couldn't fetch replays/no-such-game.rep: HTTP 404 File not found",
           "the verdict for a missing recording: %r" % j.verdict())
    expect(j.stored_table() == before, "the failed replay changed the stored table")
    # The browser itself logs the failed fetch; that line, and only it, is expected.
    missing = [line for line in page.console if "404" in line and "no-such-game.rep" in line]
    expect(len(missing) == 1, "the browser's line for the missing recording: %r" % page.console)
    page.console.remove(missing[0])

    expect(page.console == [], "the console logged:\n  " + "\n  ".join(page.console))


# Takes the lock the page's table is saved under (storage.js) and keeps it
# until journeyRelease() is called; the promise settles once it is held.
HOLD_LOCK = r"""
new Promise(function (held) {
    navigator.locks.request('zelvo/scores.dat', function () {
        held(true);
        return new Promise(function (release) { window.journeyRelease = release; });
    });
})
"""

# The table file the game in a tab has written, as base64.
GAME_TABLE = "btoa(String.fromCharCode.apply(null, FS.readFile('/scores.dat')))"


def type_name(tab, letters):
    """In `tab`, from the menu: a game left to fill the board, and `letters`
    typed as its name, not yet stored."""
    screen = lambda: tab.js("Module._zelvo_screen()")
    wait_for("the menu", 60, lambda: screen() == SCREEN_MENU)
    tab.keys("Enter")
    wait_for("the game", 20, lambda: screen() == SCREEN_GAME)
    for _ in range(300):
        if screen() == SCREEN_SCORES:
            break
        tab.keys(*["ArrowDown"] * 14)
        time.sleep(0.2)
    expect(screen() == SCREEN_SCORES, "the game did not end")
    tab.keys(*["Backspace"] * 40)
    tab.keys(*["Key" + c.upper() for c in letters])


def store_name(tab, letters):
    """In `tab`, from the menu: a game left to fill the board, and `letters`
    typed as its name and stored."""
    type_name(tab, letters)
    tab.keys("Enter")


def two_tabs(j):
    """Two tabs of the site share the table as two desktop games share
    scores.dat: a tab that stores a name after another tab stored one, on a
    table it read before, keeps both; and so do two tabs that store their
    names at the same moment, before either has heard of the other's."""
    print("- two tabs store a name each; both names are kept", flush=True)
    # Room below for the four names the tabs store, whatever their scores.
    before = table_file([(b"ann", 60), (b"bob", 50), (b"cy", 40), (b"dee", -1), (b"eve", -1),
                         (b"fay", -1), (b"gus", -1), (b"hal", -1)])
    j.set_stored_table(base64.b64encode(before).decode())
    j.load()
    second = j.browser.new_tab(j.url + "index.html")
    try:
        # Both tabs read the table before either stores a name.
        wait_for("the second tab's table", 60, lambda: second.js(
            "typeof FS !== 'undefined' && FS.analyzePath('/scores.dat').exists"))
        j.page.call("Page.bringToFront")
        store_name(j.page, "first")
        wait_for("the first tab's name in the site's storage", 30,
                 lambda: b"first" in names(base64.b64decode(j.stored_table())))
        second.call("Page.bringToFront")
        store_name(second, "second")
        wait_for("the second tab's name in the site's storage", 30,
                 lambda: b"second" in names(base64.b64decode(j.stored_table())))
        stored = names(base64.b64decode(j.stored_table()))
        expect(b"first" in stored and b"second" in stored,
               "the stored names after both tabs stored one: %r" % stored)

        print("- two tabs store a name each at the same moment; both names are kept",
              flush=True)
        # Both games back to the menu, then each to its name entry.
        for tab in (j.page, second):
            tab.call("Page.bringToFront")
            tab.keys("Enter")
        j.page.call("Page.bringToFront")
        type_name(j.page, "third")
        second.call("Page.bringToFront")
        type_name(second, "fourth")
        # The page's lock is held here while both games store their names:
        # each tab's save waits for it, and when it is let go they run back
        # to back, neither having heard of the other's. A save that did not
        # wait for the lock would write the site's table at once.
        held = j.stored_table()
        expect(j.page.js(HOLD_LOCK), "the page's lock was not granted")
        second.keys("Enter")
        j.page.keys("Enter")
        for tab, name in ((j.page, b"third"), (second, b"fourth")):
            wait_for("the game's own file to hold %r" % name, 30, lambda: name in names(
                base64.b64decode(tab.js(GAME_TABLE))))
        expect(j.stored_table() == held,
               "a tab wrote the site's table while the page's lock was held: %r"
               % names(base64.b64decode(j.stored_table())))
        j.page.js("journeyRelease()")
        wait_for("both names in the site's storage", 30, lambda: all(
            name in names(base64.b64decode(j.stored_table())) for name in (b"third", b"fourth")))
        stored = names(base64.b64decode(j.stored_table()))
        expect(b"first" in stored and b"second" in stored,
               "the earlier names after both tabs stored at once: %r" % stored)
        expect(second.console == [], "the second tab logged:\n  " + "\n  ".join(second.console))
    finally:
        second.ws.close()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    j = Journey(sys.argv[1], sys.argv[2], sys.argv[3])
    try:
        play(j)
        two_tabs(j)
    except Failure as failure:
        print("failed:", failure)
        print("web journey: 0 passed, 1 failed")
        return 1
    finally:
        j.close()
    print("web journey: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
