#!/usr/bin/python3
"""The page on other devices, in headless Chromium: a phone played by touch
alone, a pad that appears while the page is open, the page without the
network and after a rebuild, the browser's installability check, a game
recorded in the page and replayed by the desktop game, and the layout at
four screen sizes.

Usage: devices.py PAGE_DIR REFERENCE_DIR REPLAY_DIR ZELVO DESKTOP_DIR [SHOTS_DIR]
PAGE_DIR is a copy of the built page that this journey may change (the
rebuild); REFERENCE_DIR and REPLAY_DIR are as for journey.py; ZELVO is the
desktop game, run in DESKTOP_DIR (which holds img/) to replay the page's
recording. With SHOTS_DIR, the screenshots at the four sizes are written there.
"""
import base64
import os
import re
import subprocess
import sys
import time
import zlib

from journey import (LARGEST_SCALE, Failure, Journey, QuietHandler, expect, names, on_screen,
                     table_file, wait_for)

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# The page's controls, by the accessible names they must carry.
LABELS = ["Left", "Right", "Down", "Turn up", "Turn down", "Pause", "Choose", "Back", "Keyboard"]

# A scripted pad in the browser's standard layout, read through the page's
# own getGamepads; it is plugged in when the journey says so. The page only
# looks at a pad once a frame, so the reads are counted: a change that the
# journey did not wait to be read can be undone before the page saw it.
PAD_SCRIPT = r"""
(function () {
    var buttons = [];
    for (var i = 0; i < 17; i++) {
        buttons.push({pressed: false, value: 0});
    }
    window.journeyPad = {id: 'journey pad', index: 0, connected: true, mapping: 'standard',
                         buttons: buttons, axes: [0, 0, 0, 0]};
    window.journeyPadIn = false;
    window.journeyPadReads = 0;
    navigator.getGamepads = function () {
        window.journeyPadReads++;
        return [window.journeyPadIn ? window.journeyPad : null];
    };
})();
"""


def set_pad(page, button=None, down=True, axes=None):
    """Changes the scripted pad, then waits until the page has read it twice
    since: once to see the change, once more for a frame to act on it."""
    change = []
    if button is not None:
        change.append("journeyPad.buttons[%d].pressed = %s; journeyPad.buttons[%d].value = %d"
                      % (button, "true" if down else "false", button, 1 if down else 0))
    if axes is not None:
        change.append("journeyPad.axes[0] = %f; journeyPad.axes[1] = %f" % axes)
    reads = page.js("; ".join(change + ["journeyPadReads"]))
    wait_for("the page to read the pad", 20,
             lambda: page.js("journeyPadReads") >= reads + 2, every=0.02)


def press_pad(page, button):
    set_pad(page, button, True)
    set_pad(page, button, False)

# Where the field (x 185, y 95, 256 x 272 picture pixels) is on the page,
# from whichever shows it: the part of the picture that holds it during a
# game on a touch screen, else the whole picture; then the box of every
# canvas on show.
FIELD_ON_SCREEN = r"""
(function () {
    var part = document.getElementById('part-field');
    var shown = part.hidden ? document.getElementById('screen') : part;
    var area = (shown.getAttribute('data-area') || '0 0 640 480').split(' ').map(Number);
    var r = shown.getBoundingClientRect(), scale = r.width / area[2];
    var boxes = [[r.left + (185 - area[0]) * scale, r.top + (95 - area[1]) * scale,
                  256 * scale, 272 * scale]];
    document.querySelectorAll('canvas').forEach(function (c) {
        var b = c.getBoundingClientRect();
        if (!c.hidden && getComputedStyle(c).opacity !== '0') {
            boxes.push([b.left, b.top, b.width, b.height]);
        }
    });
    return boxes;
})()
"""

# Standard-layout buttons.
SOUTH, EAST, START, DPAD_UP, DPAD_DOWN, DPAD_LEFT, DPAD_RIGHT = 0, 1, 9, 12, 13, 14, 15

