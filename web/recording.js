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

    // The first line of a compact recording (docs/replay-format.md).
    magic: 'zelvo replay 3\n',

    // The game in the page has no zlib: it writes its compact recording's
    // stream in stored blocks. They are compressed here, so that the bytes
    // that leave the page are. Resolves to the file to offer or send; any
    // other file (a text recording) as it is.
    compress: function (bytes) {
        var magic = ZelvoRecording.magic.length;
        var head = String.fromCharCode.apply(null, bytes.subarray(0, magic));
        if (head !== ZelvoRecording.magic || bytes[magic] !== 0x78) {
            return Promise.resolve(bytes);
        }
        // The content of the stored blocks after zlib's two header bytes, up
        // to the final block or to where the file stops.
        var parts = [];
        for (var at = magic + 2; at + 5 <= bytes.length;) {
            var size = bytes[at + 1] | bytes[at + 2] << 8;
            parts.push(bytes.subarray(at + 5, Math.min(at + 5 + size, bytes.length)));
            var last = bytes[at] & 1;
            at += 5 + size;
            if (last) {
                break;
            }
        }
        var stream = new Blob(parts).stream().pipeThrough(new CompressionStream('deflate'));
        return new Response(stream).arrayBuffer().then(function (deflated) {
            var file = new Uint8Array(magic + deflated.byteLength);
            file.set(bytes.subarray(0, magic));
            file.set(new Uint8Array(deflated), magic);
            return file;
        });
    },

    // The `recording` string a board takes: a compact file as "base64:" and its bytes.
    field: function (bytes) {
        var text = '';
        for (var i = 0; i < bytes.length; i += 0x8000) {
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return text.lastIndexOf(ZelvoRecording.magic, 0) === 0 ? 'base64:' + btoa(text) : text;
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
        ZelvoRecording.compress(bytes).then(function (file) {
            link.href = URL.createObjectURL(new Blob([file], {type: 'application/octet-stream'}));
            link.download = ZelvoRecording.name();
            link.hidden = false;
        });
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
