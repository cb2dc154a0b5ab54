// When a Zelvo board serves the page (under its /play/), every run of the
// game starts from a seed the board hands out, and when the game has ended
// the page offers to send its recording to the board with the player's name,
// and shows the board's answer. Anywhere else, and while a recording is being
// watched, the page plays as it always does.
var ZelvoBoard = {
    seed: null, // the board's seed for this run, once fetched

    // Before main: a seed from the board, if there is a board. The game
    // waits for the answer; without one it starts from its own clock.
    fetchSeed: function () {
        addRunDependency('zelvo-board-seed');
        fetch('/api/seed', {cache: 'no-store'})
            .then(function (response) {
                return response.ok ? response.json() : null;
            })
            .then(function (answer) {
                if (answer && typeof answer.seed === 'number') {
                    ZelvoBoard.seed = answer.seed;
                    // The same array the runtime hands to main.
                    Module['arguments'].unshift('--seed', String(answer.seed));
                }
            })
            .catch(function () {})
            .finally(function () {
                removeRunDependency('zelvo-board-seed');
            });
    },

    // The ended page's form: the name and the recording go to the board.
    offer: function () {
        var form = document.getElementById('board');
        var recording;
        try {
            recording = FS.readFile(ZelvoRecording.path, {encoding: 'utf8'});
        } catch (e) {
            return;
        }
        if (!form) {
            return;
        }
        form.hidden = false;
        form.addEventListener('submit', function (event) {
            event.preventDefault();
            var name = document.getElementById('board-name').value;
            var button = document.getElementById('board-send');
            button.disabled = true;
            ZelvoBoard.send(name, recording).finally(function () {
                button.disabled = false;
            });
        });
    },

    send: function (name, recording) {
        var shown = document.getElementById('board-answer');
        shown.textContent = 'Sending…';
        return fetch('/api/games', {
            method: 'POST',
            headers: {'Content-Type': 'application/json'},
            body: JSON.stringify({name: name, recording: recording}),
        })
            .then(function (response) {
                return response.json().then(function (answer) {
                    return {status: response.status, answer: answer};
                });
            })
            .then(function (reply) {
                shown.textContent = '';
                if (reply.status === 201) {
                    shown.append('On the board at rank ' + reply.answer.rank + ' with ' +
                                 reply.answer.score + ' points. ');
                    var link = document.createElement('a');
                    link.href = '/games/' + reply.answer.id;
                    link.id = 'board-entry';
                    link.textContent = 'See it on the board';
                    shown.append(link);
                    document.getElementById('board-send').hidden = true;
                } else {
                    shown.textContent = (reply.answer && reply.answer.error) ||
                                        'The board refused the game (' + reply.status + ').';
                }
            })
            .catch(function (error) {
                shown.textContent = 'The board could not be reached: ' + error.message;
            });
    },
};

(function () {
    // A board serves the page under /play/; elsewhere there is no board to
    // ask, and asking would only fill the console with a refused request.
    if (ZelvoReplay.active || window.location.pathname.indexOf('/play/') !== 0) {
        return;
    }
    Module['preRun'] = [].concat(Module['preRun'] || [], [ZelvoBoard.fetchSeed]);
    var page = Module['onExit'];
    Module['onExit'] = function (status) {
        if (ZelvoBoard.seed !== null) {
            ZelvoBoard.offer();
        }
        if (page) {
            page(status);
        }
    };
})();
