#!/usr/bin/python3
"""The page's journey on a board: zelvo-board serves the built page under
/play/ on a free loopback port, with a fresh database and the desktop game as
its verifier; headless Chromium plays a game there to a full board, sends it
from the ended page with a name, finds it on the board's first page at its
rank with the name escaped, and watches it from there.

Usage: board_journey.py BOARD ZELVO PAGE_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from journey import Failure, expect, wait_for  # noqa: E402

# Chosen to need escaping on the board's pages.
NAME = "Ann <b>&"


def start_board(board, zelvo, page, data):
    process = subprocess.Popen(
        [board, "--listen", "127.0.0.1:0", "--data", data, "--game", zelvo, "--page", page,
         "--submit-rate", "0"],
        stdout=subprocess.PIPE, stderr=open(data + ".log", "w"), text=True)
    line = process.stdout.readline()
    match = re.match(r"listening on (http://127\.0\.0\.1:\d+/)", line)
    if not match:
        process.kill()
        raise Failure("the board did not start: %r" % line)
    return process, match.group(1)


def play(j, board_url):
    page = j.page
    step = lambda text: print("-", text, flush=True)

    step("the page under /play/ takes its seed from the board")
    # A stored table whose last row is below zero, so that the game's end
    # asks for a name; the site's storage is shared by the board's pages.
    page.call("Page.navigate", url=board_url)
    wait_for("the board's page", 30, lambda: page.js("document.readyState") == "complete")
    table = journey.table_file([(b"ann", 60), (b"bob", 50), (b"cy", 40), (b"dee", 30),
                                (b"eve", 20), (b"fay", 10), (b"gus", 5), (b"hal", -1)])
    page.js("localStorage.setItem('zelvo/scores.dat', %s)"
            % json.dumps(__import__("base64").b64encode(table).decode()))
    j.load()
    wait_for("the board's seed", 30, lambda: page.js(
        "typeof ZelvoBoard !== 'undefined' && ZelvoBoard.seed !== null"))
    seed = page.js("ZelvoBoard.seed")
    wait_for("the game's first frame", 30, lambda: page.js("zelvoFirstFrame !== null"))

    step("a game played to a full board, its name entered, then Quit")
    time.sleep(1)
    page.keys("Enter")  # the intro hands over to the menu
    time.sleep(1)
    page.keys("Enter")  # New Game
    for _ in range(300):
        if j.panel_shown():
            break
        page.keys(*["ArrowDown"] * 14)
        time.sleep(0.2)
    expect(j.panel_shown(), "the game did not end")
    page.keys(*["Backspace"] * 40)
    page.keys("KeyJ", "Enter")
    time.sleep(1)
    page.keys("Enter")  # past the table, to the menu
    time.sleep(1)
    j.quit()

    step("the ended page sends the game with a name and shows the board's answer")
    wait_for("the board's form", 20, lambda: page.js(
        "!document.getElementById('board').hidden"))
    page.js("document.getElementById('board-name').value = %s" % json.dumps(NAME))
    page.js("document.getElementById('board-send').click()")
    wait_for("the board's answer", 60, lambda: page.js(
        "document.getElementById('board-answer').textContent.indexOf('On the board') === 0"))
    answer = page.js("document.getElementById('board-answer').textContent")
    expect(answer.startswith("On the board at rank 1 with "), "the answer: %r" % answer)
    entry = page.js("document.getElementById('board-entry').getAttribute('href')")
    expect(re.fullmatch(r"/games/\d+", entry or "") is not None, "the entry's link: %r" % entry)

    step("the board's first page shows it at rank 1, the name escaped")
    listed = json.load(urllib.request.urlopen(board_url + "api/games"))
    expect(listed["total"] == 1 and listed["entries"][0]["name"] == NAME,
           "the board's list: %r" % listed)
    html = urllib.request.urlopen(board_url).read().decode()
    expect("Ann &lt;b&gt;&amp;" in html and "<b>" not in html, "the name on the page")
    recording = urllib.request.urlopen(board_url + "api/games/%d/recording"
                                       % listed["entries"][0]["id"]).read().decode()
    expect("\nseed %d\n" % seed in recording, "the stored recording is on the board's seed")

    step("watch, from the board's page, replays the game as recorded")
    page.call("Page.navigate", url=board_url)
    wait_for("the board's page", 30, lambda: page.js("document.readyState") == "complete")
    watch = page.js("Array.from(document.links).find(function (a) {"
                    " return a.textContent === 'watch'; }).href")
    j.seen = 0
    page.call("Page.navigate", url=watch + "&fast")
    wait_for("the replay to end", 120, lambda: page.js(
        "location.search !== '' && document.readyState === 'complete' &&"
        " !document.getElementById('ended').hidden"))
    expect(re.fullmatch(r"replay ok: \d+ frames", j.verdict()) is not None,
           "the verdict: %r" % j.verdict())

    expect(page.console == [], "the console logged:\n  " + "\n  ".join(page.console))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    board, zelvo, page_dir = (os.path.realpath(a) for a in sys.argv[1:])
    work = tempfile.mkdtemp(prefix="board-journey.")
    os.mkdir(os.path.join(work, "refs"))
    if os.geteuid() == 0:
        # A board run by root verifies as nobody, who may not reach a build in
        # a private home folder: the game and its artwork go where it can.
        os.chmod(work, 0o755)
        verifier = os.path.join(work, "verifier")
        os.mkdir(verifier)
        shutil.copy(zelvo, verifier)
        shutil.copytree(os.path.join(os.path.dirname(zelvo), "img"), os.path.join(verifier, "img"))
        zelvo = os.path.join(verifier, os.path.basename(zelvo))
    process, board_url = start_board(board, zelvo, page_dir, os.path.join(work, "data"))
    j = None
    try:
        j = journey.Journey(page_dir, os.path.join(work, "refs"), None,
                            url=board_url + "play/")
        play(j, board_url)
    except Failure as failure:
        print("failed:", failure)
        print("the board's log:\n" + open(os.path.join(work, "data.log")).read()[-3000:])
        print("board journey: 0 passed, 1 failed")
        return 1
    finally:
        if j is not None:
            j.close()
        process.terminate()
        process.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)
    print("board journey: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
