// The high-score table in the browser. The game reads and writes scores.dat
// in its in-memory file system, which vanishes with the page; its 2080 bytes
// are kept in the site's storage, put back before the game's globals read the
// table, and saved whenever the file has changed, at the end of the game and
// when the page is hidden or closed. While a recorded game is watched
// (replay.js) the storage is left alone: the game plays on the recording's table.
//
// Two tabs of the site share one table, as two desktop games share one
// scores.dat. Every save of the game reads the file as it is, stores this
// run's new names into it and writes it back; so the file in each tab is kept
// as the storage holds it (another tab's save arrives as a storage event),
// and a save reaches the storage the moment the game puts its file in place,
// before any other tab's change can come in between.
var ZelvoTable = {
    key: 'zelvo/scores.dat', // the site's storage entry, base64 of the file
    path: '/scores.dat',     // the game's working directory is the root
    saved: null,             // what the storage holds, as last written or read

    // Puts the stored table where the game will read it. Nothing stored: no
    // file, so the game writes its default table. Stored text that is not
    // base64 is unreadable, like a scores.dat the desktop cannot read: the
    // game plays with the default table and the stored text stays untouched.
    restore: function () {
        if (ZelvoReplay.active) {
            return;
        }
        var stored = null;
        try {
            stored = window.localStorage.getItem(ZelvoTable.key);
        } catch (e) {
            stored = null; // storage refused: as on a first start
        }
        if (stored === null) {
            return;
        }
        var bytes;
        try {
            bytes = Uint8Array.from(atob(stored), function (c) { return c.charCodeAt(0); });
        } catch (e) {
            FS.mkdir(ZelvoTable.path);
            return;
        }
        FS.writeFile(ZelvoTable.path, bytes);
        ZelvoTable.saved = stored;
    },

    // Takes another tab's table into this tab's file, where the game's next
    // save will read it. Text that is not base64 is left to the other tab.
    changed: function (event) {
        if (ZelvoReplay.active || event.key !== ZelvoTable.key || event.newValue === null) {
            return;
        }
        try {
            var bytes = Uint8Array.from(atob(event.newValue), function (c) {
                return c.charCodeAt(0);
            });
            FS.writeFile(ZelvoTable.path, bytes);
            ZelvoTable.saved = event.newValue;
        } catch (e) {
            // Not a table, or no file system yet: nothing to take in.
        }
    },

    // Saves as soon as the game renames a new table into place.
    watchRenames: function () {
        var rename = FS.rename;
        FS.rename = function (from, to) {
            rename.apply(this, arguments);
            if (to === ZelvoTable.path) {
                ZelvoTable.save();
            }
        };
    },

    // Copies scores.dat to the storage when it differs from what is stored.
    save: function () {
        if (ZelvoReplay.active) {
            return;
        }
        try {
            var stat = FS.stat(ZelvoTable.path);
            if (!FS.isFile(stat.mode)) {
                return;
            }
            var bytes = FS.readFile(ZelvoTable.path);
            var text = btoa(String.fromCharCode.apply(null, bytes));
            if (text !== ZelvoTable.saved) {
                window.localStorage.setItem(ZelvoTable.key, text);
                ZelvoTable.saved = text;
            }
        } catch (e) {
            // No file yet, or the storage is full or refused: the game goes on.
        }
    },
};

// Runs `hook` first, then whatever the page set under the same name.
function zelvoBefore(name, hook) {
    var page = Module[name];
    Module[name] = function (value) {
        hook();
        if (page) {
            page(value);
        }
    };
}

Module['preRun'] = [].concat(Module['preRun'] || [], [ZelvoTable.restore,
                                                       ZelvoTable.watchRenames]);
window.addEventListener('storage', ZelvoTable.changed);

// After every frame: the game writes the table when a name is stored and at its end.
zelvoBefore('onFrame', ZelvoTable.save);

// Quit ends main; the destructors have written the table by then.
zelvoBefore('onExit', ZelvoTable.save);

document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') {
        ZelvoTable.save();
    }
});
window.addEventListener('pagehide', ZelvoTable.save);
