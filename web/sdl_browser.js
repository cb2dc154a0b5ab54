// The page's side of the browser build's SDL 1.2 layer: the canvas, full
// screen, and keys and pointer turned into SDL 1.2's own numbers, so that the
// game sees in the browser exactly what it sees on the desktop with the same
// keyboard layout.

mergeInto(LibraryManager.library, {
    $ZelvoInput: {
        // Waiting events, oldest first: [type, field0, field1, field2, field3].
        queue: [],
        // Modifier keys held, as SDL 1.2's KMOD_ bits.
        mods: 0,
        lastX: 0,
        lastY: 0,

        // SDL 1.2's key symbols (X11 driver) by the key's place on a US
        // keyboard: the symbols of keys without a character (arrows, Return,
        // Escape, function keys, modifiers) and of the keypad, and the
        // fallback for a character key whose own symbol is not known.
        symbols: (function () {
            var table = {
                Backspace: 8, Tab: 9, Enter: 13, Pause: 19, Escape: 27, Space: 32,
                Quote: 39, Comma: 44, Minus: 45, Period: 46, Slash: 47, Semicolon: 59,
                IntlBackslash: 60, Equal: 61, BracketLeft: 91, Backslash: 92,
                BracketRight: 93, Backquote: 96, Delete: 127,
                NumpadDecimal: 266, NumpadDivide: 267, NumpadMultiply: 268,
                NumpadSubtract: 269, NumpadAdd: 270, NumpadEnter: 271, NumpadEqual: 272,
                ArrowUp: 273, ArrowDown: 274, ArrowRight: 275, ArrowLeft: 276,
                Insert: 277, Home: 278, End: 279, PageUp: 280, PageDown: 281,
                NumLock: 300, CapsLock: 301, ScrollLock: 302,
                ShiftRight: 303, ShiftLeft: 304, ControlRight: 305, ControlLeft: 306,
                AltRight: 307, AltLeft: 308, MetaLeft: 311, MetaRight: 312,
                OSLeft: 311, OSRight: 312, PrintScreen: 316, ContextMenu: 319,
            };
            for (var i = 0; i < 26; i++) {
                table['Key' + String.fromCharCode(65 + i)] = 97 + i;
            }
            for (var d = 0; d < 10; d++) {
                table['Digit' + d] = 48 + d;
                table['Numpad' + d] = 256 + d;
            }
            for (var f = 1; f <= 15; f++) {
                table['F' + f] = 281 + f;
            }
            return table;
        })(),

        // Keys whose character the layout decides are SDL 1.2's symbol of that
        // character, as X11 gives it: the key's first symbol in the layout,
        // the lower-case letter or the character typed without Shift. So the
        // key labelled A is SDLK_a on AZERTY too, and Shift never changes a
        // symbol. A dead key (an accent typed before its letter) is Compose,
        // and AltGr is SDL 1.2's Mode key.
        namedSymbols: {Dead: 314, AltGraph: 313},

        // The symbol each key's place gives alone, without Shift or AltGr,
        // learned from the presses themselves, for when the same key comes
        // with them: a shifted digit on AZERTY is still SDLK_AMPERSAND.
        unshifted: {},

        // The symbol each held key went down with; its release gives the same
        // one, although Shift may have changed in between.
        held: {},

        // The key's character, or null for a named key ("ArrowUp", "Shift").
        character: function (event) {
            var chars = Array.from(event.key || '');
            return chars.length === 1 ? chars[0] : null;
        },

        // Whether the key's character may differ from the one it types alone:
        // AltGr changes any key's, Shift or a locked Shift those of keys that
        // are not letters (a letter's lower case is the one it types alone).
        changed: function (event, letter) {
            var state = function (name) {
                return event.getModifierState ? event.getModifierState(name) : false;
            };
            return state('AltGraph') || (!letter && (event.shiftKey || state('CapsLock')));
        },

        symbol: function (event) {
            var place = ZelvoInput.symbols[event.code] || 0;
            if (ZelvoInput.namedSymbols[event.key]) {
                return ZelvoInput.namedSymbols[event.key];
            }
            var c = ZelvoInput.character(event);
            if (c === null || event.code.indexOf('Numpad') === 0) {
                return place;
            }
            var lower = c.toLowerCase();
            if (ZelvoInput.changed(event, lower !== c.toUpperCase())) {
                return ZelvoInput.unshifted[event.code] || place;
            }
            var code = lower.length === 1 ? lower.charCodeAt(0) : 0;
            // SDL 1.2 has symbols for Latin-1 alone. A desktop whose layout
            // types another script keeps a Latin layout first, and SDL 1.2
            // reads that one: the key's place says which.
            if (code === 0 || code > 0xFF) {
                return place;
            }
            ZelvoInput.unshifted[event.code] = code;
            return code;
        },

        // The character typed, Shift and AltGr included, as SDL 1.2's 16-bit
        // unicode field reports it on a press: Ctrl with a letter its control
        // code, and the control characters of the named keys that have one.
        controls: {Backspace: 8, Tab: 9, Enter: 13, Escape: 27, Delete: 127},
        typed: function (event) {
            var c = ZelvoInput.character(event);
            if (c === null) {
                return ZelvoInput.controls[event.key] || 0;
            }
            if (c.length !== 1) {
                return 0; // past the 16 bits
            }
            if (event.ctrlKey && /[a-z]/i.test(c)) {
                return c.charCodeAt(0) & 0x1F;
            }
            return c.charCodeAt(0);
        },

        // KMOD_ bit of each modifier key's symbol.
        modBits: {303: 0x2, 304: 0x1, 305: 0x80, 306: 0x40, 307: 0x200, 308: 0x100, 313: 0x4000},

        // Keys the browser keeps for itself: reload, developer tools and its own full screen.
        browserKeys: {F5: true, F11: true, F12: true},

        // Where a pointer event lands on the 640 x 480 picture, also when
        // full screen scales the canvas and centres it.
        position: function (canvas, event) {
            var r = canvas.getBoundingClientRect();
            var scale = Math.min(r.width / canvas.width, r.height / canvas.height);
            var left = r.left + (r.width - canvas.width * scale) / 2;
            var top = r.top + (r.height - canvas.height * scale) / 2;
            var x = Math.floor((event.clientX - left) / scale);
            var y = Math.floor((event.clientY - top) / scale);
            return [Math.max(0, Math.min(canvas.width - 1, x)),
                    Math.max(0, Math.min(canvas.height - 1, y))];
        },

        // A key event as SDL 1.2's: [type, symbol, modifiers, typed character].
        key: function (event, down) {
            if (!ZelvoInput.browserKeys[event.code] && !event.ctrlKey && !event.metaKey) {
                event.preventDefault();
            }
            // SDL 1.2 sends no repeats unless asked to, and the game never asks.
            if (down && event.repeat) {
                return;
            }
            var sym;
            if (down) {
                sym = ZelvoInput.symbol(event);
                ZelvoInput.held[event.code] = sym;
            } else {
                sym = event.code in ZelvoInput.held ? ZelvoInput.held[event.code]
                                                    : ZelvoInput.symbol(event);
                delete ZelvoInput.held[event.code];
            }
            var bit = ZelvoInput.modBits[sym] || 0;
            ZelvoInput.mods = down ? ZelvoInput.mods | bit : ZelvoInput.mods & ~bit;
            ZelvoInput.queue.push([down ? 2 : 3, sym, ZelvoInput.mods,
                                   down ? ZelvoInput.typed(event) : 0, 0]);
        },

        listen: function (canvas) {
            canvas.addEventListener('keydown', function (e) { ZelvoInput.key(e, true); });
            canvas.addEventListener('keyup', function (e) { ZelvoInput.key(e, false); });
            canvas.addEventListener('mousemove', function (e) {
                var p = ZelvoInput.position(canvas, e);
                ZelvoInput.queue.push([4, p[0], p[1], p[0] - ZelvoInput.lastX, p[1] - ZelvoInput.lastY]);
                ZelvoInput.lastX = p[0];
                ZelvoInput.lastY = p[1];
            });
            // DOM buttons 0, 1, 2 are SDL's 1, 2, 3.
            canvas.addEventListener('mousedown', function (e) {
                var p = ZelvoInput.position(canvas, e);
                canvas.focus();
                e.preventDefault();
                ZelvoInput.queue.push([5, p[0], p[1], e.button + 1, 0]);
            });
            canvas.addEventListener('mouseup', function (e) {
                var p = ZelvoInput.position(canvas, e);
                ZelvoInput.queue.push([6, p[0], p[1], e.button + 1, 0]);
            });
            // The wheel is buttons 4 (up) and 5 (down), pressed and released.
            canvas.addEventListener('wheel', function (e) {
                var p = ZelvoInput.position(canvas, e);
                var button = e.deltaY < 0 ? 4 : 5;
                e.preventDefault();
                ZelvoInput.queue.push([5, p[0], p[1], button, 0]);
                ZelvoInput.queue.push([6, p[0], p[1], button, 0]);
            }, {passive: false});
            canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
        },
    },

    $ZelvoScreen: {
        context: null,
        image: null,
    },

    zelvo_start_input__deps: ['$ZelvoInput'],
    zelvo_start_input: function () {
        ZelvoInput.listen(Module['canvas']);
    },

    zelvo_next_event__deps: ['$ZelvoInput'],
    zelvo_next_event: function (fields) {
        // Without fields the event is only looked at and stays queued.
        var e = fields ? ZelvoInput.queue.shift() : ZelvoInput.queue[0];
        if (!e) {
            return 0;
        }
        if (!fields) {
            return e[0];
        }
        for (var i = 0; i < 4; i++) {
            HEAP32[(fields >> 2) + i] = e[i + 1];
        }
        return e[0];
    },

    zelvo_open_canvas__deps: ['$ZelvoScreen'],
    zelvo_open_canvas: function (w, h) {
        var canvas = Module['canvas'];
        canvas.width = w;
        canvas.height = h;
        ZelvoScreen.context = canvas.getContext('2d', {alpha: false});
        ZelvoScreen.image = ZelvoScreen.context.createImageData(w, h);
    },

    zelvo_present__deps: ['$ZelvoScreen'],
    zelvo_present: function (rgba, w, h) {
        var image = ZelvoScreen.image;
        image.data.set(HEAPU8.subarray(rgba, rgba + w * h * 4));
        ZelvoScreen.context.putImageData(image, 0, 0);
        if (Module['onFrame']) {
            Module['onFrame']();
        }
    },

    // The browser answers a full-screen request later; the game waits for
    // the answer, so the options can say what the display really does.
    zelvo_request_fullscreen: function (on) {
        return Asyncify.handleSleep(function (wakeUp) {
            var canvas = Module['canvas'];
            // The page may give the canvas's surroundings to full screen with it.
            var target = Module['fullscreenElement'] || canvas;
            var inside = document.fullscreenElement === target;
            var answer;
            if (on && !inside) {
                answer = target.requestFullscreen ? target.requestFullscreen().then(
                    function () { return 1; }, function () { return 0; }) : Promise.resolve(0);
            } else if (!on && document.fullscreenElement) {
                answer = document.exitFullscreen().then(
                    function () { return 1; }, function () { return 1; });
            } else {
                answer = Promise.resolve(1);
            }
            answer.then(function (granted) {
                canvas.focus();
                wakeUp(granted);
            });
        });
    },

    // The page decides whether leaving a game needs a question
    // (Module.guardsGame) and asks it (Module.askLeave, a promise of true
    // to leave); the game waits for the answer. Called again with the
    // answer when the game resumes, it asks nothing then.
    zelvo_ask_leave: function () {
        if (Asyncify.state === Asyncify.State.Normal &&
            !(Module['guardsGame'] && Module['guardsGame']())) {
            return 1;
        }
        return Asyncify.handleSleep(function (wakeUp) {
            Module['askLeave']().then(function (leave) {
                wakeUp(leave ? 1 : 0);
            });
        });
    },

    zelvo_set_caption: function (title) {
        Module['canvas'].setAttribute('aria-label', UTF8ToString(title));
    },
});
