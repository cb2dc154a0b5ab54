#!/usr/bin/env python3
"""Records the games of tests/replays by playing Zelvo in a private X server.

The game runs with --record under Xvfb and is played with real keys and
clicks through xdotool, as a player makes a recording; the file then holds
only the seed, the table, the events and the clock values. Where a game must
clear triples, a small player reads the board from screenshots: it pauses at
every new piece, tries every column and turn, picks the one that clears the
most (a direction it has not cleared yet first), moves the piece there while
the game is paused, and resumes.

usage: tools/replay_player.py ZELVO SCENARIO OUT.rep   (scenarios: see SCENARIOS)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROWS, COLS = 17, 8
BOARD_X, BOARD_Y, CELL_W, CELL_H = 185, 95, 32, 16
PREVIEW_X, PREVIEW_Y = 510, 200
ENTRY_COL = 3
# Block pictures by colour code, as the game loads them.
BLOCK_FILES = [None, "yellow", "orange", "ltblue", "dblue", "purple", "pink", "gray", "red",
               "green"]
SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Picture:
    """An RGB picture read from a PPM file."""

    def __init__(self, data):
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        self.w, self.h = int(fields[1]), int(fields[2])
        self.rgb = data[pos + 1:]

    def row(self, x, y, n):
        start = (y * self.w + x) * 3
        return self.rgb[start:start + 3 * n]


def ppm(args):
    return Picture(subprocess.run(args, check=True, capture_output=True).stdout)


BLOCKS = [None] + [ppm(["convert", f"{SRC}/img/block_{name}.bmp", "-depth", "8", "ppm:-"])
                   for name in BLOCK_FILES[1:]]


def code_at(shot, x, y):
    """The colour code of the block drawn at (x, y), 0 for none."""
    for code in range(1, 10):
        block = BLOCKS[code]
        same = sum(shot.row(x, y + i, CELL_W) == block.row(0, i, CELL_W) for i in range(CELL_H))
        if same >= CELL_H - 2:
            return code
    return 0


def cell(board, r, c):
    return board[r][c] if 0 <= r < ROWS and 0 <= c < COLS else 0


def clear(board, cells):
    for r, c in cells:
        board[r][c] = 0


def board_step(board):
    """One call of the board pass that lands nothing: the directions it cleared, or None
    when it changed nothing."""
    for r in range(ROWS):
        for c in range(COLS - 2):
            k = board[r][c]
            if k and cell(board, r, c + 1) == k and cell(board, r, c + 2) == k:
                clear(board, [(r, c), (r, c + 1), (r, c + 2)])
                return ["row"]
    for c in range(COLS):
        for r in range(ROWS - 2):
            k = board[r][c]
            if k and cell(board, r + 1, c) == k and cell(board, r + 2, c) == k:
                clear(board, [(r, c), (r + 1, c), (r + 2, c)])
                return ["column"]
    found = []
    for c in range(COLS):
        for r in range(ROWS):
            k = board[r][c]
            if not k:
                continue
            if cell(board, r + 1, c + 1) == k and cell(board, r + 2, c + 2) == k:
                clear(board, [(r, c), (r + 1, c + 1), (r + 2, c + 2)])
                found.append("falling diagonal")
            if r >= 2 and cell(board, r - 1, c + 1) == k and cell(board, r - 2, c + 2) == k:
                clear(board, [(r, c), (r - 1, c + 1), (r - 2, c + 2)])
                found.append("rising diagonal")
    moved = False
    for c in range(COLS):
        for r in range(ROWS - 1):
            if board[r][c] and not board[r + 1][c]:
                board[r + 1][c], board[r][c] = board[r][c], 0
                moved = True
    return found if found or moved else None


def settle(board):
    """Runs the board pass until nothing changes; every direction cleared, in order."""
    cleared = []
    while (step := board_step(board)) is not None:
        cleared += step
    return cleared


def turned(colours, turns):
    for _ in range(turns):
        colours = colours[1:] + colours[:1]  # S: every colour up a cell
    return colours


def can_go(board, row, to):
    return not (cell(board, row, to) or cell(board, row + 1, to) or cell(board, row + 3, to))


def choose(board, colours, row, seen):
    """The best (score, turns, column, directions) for the piece at (row, ENTRY_COL)."""
    best = None
    for turns in range(3):
        piece = turned(colours, turns)
        for col in range(COLS):
            step = 1 if col > ENTRY_COL else -1
            if any(not can_go(board, row, c) for c in range(ENTRY_COL + step, col + step, step)
                   if col != ENTRY_COL):
                continue
            r = row
            while not (r + 2 >= ROWS - 1 or cell(board, r + 3, col)):
                r += 1
            if r <= 0:
                continue
            trial = [line[:] for line in board]
            for i in range(3):
                trial[r + i][col] = piece[i]
            cleared = settle(trial)
            heights = [next((y for y in range(ROWS) if trial[y][c]), ROWS) for c in range(COLS)]
            score = 100 * len(cleared) + 300 * len(set(cleared) - seen)
            score -= 3 * sum(ROWS - h for h in heights) + (200 if heights[ENTRY_COL] < 7 else 0)
            for y in range(ROWS):
                for x in range(COLS - 1):
                    if trial[y][x] and trial[y][x] in (trial[y][x + 1], cell(trial, y + 1, x + 1)):
                        score += 4
            if best is None or score > best[0]:
                best = (score, turns, col, cleared)
    return best


class Game:
    """Zelvo recording in a private X server, played through xdotool."""

    def __init__(self, zelvo, out):
        self.work = tempfile.mkdtemp(prefix="zelvo-record-")
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp", "-noreset"],
                                     pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        # Xvfb picks a free display and writes its number and a line feed once it is ready.
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                sys.exit("Xvfb did not start")
            number += chunk
        os.close(read)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())
        self.game = None
        try:
            self.start(zelvo, out)
        except BaseException:
            self.close()
            raise
        self.seen = set()
        self.cleared = []

    def start(self, zelvo, out):
        """Starts the game recording to `out` and finds its window."""
        os.symlink(f"{SRC}/img", f"{self.work}/img")
        self.game = subprocess.Popen([os.path.abspath(zelvo), "--record", os.path.abspath(out)], cwd=self.work,
                                     env=self.env)
        self.win = None
        for _ in range(100):
            found = self.tool("xdotool", "search", "--name", "^Zelvo").split()
            if found:
                self.win = found[0]
                break
            time.sleep(0.1)
        if self.win is None:
            sys.exit("no game window appeared")

    def tool(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True).stdout

    def keys(self, *names):
        self.tool("xdotool", "windowfocus", "--sync", self.win)
        self.tool("xdotool", "key", "--delay", "40", *names)

    def click(self, x, y):
        self.tool("xdotool", "mousemove", "--window", self.win, str(x), str(y))
        self.tool("xdotool", "click", "1")

    def shot(self):
        return Picture(subprocess.run(["import", "-window", self.win, "-depth", "8", "ppm:-"], env=self.env,
                                      capture_output=True).stdout)

    def panel_shown(self):
        shot = self.shot()
        return shot.row(600, 440, 1) == b"\0\0\0" and shot.row(40, 90, 1) == b"\0\0\0"

    def preview(self, shot):
        return [code_at(shot, PREVIEW_X, PREVIEW_Y + CELL_H * i) for i in range(3)]

    def wait_landing(self, preview):
        """Waits until the preview changes (a new piece came in) or the game ended."""
        for _ in range(150):
            shot = self.shot()
            if self.preview(shot) != preview or self.panel_shown():
                return
            time.sleep(0.1)

    def play(self, triples, directions=(), pieces=80):
        """Plays from a fresh game until `triples` are cleared and every one of
        `directions` was seen; paused while it thinks."""
        for _ in range(pieces):
            if len(self.cleared) >= triples and set(directions) <= self.seen:
                return
            self.keys("p")
            time.sleep(0.25)
            shot = self.shot()
            board = [[code_at(shot, BOARD_X + CELL_W * c, BOARD_Y + CELL_H * r)
                      for c in range(COLS)] for r in range(ROWS)]
            row = next((r for r in range(ROWS) if board[r][ENTRY_COL]), None)
            # A fast piece may have fallen a few rows before the pause took hold.
            if row is None or row > 8:
                with open(os.path.abspath("no-piece.ppm"), "wb") as picture:
                    picture.write(b"P6\n%d %d\n255\n" % (shot.w, shot.h) + shot.rgb)
                sys.exit("no piece found at the top of the entry column (see no-piece.ppm)")
            colours = [board[row + i][ENTRY_COL] for i in range(3)]
            for i in range(3):
                board[row + i][ENTRY_COL] = 0
            settle(board)
            best = choose(board, colours, row, self.seen)
            if best is None:
                sys.exit("the board is full")
            _, turns, col, cleared = best
            side = "Right" if col > ENTRY_COL else "Left"
            self.keys(*(["s"] * turns + [side] * abs(col - ENTRY_COL) + ["Down"] * 15 + ["p"]))
            self.cleared += cleared
            self.seen |= set(cleared)
            self.wait_landing(self.preview(shot))
            print(f"piece {colours} to column {col}, turned {turns}: cleared {cleared}",
                  flush=True)
        sys.exit(f"only {len(self.cleared)} triples cleared: {self.cleared}")

    def drop_until_over(self):
        """Lets every piece fall straight down the entry column until the game ends."""
        for _ in range(40):
            if self.panel_shown():
                return
            self.keys(*["Down"] * 15)
            time.sleep(0.4)
        sys.exit("the game did not end")

    def finish(self, how):
        if how == "close":
            self.game.send_signal(signal.SIGTERM)  # SDL turns it into a close request
        status = self.game.wait(timeout=60)
        print(f"game ended with status {status}; triples: {self.cleared}")
        if status != 0:
            sys.exit(1)

    def close(self):
        """Stops what is still running and removes the working folder."""
        for process in (self.game, self.xvfb):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(self.work)


def quick_game(g):
    """Intro skipped, a game to a cleared triple, paused, left by Escape, Quit from the menu."""
    time.sleep(0.3)
    g.keys("Return")
    time.sleep(0.5)
    g.click(300, 200)  # New Game
    time.sleep(0.5)
    g.play(1)
    g.keys("p")
    time.sleep(1.0)
    g.keys("p")
    time.sleep(0.3)
    g.keys("Escape")
    time.sleep(0.5)
    g.click(300, 420)  # Quit
    g.finish("quit")


def options_game(g):
    """The intro watched to its end, five tabs per speed step applied in the
    options, and a game through two speed steps with triples in every direction."""
    time.sleep(4.0)
    g.keys("Down", "Return")  # Options
    time.sleep(0.5)
    g.keys(*["Left"] * 5)
    g.keys("Return")  # Apply
    time.sleep(1.0)
    g.keys("Return")  # New Game
    time.sleep(0.5)
    g.play(10, ["row", "column", "falling diagonal", "rising diagonal"], pieces=120)
    g.keys("Escape")
    time.sleep(0.5)
    g.keys("Down", "Down", "Down", "Return")  # Quit
    g.finish("quit")


def name_game(g):
    """A game over with a score, a name typed with Shift and Backspace, and the window closed."""
    time.sleep(0.3)
    g.click(320, 240)
    time.sleep(0.5)
    g.keys("Return")
    time.sleep(0.5)
    g.play(1)
    g.drop_until_over()
    time.sleep(0.5)
    # Downs of the last drop may have gone into the name; Backspace takes them out.
    g.keys(*["BackSpace"] * 15, "shift+z", "e", "x", "BackSpace", "l", "v", "o")
    time.sleep(0.3)
    g.keys("Return")
    time.sleep(0.3)
    g.keys("Return")
    time.sleep(0.5)
    g.finish("close")


def long_game(g):
    """Five tabs per speed step and a game through every speed step, down to 4 and back up to 5."""
    g.keys("Return")
    time.sleep(0.5)
    g.keys("Down", "Return")  # Options
    time.sleep(0.5)
    g.keys(*["Left"] * 5)
    g.keys("Return")  # Apply
    time.sleep(1.0)
    g.click(300, 200)  # New Game
    time.sleep(0.5)
    g.play(26, pieces=200)
    g.keys("Escape")
    time.sleep(0.5)
    g.click(300, 420)  # Quit
    g.finish("quit")


SCENARIOS = {"quick": quick_game, "options": options_game, "name": name_game, "long": long_game}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[2] not in SCENARIOS:
        sys.exit(__doc__)
    game = None
    try:
        game = Game(sys.argv[1], sys.argv[3])
        SCENARIOS[sys.argv[2]](game)
    finally:
        if game is not None:
            game.close()
