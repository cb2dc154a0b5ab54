// The page on a score board. zelvo-board serves the page under /play/ of its
// own site, so a page whose address ends in /play/ (or /play/index.html)
// takes a seed from ../api/seed as it loads, and when the game ends with the
// board full it offers to send it, with a name, to ../api/games. Anywhere
// else the page asks nothing of any server and plays as it always has; a
// recording being watched (replay.js) is never sent.
//
// A board takes one game per seed, in a recording that holds that game from
// a fresh start: however long the player stayed on the menu, the recording
// sent must hold the start-up and the game alone. So the page's first run
// is the way in (the intro, the menu, the options), played from the clock;
// when New Game is chosen there, the page keeps the seed and the speed step
// for this tab and loads itself anew. That second run starts fresh with the
// seed, recording from its first frame; the page itself presses the keys
// that lead from the intro to the same options and a new game, and the
// player's game follows. The run ends with that game; a new game is a new
// run with a seed of its own.
var ZelvoBoard = {
    // The game's screens that matter here (SCREEN_* in shell/kd.h).
    SCREEN_GAME: 5,
    SCREEN_SCORES: 6,

    // SDL 1.2's key symbols of the keys that lead to a new game.
    KEY_RETURN: 13,
    KEY_DOWN: 274,
    KEY_RIGHT: 275,
    KEY_LEFT: 276,
    // The speed step a fresh start has, in triples (linenum in game/game.cpp).
    LINES_AT_START: 10,

    // Where the way in leaves the seed and the speed step for the game's run.
    KEPT: 'zelvo/board-game',

    on: false,       // the page is served by a board
    seed: null,      // the board's seed for the game
    problem: null,   // why this run's game cannot go on the board
    fresh: false,    // this run is the game's: a fresh start with the seed, led to a new game
    lines: 10,       // triples per speed step the game is played with
    led: false,      // the keys to the new game have been pressed
    moved: false,    // a piece was moved or turned while the game was paused
    screen: 0,       // the game's screen at the last frame shown
    ended: null,     // how the run's game ended: 'full' (the board filled) or 'left'
    recording: null, // the recording as far as the game went, when it ended
    compressed: null, // a promise of that recording compressed, as it leaves the page
    offered: false,  // the end of the run is on show
    leaving: false,  // the way in is loading the page anew for the game's run

    served: function () {
        return /\/play\/(index\.html)?$/.test(window.location.pathname);
    },

    // Before main on the way in: the game waits for the seed. Without one
    // (the board refused, or cannot be reached) the page says so at once,
    // and the game plays from the clock as always, not to be sent.
    fetchSeed: function () {
        addRunDependency('zelvo-seed');
        fetch('../api/seed', {cache: 'no-store'})
            .then(ZelvoBoard.answer)
            .then(function (body) {
                var seed = body.seed;
                if (!Number.isInteger(seed) || seed < 0 || seed > 4294967295) {
                    throw new Error('the board sent no seed');
                }
                ZelvoBoard.seed = seed;
            })
            .catch(function (error) {
                ZelvoBoard.refuse('The board gave no seed for this game (' + error.message +
                                  '), so it cannot go on the board.');
            })
            .finally(function () {
                removeRunDependency('zelvo-seed');
            });
    },

    // The game's run, when the way in left it one: the seed and the speed
    // step, taken once, so that loading the page again starts on the way in.
    takeKept: function () {
        try {
            var kept = JSON.parse(sessionStorage.getItem(ZelvoBoard.KEPT));
            sessionStorage.removeItem(ZelvoBoard.KEPT);
            if (kept && Number.isInteger(kept.seed) && kept.seed >= 0 && kept.seed <= 4294967295 &&
                Number.isInteger(kept.lines) && kept.lines >= 5 && kept.lines <= 15) {
                return kept;
            }
        } catch (e) {
            // No storage for this tab: the page starts on the way in.
        }
        return null;
    },

    // On the way in, New Game chosen with a seed in hand: the page loads
    // anew for the game's run. False when the tab keeps nothing.
    keep: function () {
        try {
            sessionStorage.setItem(ZelvoBoard.KEPT, JSON.stringify(
                {seed: ZelvoBoard.seed, lines: Module['_zelvo_tabs_per_step']()}));
        } catch (e) {
            return false;
        }
        Module['canvas'].style.visibility = 'hidden';
        ZelvoBoard.say('Starting the game for the board...');
        window.location.reload();
        return true;
    },

    // The first frame of the game's run: the keys from the intro through
    // the options, when the way in changed them, to New Game, pressed before
    // the player's own. They are the recording's first keys.
    lead: function () {
        var keys = [ZelvoBoard.KEY_RETURN];
        var lines = ZelvoBoard.lines;
        if (lines !== ZelvoBoard.LINES_AT_START) {
            // Options is one row down; its first line is the speed step, and Return applies it.
            keys.push(ZelvoBoard.KEY_DOWN, ZelvoBoard.KEY_RETURN);
            var way = lines > ZelvoBoard.LINES_AT_START ? ZelvoBoard.KEY_RIGHT : ZelvoBoard.KEY_LEFT;
            for (var i = Math.abs(lines - ZelvoBoard.LINES_AT_START); i > 0; i--) {
                keys.push(way);
            }
            keys.push(ZelvoBoard.KEY_RETURN);
        }
        keys.push(ZelvoBoard.KEY_RETURN);
        // Whatever came before the first frame would land between them.
        ZelvoInput.queue.length = 0;
        keys.forEach(function (sym) {
            ZelvoInput.queue.push([2, sym, 0, 0, 0], [3, sym, 0, 0, 0]);
        });
    },

    // This run's game cannot go on the board: the page says why at once.
    refuse: function (why) {
        if (!ZelvoBoard.problem) {
            ZelvoBoard.problem = why;
        }
        ZelvoBoard.say(ZelvoBoard.problem);
    },

    // A line under the game, for what the player must know before the game's end.
    say: function (text) {
        var line = document.getElementById('board-said');
        if (!line) {
            line = document.createElement('p');
            line.id = 'board-said';
            line.setAttribute('role', 'status');
            var style = line.style;
            style.position = 'absolute';
            style.left = style.right = style.bottom = '0';
            style.margin = '0';
            style.padding = '6px 12px';
            style.textAlign = 'center';
            style.color = '#f0d0ff';
            style.background = 'rgba(16, 10, 28, 0.85)';
            document.getElementById('stage').appendChild(line);
        }
        line.textContent = text;
    },

    // The JSON body of a board's answer; a refusal becomes an error with the
    // board's own sentence, and its status.
    answer: function (response) {
        return response.json().catch(function () {
            return {};
        }).then(function (body) {
            if (!response.ok) {
                var error = new Error(typeof body.error === 'string' ? body.error
                                                                      : 'HTTP ' + response.status);
                error.status = response.status;
                throw error;
            }
            return body;
        });
    },

    // After every frame shown: a game starts when the screen turns to the
    // game, ends when it turns away from it, and is handed over when the
    // player leaves the high-score screen, with the name typed there. A
    // screen change always draws, so no change is missed.
    frame: function () {
        if (ZelvoBoard.offered || ZelvoBoard.leaving) {
            return;
        }
        if (ZelvoBoard.fresh && !ZelvoBoard.led) {
            ZelvoBoard.led = true;
            ZelvoBoard.lead();
        }
        var screen = Module['_zelvo_screen']();
        // A move while paused draws the piece elsewhere, so the frame that shows it comes here.
        if (ZelvoBoard.fresh && !ZelvoBoard.moved && screen === ZelvoBoard.SCREEN_GAME &&
            Module['_zelvo_moved_while_paused']()) {
            ZelvoBoard.moved = true;
            ZelvoBoard.say('A piece was moved while the game was paused, so this game can no ' +
                           'longer go to the board.');
        }
        var was = ZelvoBoard.screen;
        if (screen === was) {
            return;
        }
        ZelvoBoard.screen = screen;
        if (screen === ZelvoBoard.SCREEN_GAME && !ZelvoBoard.fresh && !ZelvoBoard.problem) {
            if (ZelvoBoard.keep()) {
                ZelvoBoard.leaving = true;
                return;
            }
            ZelvoBoard.refuse('This browser keeps nothing for the tab, so the game cannot ' +
                              'start afresh for the board.');
        }
        if (was === ZelvoBoard.SCREEN_GAME) {
            ZelvoBoard.ended = screen === ZelvoBoard.SCREEN_SCORES ? 'full' : 'left';
            if (ZelvoBoard.ended === 'left') {
                ZelvoBoard.offer();
            }
        } else if (was === ZelvoBoard.SCREEN_SCORES && ZelvoBoard.ended === 'full') {
            ZelvoBoard.offer();
        }
    },

    // The name stored on the high-score screen, when it can stand on the
    // board as it is: the game stores key symbols, not characters, so a name
    // typed with Shift or arrows holds bytes that no name has.
    typedName: function () {
        var name = UTF8ToString(Module['_zelvo_typed_name']());
        return /^[\x21-\x7e]([\x20-\x7e]{0,22}[\x21-\x7e])?$/.test(name) ? name : '';
    },

    // The end of the run: the recording as far as it goes, and what can be done with it.
    offer: function () {
        ZelvoBoard.offered = true;
        var path = Module['_zelvo_flush_recording']();
        try {
            ZelvoBoard.recording = path ? FS.readFile(UTF8ToString(path)) : null;
        } catch (e) {
            ZelvoBoard.recording = null; // the game could not write it: it said so on its output
        }
        var why = ZelvoBoard.problem;
        if (!why && ZelvoBoard.ended !== 'full') {
            why = 'This game was left before the board filled, so it cannot go on the board.';
        } else if (!why && ZelvoBoard.moved) {
            why = 'A piece was moved while the game was paused, so this game cannot go on the ' +
                  'board.';
        } else if (!why && ZelvoBoard.recording === null) {
            why = "This game's recording could not be read, so it cannot go on the board.";
        }
        var element = function (id) {
            return document.getElementById(id);
        };
        element('send-title').textContent = ZelvoBoard.ended !== 'full' ? 'Game left'
            : 'Game over: ' + ZelvoBoard.counted(Module['_zelvo_score'](), 'point') + ', ' +
              ZelvoBoard.counted(Module['_zelvo_tabs'](), 'tab');
        element('send-form').hidden = !!why;
        element('send-said').textContent = why || '';
        if (!why) {
            element('send-name').value = ZelvoBoard.typedName();
        }
        // As the ended page does after Quit, which a run on a board never reaches.
        if (ZelvoBoard.recording !== null) {
            // Compressed before it leaves the page, to be kept or sent.
            ZelvoBoard.compressed = ZelvoRecording.compress(ZelvoBoard.recording);
            ZelvoBoard.compressed.then(function (file) {
                var keep = element('send-keep');
                keep.href = URL.createObjectURL(new Blob([file], {type: 'application/octet-stream'}));
                keep.download = ZelvoRecording.name();
                keep.hidden = false;
            });
        }
        if (document.fullscreenElement) {
            document.exitFullscreen();
        }
        element('app').hidden = true;
        element('send').hidden = false;
        (why ? element('send-again') : element('send-name')).focus();
    },

    send: function (event) {
        event.preventDefault();
        var button = document.getElementById('send-button');
        var said = document.getElementById('send-said');
        button.disabled = true;
        said.textContent = 'Sending the game to the board...';
        var name = document.getElementById('send-name').value;
        ZelvoBoard.compressed
            .then(function (file) {
                return fetch('../api/games', {
                    method: 'POST',
                    headers: {'Content-Type': 'application/json'},
                    body: JSON.stringify({name: name, recording: ZelvoRecording.field(file)}),
                });
            })
            .then(ZelvoBoard.answer)
            .then(ZelvoBoard.accepted)
            .catch(function (error) {
                said.textContent =
                    !error.status ? 'The board could not be reached: ' + error.message
                    : error.status === 413 ? 'The board takes no recording this long. ' +
                                             error.message
                    : error.status === 500 ? error.message + ' The game is kept here: send ' +
                                             'it again later.'
                    : error.message;
                // A game the board has judged, or cannot take, stays so; a
                // name, a busy board, a board at fault or a lost connection
                // can be tried again.
                button.disabled = [409, 413, 422].indexOf(error.status) >= 0;
            });
    },

    // "1 point", "6 points".
    counted: function (count, thing) {
        return count + ' ' + thing + (count === 1 ? '' : 's');
    },

    accepted: function (entry) {
        document.getElementById('send-form').hidden = true;
        document.getElementById('send-said').textContent =
            'Rank ' + entry.rank + ' on the board, with ' + ZelvoBoard.counted(entry.score, 'point') +
            ' and ' + ZelvoBoard.counted(entry.tabs, 'tab') + '.';
        var link = document.getElementById('send-entry');
        link.href = '../games/' + encodeURIComponent(entry.id);
        link.hidden = false;
        document.getElementById('send-again').focus();
    },
};

(function () {
    if (ZelvoReplay.active || !ZelvoBoard.served()) {
        return;
    }
    ZelvoBoard.on = true;
    var kept = ZelvoBoard.takeKept();
    if (kept) {
        ZelvoBoard.fresh = true;
        ZelvoBoard.seed = kept.seed;
        ZelvoBoard.lines = kept.lines;
        // The same list the runtime hands to main.
        Module['arguments'].push('--seed', String(kept.seed));
    } else {
        Module['preRun'] = [].concat(Module['preRun'] || [], [ZelvoBoard.fetchSeed]);
    }
    zelvoBefore('onFrame', ZelvoBoard.frame);
    document.getElementById('send-form').addEventListener('submit', ZelvoBoard.send);
    document.getElementById('send-again').addEventListener('click', function () {
        window.location.reload();
    });
})();
