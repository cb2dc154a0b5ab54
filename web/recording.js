// Every game played in the page is recorded, as the desktop's --record
// does, into the game's in-memory files. When the game ends, the page offers
// the recording as a file to save; the desktop game replays it with
// Zelvo --replay FILE. A recording being watched (replay.js) records nothing.
var ZelvoRecording = {
    path: '/zelvo.rep',

    // A file name that sorts by when the game was played.
    name: function () {
        var d = new Date();
        var two = function (n) { return (n < 10 ? '0' : '') + n; };
        return 'zelvo-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
               two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds()) + '.rep';
    },

    // The finished recording behind the ended page's link.
    offer: function () {
        var link = document.getElementById('keep');
        var bytes;
        try {
            bytes = FS.readFile(ZelvoRecording.path);
        } catch (e) {
            return; // the game could not write it: it said so on its output
        }
        if (!link) {
            return;
        }
        link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
        link.download = ZelvoRecording.name();
        link.hidden = false;
    },
};

(function () {
    if (ZelvoReplay.active) {
        return;
    }
    Module['arguments'] = ['--record', ZelvoRecording.path];
    var page = Module['onExit'];
    Module['onExit'] = function (status) {
        ZelvoRecording.offer();
        if (page) {
            page(status);
        }
    };
})();