# The menu items' pointer zones on the 640 x 480 picture: left, top, right, bottom.
NEW_GAME = (251, 171, 499, 234)
OPTIONS = (251, 266, 617, 319)
QUIT = (251, 395, 579, 439)


def middle(zone):
    return ((zone[0] + zone[2]) // 2, (zone[1] + zone[3]) // 2)


class Switchable(QuietHandler):
    """Serves the page until the journey switches the network off: then every
    request is dropped unanswered, as with no network at all."""

    offline = False

    def do_GET(self):
        if Switchable.offline:
            self.close_connection = True
            return
        super().do_GET()


class Devices:
    def __init__(self, j, page_dir, zelvo, desktop, shots):
        self.j = j
        self.page = j.page
        self.page_dir = page_dir
        self.zelvo = zelvo
        self.desktop = desktop
        self.shots = shots
        self.page.call("Page.addScriptToEvaluateOnNewDocument", source=PAD_SCRIPT)

    # -- the device ------------------------------------------------------------

    def screen_size(self, width, height, touch):
        self.page.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                       deviceScaleFactor=1, mobile=touch)
        self.page.call("Emulation.setTouchEmulationEnabled", enabled=touch, maxTouchPoints=5)

    def rect(self, selector):
        return self.page.js("(function(){var r=document.querySelector(%r)"
                            ".getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()"
                            % selector)

    def button_centre(self, label):
        r = self.rect('[aria-label="%s"]' % label)
        return r[0] + r[2] / 2, r[1] + r[3] / 2

    def on_canvas(self, x, y):
        """Where the picture's pixel (x, y) is on the page, at its middle."""
        r = self.rect("#screen")
        return on_screen(r[0], x, r[2] / 640), on_screen(r[1], y, r[2] / 640)

    def touch(self, kind, points):
        self.page.call("Input.dispatchTouchEvent", type=kind,
                       touchPoints=[{"x": x, "y": y, "id": i} for i, (x, y) in points])

    def tap(self, label):
        x, y = self.button_centre(label)
        self.touch("touchStart", [(1, (x, y))])
        self.touch("touchEnd", [(1, (x, y))])

    def tap_canvas(self, x, y):
        at = self.on_canvas(x, y)
        self.touch("touchStart", [(1, at)])
        self.touch("touchEnd", [(1, at)])

    def canvas_hash(self):
        frames = self.page.frames()
        return frames[-1]["hash"] if frames else None

    def still_for(self, seconds):
        """Whether the canvas shows the same picture after `seconds`."""
        before = self.canvas_hash()
        time.sleep(seconds)
        return self.canvas_hash() == before

    def set_hidden(self, hidden):
        # Headless Chromium keeps its one tab visible: the page is told as a
        # browser tells it when its tab goes to the background and back.
        self.page.js("Object.defineProperty(document, 'visibilityState', {value: %r,"
                     " configurable: true}); Object.defineProperty(document, 'hidden', {value: %s,"
                     " configurable: true}); document.dispatchEvent(new Event('visibilitychange'))"
                     % ("hidden" if hidden else "visible", "true" if hidden else "false"))

    def play_to_the_end(self, drop):
        """Drops pieces with `drop` until the game is over and the name is asked for."""
        for _ in range(300):
            if self.j.panel_shown():
                return
            for _ in range(14):
                drop()
            time.sleep(0.2)
        raise Failure("the game did not end")

    def recording(self):
        """The bytes behind the ended page's link to save the recording."""
        wait_for("the link to the recording", 20, lambda: self.page.js(
            "!document.getElementById('keep').hidden"))
        name = self.page.js("document.getElementById('keep').download")
        expect(re.fullmatch(r"zelvo-\d{8}-\d{6}\.rep", name or ""),
               "the recording's file name: %r" % name)
        data = self.page.js(
            "fetch(document.getElementById('keep').href).then(function (r) {"
            " return r.arrayBuffer(); }).then(function (b) { var u = new Uint8Array(b), s = '';"
            " for (var i = 0; i < u.length; i++) s += String.fromCharCode(u[i]);"
            " return btoa(s); })")
        return base64.b64decode(data)

    def as_text(self, recording):
        """A compact recording as its text, by the desktop game's converter."""
        path = os.path.join(self.desktop, "as-text.rep")
        with open(path, "wb") as f:
            f.write(recording)
        if os.path.exists(path + ".txt"):
            os.unlink(path + ".txt")
        run = subprocess.run([self.zelvo, "--convert", path, path + ".txt"],
                             capture_output=True, text=True, timeout=60)
        expect(run.returncode == 0, "the converter refused the page's recording: %r" % run.stderr)
        with open(path + ".txt") as f:
            return f.read()

    def replay_on_the_desktop(self, recording, name):
        path = os.path.join(self.desktop, name)
        with open(path, "wb") as f:
            f.write(recording)
        run = subprocess.run([self.zelvo, "--replay", name, "--fast"], cwd=self.desktop,
                             env=dict(os.environ, SDL_VIDEODRIVER="dummy"),
                             capture_output=True, text=True, timeout=300)
        last = run.stdout.strip().splitlines()[-1:] or [""]
        expect(run.returncode == 0 and last[0].startswith("replay ok"),
               "the desktop game replayed the page's recording with status %d: %r %r"
               % (run.returncode, last[0], run.stderr.strip()))
        return last[0]

    # -- the journeys ----------------------------------------------------------

    def phone_by_touch(self, step):
        page, j = self.page, self.j
        self.screen_size(390, 844, True)
        before = table_file([(b"ann", 60), (b"bob", 50), (b"cy", 40), (b"dee", 30),
                             (b"eve", 20), (b"fay", 10), (b"gus", 5), (b"hal", -1)])
        j.set_stored_table(base64.b64encode(before).decode())
        j.load()
        expect(page.js("matchMedia('(pointer: coarse)').matches"), "the phone's pointer is fine")

        step("a tap on the intro, then on the menu's items, chooses what is under the finger")
        j.wait_screen("intro", 60)
        self.tap_canvas(320, 240)
        j.wait_screen("menu-0", 30)
        self.tap_canvas(*middle(OPTIONS))
        j.wait_screen("options")
        self.tap("Back")
        j.wait_screen("menu-1")

        step("dragging a finger scrolls and zooms nothing")
        start = self.button_centre("Turn up")
        self.touch("touchStart", [(1, start)])
        self.touch("touchMove", [(1, (start[0] - 150, start[1] - 400))])
        self.touch("touchEnd", [(1, (start[0] - 150, start[1] - 400))])
        moved = page.js("[window.scrollX, window.scrollY, visualViewport.scale,"
                        " String(getSelection())]")
        expect(moved == [0, 0, 1, ""], "after a drag the page is at %r" % moved)
        expect(page.js("(function () { var e = new MouseEvent('contextmenu', {bubbles: true,"
                       " cancelable: true}); document.getElementById('screen').dispatchEvent(e);"
                       " return e.defaultPrevented; })()"), "a long press would open a menu")

        step("a game: Down held while Left is tapped, then hiding the page pauses it")
        self.tap_canvas(*middle(NEW_GAME))
        wait_for("the game to run", 20, lambda: not self.still_for(1.5))
        down, left = self.button_centre("Down"), self.button_centre("Left")
        self.touch("touchStart", [(1, down)])
        self.touch("touchStart", [(1, down), (2, left)])
        self.touch("touchEnd", [(2, left)])
        self.touch("touchEnd", [(1, down)])
        self.set_hidden(True)
        time.sleep(0.5)
        expect(self.still_for(2), "the game went on in the hidden page")
        self.set_hidden(False)
        expect(self.still_for(2), "the game did not stay paused when the page came back")
        self.tap("Pause")
        wait_for("the game to run again", 20, lambda: not self.still_for(1.5))

        step("the game is played to its end by touch, and a name typed on the device's keyboard")
        self.play_to_the_end(lambda: self.tap("Down"))
        self.tap("Keyboard")
        wait_for("the device's keyboard", 10, lambda: page.js(
            "document.activeElement && document.activeElement.id === 'typing'"))
        for _ in range(40):
            for kind in ("rawKeyDown", "keyUp"):
                page.call("Input.dispatchKeyEvent", type=kind, key="Backspace", code="Backspace",
                          windowsVirtualKeyCode=8, nativeVirtualKeyCode=8)
        page.call("Input.insertText", text="Tom!")
        self.tap("Choose")
        # The desktop's bytes: letters by their lower-case key, ! by the key under it.
        wait_for("the name in the site's storage", 20,
                 lambda: b"tom1" in names(base64.b64decode(j.stored_table())))
        self.tap("Choose")
        j.wait_screen("menu-0")
        self.tap_canvas(*middle(QUIT))
        wait_for("the page to say the game has ended", 20, lambda: page.js(
            "!document.getElementById('ended').hidden"))
        stored = names(base64.b64decode(j.stored_table()))
        expect(b"tom1" in stored and b"hal" not in stored, "the stored names are %r" % stored)

        step("the page's recording replays on the desktop, pause and all")
        rec = self.recording()
        # Compressed before it left the page; the desktop's converter reads it as text.
        expect(rec.startswith(b"zelvo replay 3\n")
               and len(rec) * 3 < len(zlib.decompress(rec[15:])),
               "the page's recording is not compressed")
        text = self.as_text(rec)
        # Down held while Left was tapped: both reached the game, in order.
        keys = re.findall(r"^e \d+ ([23]) (\d+) ", text, re.M)
        fingers = [("2", "274"), ("2", "276"), ("3", "276"), ("3", "274")]
        expect(any(keys[i:i + 4] == fingers for i in range(len(keys))),
               "the recording lacks Down held over a tap of Left")
        # The hidden page's pause is a P key, pressed and let go.
        expect(re.search(r"^e \d+ 2 112 .*\n(?:.*\n)*?e \d+ 3 112 ", text, re.M),
               "the recording holds no P from the hidden page")
        print("  desktop:", self.replay_on_the_desktop(rec, "touch.rep"), flush=True)

    def pad_in_the_page(self, step):
        page, j = self.page, self.j
        self.screen_size(1280, 800, False)
        before = table_file([(b"ann", 60), (b"bob", 50), (b"cy", 40), (b"dee", 30),
                             (b"eve", 20), (b"fay", 10), (b"gus", 5), (b"hal", -1)])
        j.set_stored_table(base64.b64encode(before).decode())
        j.load()
        step("a pad plugged in while the page is open plays from the intro")
        j.wait_screen("intro", 60)
        page.js("journeyPadIn = true")
        press_pad(page, SOUTH)
        j.wait_screen("menu-0", 30)
        press_pad(page, DPAD_DOWN)
        j.wait_screen("menu-1")
        press_pad(page, SOUTH)
        j.wait_screen("options")
        press_pad(page, EAST)
        j.wait_screen("menu-1")
        step("the stick chooses past half its travel")
        # Less than half way down moves nothing; had it moved, the push up
        # would lead back to this item, never to the first.
        set_pad(page, axes=(0, 0.45))
        set_pad(page, axes=(0, 0))
        set_pad(page, axes=(0, -0.9))
        set_pad(page, axes=(0, 0))
        j.wait_screen("menu-0")
        step("a game by pad to a stored name")
        press_pad(page, START)
        wait_for("the game to run", 20, lambda: not self.still_for(1.5))
        self.play_to_the_end(lambda: press_pad(page, DPAD_DOWN))
        step("the pad picks the name's letters, and types no byte it did not choose")
        # The Downs that were still coming as the game ended typed nothing.
        for button in (DPAD_DOWN, DPAD_RIGHT, DPAD_UP, DPAD_UP, DPAD_RIGHT, DPAD_DOWN, DPAD_RIGHT,
                       DPAD_LEFT):
            press_pad(page, button)
        press_pad(page, SOUTH)
        wait_for("the picked name in the site's storage", 20,
                 lambda: b"hal" not in names(base64.b64decode(j.stored_table())))
        stored = names(base64.b64decode(j.stored_table()))
        expect(b"cz" in stored, "the stored names: %r" % stored)
        press_pad(page, SOUTH)
        j.wait_screen("menu-0")
        page.js("journeyPadIn = false")

    def offline_and_rebuilt(self, step):
        page, j = self.page, self.j
        self.screen_size(1280, 800, False)
        step("one visit keeps the page for later")
        j.load()
        j.wait_screen("menu-0", 60)
        online = page.js("zelvoFirstFrame")
        wait_for("the offline worker to take the page", 30, lambda: page.js(
            "navigator.serviceWorker.controller !== null"))
        caches = wait_for("the kept files", 30, lambda: page.js("caches.keys()"))
        expect(len(caches) == 1 and caches[0].startswith("zelvo-"), "the caches: %r" % caches)

        step("Chromium finds the page installable")
        errors = page.call("Page.getInstallabilityErrors").get("installabilityErrors")
        expect(errors == [], "installability errors: %r" % errors)

        step("without the network the page loads and plays")
        self.network(False)
        j.load()
        j.wait_screen("menu-0", 60)
        offline = page.js("zelvoFirstFrame")
        page.keys("ArrowDown")
        j.wait_screen("menu-1")
        self.network(True)
        print("  first frame %.0f ms online, %.0f ms offline" % (online, offline), flush=True)

        step("a rebuilt page replaces the kept one on the next visit")
        index = os.path.join(self.page_dir, "index.html")
        with open(index) as f:
            html = f.read()
        with open(index, "w") as f:
            f.write(html.replace("<title>Zelvo</title>",
                                 "<title>Zelvo</title>\n<meta name=\"build\" content=\"next\">"))
        subprocess.run(["cmake", "-DPAGE_DIR=" + self.page_dir,
                        "-DTEMPLATE=" + os.path.join(SOURCE, "web", "sw.js.in"), "-P",
                        os.path.join(SOURCE, "web", "offline_worker.cmake")], check=True)
        j.load()
        j.wait_screen("menu-0", 60)
        expect(page.js("!!document.querySelector('meta[name=build]')"),
               "the visit after the rebuild showed the old page")
        wait_for("the old copy to go", 30, lambda: page.js(
            "caches.keys().then(function (k) { return k.length === 1 && k[0] !== %r; })"
            % caches[0]))
        self.network(False)
        j.load()
        j.wait_screen("menu-0", 60)
        expect(page.js("!!document.querySelector('meta[name=build]')"),
               "without the network the old page came back")
        self.network(True)

    def fresh_site(self):
        """Forgets everything the browser kept of the site: its own cache,
        the offline worker and its copy."""
        self.page.call("Network.enable")
        self.page.call("Network.clearBrowserCache")
        self.page.call("Storage.clearDataForOrigin", origin=self.j.url.rstrip("/"),
                       storageTypes="service_workers,cache_storage")

    def visit(self, then=None):
        """Loads the page until its menu (and `then`, when given, holds);
        returns the bytes the page received, by the browser's network events,
        and those the server sent, the offline worker's requests included."""
        page, j = self.page, self.j
        page.received.clear()
        QuietHandler.sent.clear()
        j.load()
        j.wait_screen("menu-0", 120)
        if then:
            wait_for(then[0], 60, then[1])
        time.sleep(0.5)
        page.js("1")  # the events that came meanwhile
        received = sum(n for _, n in page.received)
        sent = sum(n for _, n in QuietHandler.sent)
        return received, sent

    def transfers(self, step):
        page, j = self.page, self.j
        self.screen_size(1280, 800, False)
        kept = ("the offline copy", lambda: page.js(
            "caches.keys().then(function (k) { return k.length === 1 && caches.open(k[0]); })"
            ".then(function (c) { return c && c.keys(); }).then(function (r) {"
            " return !!r && r.length >= 8; })"))
        step("a first visit downloads every file once, compressed")
        self.fresh_site()
        received, sent = self.visit(kept)
        print("  first visit: %d bytes received, %d sent by the server" % (received, sent),
              flush=True)
        expect(received <= 450 * 1024, "a first visit received %d bytes" % received)
        big = [path for path, _ in QuietHandler.sent if re.search(r"\.(wasm|data)$", path)]
        expect(sorted(big) == sorted(set(big)) and len(big) == 2,
               "the big files were sent %r" % big)
        step("a reload downloads next to nothing")
        received, sent = self.visit()
        print("  reload: %d bytes received, %d sent" % (received, sent), flush=True)
        expect(received <= 20 * 1024 and sent <= 20 * 1024, "a reload received %d bytes" % received)
        step("without the network the page comes from the offline copy and plays")
        self.network(False)
        received, sent = self.visit()
        page.keys("ArrowDown")
        j.wait_screen("menu-1")
        self.network(True)
        expect(sent == 0, "the server sent %d bytes with the network off" % sent)
        # A measurement, not a check: the machine's load decides the time as
        # much as the page does.
        step("the first frame on a fast 3G link (1.6 Mbit/s down, 750 kbit/s up, 150 ms)")
        self.fresh_site()
        page.call("Network.emulateNetworkConditions", offline=False, latency=150,
                  downloadThroughput=1600 * 1000 / 8, uploadThroughput=750 * 1000 / 8)
        received, sent = self.visit()
        first = page.js("zelvoFirstFrame")
        self.network(True)
        print("  fast 3G: first frame after %.0f ms, %d bytes" % (first, received), flush=True)

    def network(self, on):
        Switchable.offline = not on
        self.page.call("Network.enable")
        self.page.call("Network.emulateNetworkConditions", offline=not on, latency=0,
                       downloadThroughput=-1, uploadThroughput=-1)

    def sizes(self, step):
        page, j = self.page, self.j
        # The screen, whether it is touched, and the least share of it that
        # the field must cover during a game.
        for width, height, touch, share in [(390, 844, True, 0.30), (844, 390, True, 0.20),
                                            (820, 1180, True, 0.20), (1280, 800, False, 0.05),
                                            (1920, 1080, False, 0.05)]:
            step("the page at %d x %d" % (width, height))
            self.screen_size(width, height, touch)
            j.load()
            j.wait_screen("menu-0", 60)
            canvas = self.rect("#screen")
            stage = self.rect("#stage")
            expect(page.js(LARGEST_SCALE), "the canvas is %r in a stage of %r" % (canvas, stage))
            expect(canvas[0] >= 0 and canvas[1] >= 0 and canvas[0] + canvas[2] <= width + 0.01
                   and canvas[1] + canvas[3] <= height + 0.01, "the canvas is off the screen")
            expect(page.js("getComputedStyle(document.getElementById('screen')).imageRendering")
                   == "pixelated", "the canvas is smoothed")
            boxes = [self.rect('[aria-label="%s"]' % label) for label in LABELS]
            if touch:
                for label, box in zip(LABELS, boxes):
                    expect(box[2] >= 48 and box[3] >= 48, "%s is %r" % (label, box))
                    expect(box[0] >= 0 and box[1] >= 0 and box[0] + box[2] <= width
                           and box[1] + box[3] <= height, "%s is off the screen" % label)
                    for other in [canvas] + [b for b in boxes if b is not box]:
                        overlap = (box[0] < other[0] + other[2] and other[0] < box[0] + box[2]
                                   and box[1] < other[1] + other[3] and other[1] < box[1] + box[3])
                        expect(not overlap, "%s overlaps %r" % (label, other))
                self.tap_canvas(*middle(OPTIONS))
                j.wait_screen("options")
                self.tap("Back")
                j.wait_screen("menu-1")
                self.tap_canvas(*middle(NEW_GAME))
                wait_for("the game to start", 20, lambda: not j.panel_shown() and
                         self.canvas_hash() != j.pictures["menu-0"][1])
                self.field_covers(width, height, share, boxes)
                self.shot(width, height)
                self.tap("Back")
                j.wait_screen("menu-0")
            else:
                expect(all(box[2] == 0 for box in boxes), "touch buttons on a mouse's screen")
                # The zones' corners: a pointer one pixel off would miss them.
                for x, y, screen in [(OPTIONS[0], OPTIONS[1], "menu-1"),
                                     (NEW_GAME[2], NEW_GAME[3], "menu-0"),
                                     (QUIT[0], QUIT[3], "menu-3"),
                                     (OPTIONS[2], OPTIONS[3], "menu-1")]:
                    at = self.on_canvas(x, y)
                    page.call("Input.dispatchMouseEvent", type="mouseMoved", x=at[0], y=at[1])
                    j.wait_screen(screen)
                at = self.on_canvas(*middle(NEW_GAME))
                page.call("Input.dispatchMouseEvent", type="mouseMoved", x=at[0], y=at[1])
                j.wait_screen("menu-0")
                page.keys("Enter")
                wait_for("the game", 20, lambda: page.js("Module._zelvo_screen()") == 5)
                self.field_covers(width, height, share, [])
                self.shot(width, height)
                page.keys("Escape")
                j.wait_screen("menu-0")

    def field_covers(self, width, height, share, buttons):
        """The field during a game: on the screen, clear of the buttons, and
        at least `share` of the screen."""
        wait_for("the game's layout", 20, lambda: self.page.js(
            "Module._zelvo_screen() === 5 && (!matchMedia('(pointer: coarse)').matches ||"
            " !document.getElementById('part-field').hidden)"))
        parts = self.page.js(FIELD_ON_SCREEN)
        field = parts[0]
        covered = field[2] * field[3] / (width * height)
        print("  the field: %.0f x %.0f CSS px, %.1f %% of the screen"
              % (field[2], field[3], 100 * covered), flush=True)
        expect(covered >= share, "the field covers %.1f %% of the screen, not %.0f %%"
               % (100 * covered, 100 * share))
        for box in parts[1:]:
            expect(box[0] >= -0.01 and box[1] >= -0.01 and box[0] + box[2] <= width + 0.01
                   and box[1] + box[3] <= height + 0.01, "a part %r is off the screen" % box)
            for button in buttons:
                expect(not (box[0] < button[0] + button[2] and button[0] < box[0] + box[2]
                            and box[1] < button[1] + button[3] and button[1] < box[1] + box[3]),
                       "the picture %r overlaps a button %r" % (box, button))

    def shot(self, width, height):
        if self.shots:
            shot = self.page.call("Page.captureScreenshot", format="png")["data"]
            with open(os.path.join(self.shots, "page-%dx%d.png" % (width, height)), "wb") as f:
                f.write(base64.b64decode(shot))


def main():
    if len(sys.argv) not in (6, 7):
        print(__doc__)
        return 2
    page_dir, refs, replays, zelvo, desktop = sys.argv[1:6]
    shots = sys.argv[6] if len(sys.argv) == 7 else None
    j = Journey(page_dir, refs, replays, handler=Switchable)
    step = lambda text: print("-", text, flush=True)
    try:
        d = Devices(j, page_dir, os.path.abspath(zelvo), desktop, shots)
        d.transfers(step)
        d.sizes(step)
        d.phone_by_touch(step)
        d.pad_in_the_page(step)
        d.offline_and_rebuilt(step)
        expect(j.page.console == [], "the console logged:\n  " + "\n  ".join(j.page.console))
    except Failure as failure:
        print("failed:", failure)
        print("devices journey: 0 passed, 1 failed")
        return 1
    finally:
        j.close()
    print("devices journey: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
