// Watching a recorded game: index.html?replay=ADDRESS plays the recording at
// ADDRESS (beside the page, or anywhere the browser may fetch from) at its
// recorded pace, and &fast as fast as it goes. The game reads it as a file,
// with the same checks as on the desktop, and keeps its table in memory: the
// stored table is neither read nor written meanwhile (storage.js asks
// ZelvoReplay.active). At the end the page shows the game's verdict.
var ZelvoReplay = {
    path: '/replay.rep', // where the game reads the recording
    active: false,
    address: null,
    problem: null, // why the recording could not be fetched

    // Before main: the recording is fetched into the file the game reads; the
    // game waits for it. A failed fetch leaves no file, which the game refuses.
    fetch: function () {
        addRunDependency('zelvo-replay');
        fetch(ZelvoReplay.address)
            .then(function (response) {
                if (!response.ok) {
                    throw new Error('HTTP ' + response.status + ' ' + response.statusText);
                }
                return response.arrayBuffer();
            })
            .then(function (bytes) {
                FS.writeFile(ZelvoReplay.path, new Uint8Array(bytes));
            })
            .catch(function (error) {
                ZelvoReplay.problem = "Couldn't fetch " + ZelvoReplay.address + ': ' + error.message;
                err(ZelvoReplay.problem);
            })
            .finally(function () {
                removeRunDependency('zelvo-replay');
            });
    },

    // When the game ends: its last line ("replay ok: N frames", "replay
    // diverged at frame N" or why the file was refused) goes on the page. A
    // recording that stops before the game's end (a board keeps a game as
    // far as it was sent, a crash leaves it as far as it was written) has
    // played as recorded to its last frame: no failure for whoever watches.
    verdict: function () {
        var said = typeof zelvoOutput !== 'undefined' ? zelvoOutput : [];
        var line = ZelvoReplay.problem || said[said.length - 1] || 'The replay has ended.';
        var early = /^replay ended early at frame (\d+)$/.exec(line);
        if (early) {
            line = 'replay ok to the end of the recording: ' + early[1] + ' frames';
        }
        var shown = document.getElementById('verdict');
        if (shown) {
            shown.textContent = line;
        }
        var again = document.getElementById('again');
        if (again) {
            again.textContent = 'Watch again';
        }
        var board = ZelvoReplay.board();
        var link = document.getElementById('board-link');
        if (board && link) {
            link.href = board;
            link.hidden = false;
        }
    },

    // The board a recording came from, by the address the board gives its
    // recordings (API/games/ID/recording, where API is the board's api/):
    // the board's own page, or null for a recording from anywhere else.
    board: function () {
        var url;
        try {
            url = new URL(ZelvoReplay.address, window.location.href);
        } catch (e) {
            return null;
        }
        var from = /^(.*\/)api\/games\/\d+\/recording$/.exec(url.pathname);
        if (!from || url.origin !== window.location.origin) {
            return null;
        }
        return from[1];
    },
};

(function () {
    var query = new URLSearchParams(window.location.search);
    var address = query.get('replay');
    if (!address) {
        return;
    }
    ZelvoReplay.active = true;
    ZelvoReplay.address = address;
    Module['arguments'] = ['--replay', ZelvoReplay.path].concat(query.has('fast') ? ['--fast'] : []);
    Module['preRun'] = [].concat(Module['preRun'] || [], [ZelvoReplay.fetch]);
    var page = Module['onExit'];
    Module['onExit'] = function (status) {
        ZelvoReplay.verdict();
        if (page) {
            page(status);
        }
    };
})();
