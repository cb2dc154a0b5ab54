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
// as the storage holds it (another tab's save arrives as a storage event).
// Two tabs that save at nearly the same moment have not heard of each other
// yet: the copy to the storage reads, merges and writes under one lock of the
// browser's across the tabs (navigator.locks), so the later one takes in the
// names the earlier one stored; and since a tab's copy of the storage can lag
// behind the lock, a tab told of a table that lacks one of its names stores
// it again (changed).
var ZelvoTable = {
    key: 'zelvo/scores.dat', // the site's storage entry, base64 of the file
    path: '/scores.dat',     // the game's working directory is the root
    saved: null,             // what the storage holds, as last written or read
    saving: false,           // a copy to the storage waits for the lock or runs
    again: false,            // the file changed while it did: copy once more

    ROWS: 8,       // rows of the table
    RECORD: 260,   // bytes of a row: a 256-byte name field and a big-endian score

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
    // A name of this tab's that the other tab's table lacks is kept in the
    // file and stored again: the lock orders the saves, but a tab's copy of
    // the storage may not yet hold what the tab before it wrote, so the
    // later save can write over a name it never saw.
    changed: function (event) {
        if (ZelvoReplay.active || event.key !== ZelvoTable.key || event.newValue === null) {
            return;
        }
        try {
            var bytes = Uint8Array.from(atob(event.newValue), function (c) {
                return c.charCodeAt(0);
            });
            var full = ZelvoTable.ROWS * ZelvoTable.RECORD;
            var mine = FS.analyzePath(ZelvoTable.path).exists ? FS.readFile(ZelvoTable.path) : null;
            var merged = mine && mine.length === full && bytes.length === full ?
                ZelvoTable.merge(bytes, mine) : bytes;
            FS.writeFile(ZelvoTable.path, merged);
            ZelvoTable.saved = event.newValue;
            if (merged.some(function (b, i) { return b !== bytes[i]; })) {
                ZelvoTable.save();
            }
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

    // The rows of a table file as [name field, score, bytes of the row].
    rows: function (bytes) {
        var rows = [];
        for (var i = 0; i < ZelvoTable.ROWS; ++i) {
            var row = bytes.subarray(i * ZelvoTable.RECORD, (i + 1) * ZelvoTable.RECORD);
            var field = String.fromCharCode.apply(null, row.subarray(0, 256));
            var score = new DataView(row.buffer, row.byteOffset + 256, 4).getInt32(0);
            rows.push({key: field + '/' + score, score: score, bytes: row});
        }
        return rows;
    },

    // The stored table `stored` with the rows of this tab's file `mine` that
    // it lacks put in by the game's rule for a stored name: a row goes in
    // when it beats the last one, below the rows of its score. A row this tab
    // has from an older table and the other tab's names pushed out never
    // beats the last row, so only this tab's own new names go in.
    merge: function (stored, mine) {
        var table = ZelvoTable.rows(stored);
        var left = {};
        table.forEach(function (row) {
            left[row.key] = (left[row.key] || 0) + 1;
        });
        ZelvoTable.rows(mine).forEach(function (row) {
            if (left[row.key]) {
                --left[row.key];
                return;
            }
            if (row.score <= table[table.length - 1].score) {
                return;
            }
            var at = 0;
            while (table[at].score >= row.score) {
                ++at;
            }
            table.splice(at, 0, row);
            table.pop();
        });
        var out = new Uint8Array(ZelvoTable.ROWS * ZelvoTable.RECORD);
        table.forEach(function (row, i) {
            out.set(row.bytes, i * ZelvoTable.RECORD);
        });
        return out;
    },

    // Under the lock: reads what the storage holds now, merges this tab's
    // file into it when another tab wrote since, and writes the result to
    // the storage and to the file the game reads.
    store: function (bytes) {
        var text = btoa(String.fromCharCode.apply(null, bytes));
        var stored = window.localStorage.getItem(ZelvoTable.key);
        if (stored !== null && stored !== ZelvoTable.saved && stored !== text) {
            try {
                var theirs = Uint8Array.from(atob(stored), function (c) {
                    return c.charCodeAt(0);
                });
                if (theirs.length === bytes.length &&
                    bytes.length === ZelvoTable.ROWS * ZelvoTable.RECORD) {
                    bytes = ZelvoTable.merge(theirs, bytes);
                    text = btoa(String.fromCharCode.apply(null, bytes));
                    FS.writeFile(ZelvoTable.path, bytes);
                }
            } catch (e) {
                // What is stored is no table: this tab's replaces it, as before.
            }
        }
        if (text !== stored) {
            window.localStorage.setItem(ZelvoTable.key, text);
        }
        ZelvoTable.saved = text;
    },

    // scores.dat when it differs from what this tab last stored, else null.
    changedFile: function () {
        try {
            var stat = FS.stat(ZelvoTable.path);
            if (!FS.isFile(stat.mode)) {
                return null;
            }
            var bytes = FS.readFile(ZelvoTable.path);
            return btoa(String.fromCharCode.apply(null, bytes)) !== ZelvoTable.saved ? bytes : null;
        } catch (e) {
            return null; // no file yet
        }
    },

    // Copies scores.dat to the storage when it differs from what is stored.
    copy: function () {
        var bytes = ZelvoTable.changedFile();
        try {
            if (bytes !== null) {
                ZelvoTable.store(bytes);
            }
        } catch (e) {
            // The storage is full or refused: the game goes on.
        }
    },

    // Copies the table to the storage under the lock, after every frame; at
    // once, without the lock, when the page goes away and cannot wait for it.
    save: function (event) {
        if (ZelvoReplay.active) {
            return;
        }
        var leaving = event && event.type === 'pagehide';
        if (leaving || !(navigator.locks && navigator.locks.request)) {
            ZelvoTable.copy();
            return;
        }
        if (ZelvoTable.saving) {
            ZelvoTable.again = true;
            return;
        }
        if (ZelvoTable.changedFile() === null) {
            return; // the lock is asked only when there is something to store
        }
        ZelvoTable.saving = true;
        navigator.locks.request(ZelvoTable.key, ZelvoTable.copy).finally(function () {
            ZelvoTable.saving = false;
            if (ZelvoTable.again) {
                ZelvoTable.again = false;
                ZelvoTable.save();
            }
        });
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
