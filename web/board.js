// The page on a score board. zelvo-board serves the page under /play/ of its
// own site, so a page whose address ends in /play/ (or /play/index.html)
// takes its seed from ../api/seed before the game starts, and when the game
// ends with the board full it offers to send it, with a name, to
// ../api/games. Anywhere else the page asks nothing of any server and plays
// as it always has; a recording being watched (replay.js) is never sent.
//
// A board takes one game per seed, and a recording that holds exactly one
// game: so the run ends with its first game, and a new game is a new run
// (the page loaded anew) with a seed of its own.
var ZelvoBoard = {
    // The game's screens that matter here (SCREEN_* in shell/kd.h).
    SCREEN_GAME: 5,
    SCREEN_SCORES: 6,

    on: false,       // the page is served by a board
    seed: null,      // the board's seed for this run
    problem: null,   // why this run has no seed
    screen: 0,       // the game's screen at the last frame shown
    ended: null,     // how the run's game ended: 'full' (the board filled) or 'left'
    recording: null, // the recording as far as the game went, when it ended
    offered: false,  // the end of the run is on show

    served: function () {
        return /\/play\/(index\.html)?$/.test(window.location.pathname);
    },

    // Before main: the game waits for the seed. Without one (the board
    // refused, or cannot be reached) the game plays from the clock as
    // always, and the page says at the end why it cannot be sent.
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
                // The same list the runtime hands to main.
                Module['arguments'].push('--seed', String(seed));
            })
            .catch(function (error) {
                ZelvoBoard.problem = 'The board gave no seed for this game (' + error.message +
                                     '), so it cannot go on the board.';
            })
            .finally(function () {
                removeRunDependency('zelvo-seed');
            });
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
        if (ZelvoBoard.offered) {
            return;
        }
        var screen = Module['_zelvo_screen']();
        var was = ZelvoBoard.screen;
        if (screen === was) {
            return;
        }
        ZelvoBoard.screen = screen;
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
            ZelvoBoard.recording = path ? FS.readFile(UTF8ToString(path), {encoding: 'utf8'}) : null;
        } catch (e) {
            ZelvoBoard.recording = null; // the game could not write it: it said so on its output
        }
        var why = ZelvoBoard.problem;
        if (!why && ZelvoBoard.ended !== 'full') {
            why = 'This game was left before the board filled, so it cannot go on the board.';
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
            var keep = element('send-keep');
            keep.href = URL.createObjectURL(new Blob([ZelvoBoard.recording],
                                                     {type: 'application/octet-stream'}));
            keep.download = ZelvoRecording.name();
            keep.hidden = false;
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
        fetch('../api/games', {
            method: 'POST',
            headers: {'Content-Type': 'application/json'},
            body: JSON.stringify({name: document.getElementById('send-name').value,
                                  recording: ZelvoBoard.recording}),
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
    Module['preRun'] = [].concat(Module['preRun'] || [], [ZelvoBoard.fetchSeed]);
    zelvoBefore('onFrame', ZelvoBoard.frame);
    document.getElementById('send-form').addEventListener('submit', ZelvoBoard.send);
    document.getElementById('send-again').addEventListener('click', function () {
        window.location.reload();
    });
})();
