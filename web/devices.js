// The page's other input devices: the on-screen touch buttons, taps on the
// canvas, the device's own keyboard for name entry, and the browser's pads.
// Buttons and pads are only reported here, as they are; the game's device
// table (shell/device_keys.cpp) decides which key each one makes on the
// screen on show, exactly as it does for the desktop's pads.

mergeInto(LibraryManager.library, {
    $ZelvoDevices__deps: ['$ZelvoInput'],
    $ZelvoDevices: {
        // The entries the layer hands to the device table (WebDeviceEntry in sdl_web.h).
        TOUCH: 0x70,
        PAD: 0x71,
        HIDDEN: 0x72,

        // The fingers on each touch button, by the control it reports; a
        // button is down from its first finger to the end of its last.
        fingers: {},
        // Each pad's last reported state, as 'buttons x y'.
        padSeen: [],
        // Each pad's buttons at its last reading while the send form showed.
        formSeen: [],

        // The controls of the board's send form (board.js) while it shows
        // in place of the game, in their order; null when it does not show.
        formControls: function () {
            var send = document.getElementById('send');
            if (!send || send.hidden) {
                return null;
            }
            return Array.prototype.filter.call(send.querySelectorAll('input, button, a'),
                                               function (e) {
                return !e.hidden && !e.disabled && e.getClientRects().length > 0;
            });
        },

        // A pad button newly pressed while the send form shows works the form,
        // never the game behind it: Up and Down go through the controls (on
        // the name, they turn its last letter through the alphabet), Right
        // adds an "a" to the name and Left takes its last letter back, South
        // presses the control (on the name, it goes on to the next one), East
        // goes back to the one before.
        workForm: function (controls, button) {
            var at = controls.indexOf(document.activeElement);
            var field = at >= 0 && controls[at].tagName === 'INPUT' ? controls[at] : null;
            var focus = function (step) {
                var next = controls[Math.max(0, Math.min(controls.length - 1, at + step))];
                if (next) {
                    next.focus();
                }
            };
            var last = field ? field.value.slice(-1) : '';
            var letter = /[a-z]/.test(last);
            if (field && (button === 12 || button === 13) && letter) {
                var turned = (last.charCodeAt(0) - 97 + (button === 12 ? 1 : 25)) % 26;
                field.value = field.value.slice(0, -1) + String.fromCharCode(97 + turned);
            } else if (field && button === 15) {
                field.value = field.value + 'a';
            } else if (field && button === 14) {
                field.value = field.value.slice(0, -1);
            } else if (button === 12 || button === 13) {
                focus(button === 12 ? -1 : 1);
            } else if (button === 0) {
                if (field || at < 0) {
                    focus(1);
                } else {
                    controls[at].click();
                }
            } else if (button === 1) {
                focus(-1);
            }
        },

        button: function (control, down) {
            if (ZelvoDevices.formControls() !== null) {
                return; // the buttons are the game's, and the game is hidden
            }
            var count = ZelvoDevices.fingers[control] || 0;
            var now = Math.max(0, count + (down ? 1 : -1));
            ZelvoDevices.fingers[control] = now;
            if ((count === 0) !== (now === 0)) {
                ZelvoInput.queue.push([ZelvoDevices.TOUCH, control, down ? 1 : 0, 0, 0]);
            }
        },

        // A key of the device's own keyboard, pressed and let go at once, as
        // the desktop numbers it: letters by their lower-case symbol (Shift
        // never changes the symbol there), shifted US punctuation by its key.
        SHIFTED: '!@#$%^&*()_+{}|:"<>?~',
        UNSHIFTED: '1234567890-=[]\\;\',./`',
        typeKey: function (sym) {
            ZelvoInput.queue.push([2, sym, 0, 0, 0]);
            ZelvoInput.queue.push([3, sym, 0, 0, 0]);
        },
        typeText: function (text) {
            for (var i = 0; i < text.length; i++) {
                var c = text.charAt(i);
                var at = ZelvoDevices.SHIFTED.indexOf(c);
                if (at >= 0) {
                    c = ZelvoDevices.UNSHIFTED.charAt(at);
                }
                var code = c.toLowerCase().charCodeAt(0);
                if (code >= 32 && code < 127) {
                    ZelvoDevices.typeKey(code);
                }
            }
        },

        listenButtons: function () {
            var buttons = document.querySelectorAll('[data-control]');
            buttons.forEach(function (b) {
                var control = Number(b.getAttribute('data-control'));
                // The fingers of this event that came down on this button.
                var mine = function (e) {
                    return Array.prototype.filter.call(e.changedTouches, function (t) {
                        return b.contains(t.target);
                    }).length;
                };
                var press = function (e, down, count) {
                    e.preventDefault();
                    for (var i = 0; i < count; i++) {
                        ZelvoDevices.button(control, down);
                    }
                    b.classList.toggle('held', (ZelvoDevices.fingers[control] || 0) > 0);
                };
                b.addEventListener('touchstart', function (e) {
                    press(e, true, mine(e));
                }, {passive: false});
                b.addEventListener('touchend', function (e) {
                    press(e, false, mine(e));
                }, {passive: false});
                b.addEventListener('touchcancel', function (e) {
                    press(e, false, mine(e));
                }, {passive: false});
                // A mouse on the buttons works the same, for a tablet with one.
                b.addEventListener('mousedown', function (e) { press(e, true, 1); });
                b.addEventListener('mouseup', function (e) { press(e, false, 1); });
                b.addEventListener('mouseleave', function (e) {
                    if (e.buttons & 1) {
                        press(e, false, 1);
                    }
                });
            });
        },

        // A finger on the canvas is the pointer: it moves there and clicks,
        // at the place of the 640 x 480 picture under it.
        listenCanvas: function (canvas) {
            var at = function (touch) {
                var p = ZelvoInput.position(canvas, touch);
                ZelvoInput.queue.push([4, p[0], p[1], p[0] - ZelvoInput.lastX, p[1] - ZelvoInput.lastY]);
                ZelvoInput.lastX = p[0];
                ZelvoInput.lastY = p[1];
                return p;
            };
            canvas.addEventListener('touchstart', function (e) {
                e.preventDefault();
                var p = at(e.changedTouches[0]);
                ZelvoInput.queue.push([5, p[0], p[1], 1, 0]);
            }, {passive: false});
            var lift = function (e) {
                e.preventDefault();
                var p = at(e.changedTouches[0]);
                ZelvoInput.queue.push([6, p[0], p[1], 1, 0]);
            };
            canvas.addEventListener('touchend', lift, {passive: false});
            canvas.addEventListener('touchcancel', lift, {passive: false});
            canvas.addEventListener('touchmove', function (e) { e.preventDefault(); },
                                    {passive: false});
        },

        // The Keyboard button brings up the device's keyboard on a hidden field.
        listenTyping: function () {
            var field = document.getElementById('typing');
            var open = document.getElementById('keyboard');
            if (!field || !open) {
                return;
            }
            // The keyboard goes away when the canvas takes the focus back, so
            // that a real keyboard's keys reach the game again.
            var done = function () {
                Module['canvas'].focus();
            };
            var toggle = function (e) {
                e.preventDefault();
                if (document.activeElement === field) {
                    done();
                } else {
                    field.focus();
                }
            };
            open.addEventListener('touchend', toggle, {passive: false});
            open.addEventListener('click', toggle);
            field.addEventListener('keydown', function (e) {
                if (e.key === 'Enter' || e.key === 'Backspace') {
                    e.preventDefault();
                    ZelvoDevices.typeKey(e.key === 'Enter' ? 13 : 8);
                    if (e.key === 'Enter') {
                        done();
                    }
                }
            });
            field.addEventListener('input', function (e) {
                if (e.inputType === 'deleteContentBackward') {
                    ZelvoDevices.typeKey(8);
                } else if (e.data) {
                    ZelvoDevices.typeText(e.data);
                }
                field.value = '';
            });
        },

        // Every pad the browser knows, read as it is now; a pad that went away
        // reports nothing held, so its keys are let go.
        readPads: function () {
            var pads = navigator.getGamepads ? navigator.getGamepads() : [];
            var count = Math.max(pads.length, ZelvoDevices.padSeen.length);
            for (var i = 0; i < count && i < 8; i++) {
                var pad = pads[i];
                var buttons = 0, x = 0, y = 0;
                if (pad && pad.connected !== false) {
                    for (var b = 0; b < pad.buttons.length && b < 31; b++) {
                        if (pad.buttons[b] && pad.buttons[b].pressed) {
                            buttons |= 1 << b;
                        }
                    }
                    // -1..1 onto SDL's -32768..32767, so that half the travel is 16384.
                    var axis = function (v) {
                        return Math.max(-32768, Math.min(32767, Math.round((v || 0) * 32768)));
                    };
                    x = axis(pad.axes[0]);
                    y = axis(pad.axes[1]);
                }
                var controls = ZelvoDevices.formControls();
                if (controls !== null) {
                    var pressed = buttons & ~(ZelvoDevices.formSeen[i] || 0);
                    ZelvoDevices.formSeen[i] = buttons;
                    for (var n = 0; n < 16; n++) {
                        if (pressed & (1 << n)) {
                            ZelvoDevices.workForm(controls, n);
                        }
                    }
                    // The game behind the form lets go of what the pad held, and hears no more.
                    buttons = x = y = 0;
                } else {
                    ZelvoDevices.formSeen[i] = buttons;
                }
                var state = buttons + ' ' + x + ' ' + y;
                var before = ZelvoDevices.padSeen[i] || '0 0 0';
                if (state !== before) {
                    ZelvoInput.queue.push([ZelvoDevices.PAD, i, buttons, x, y]);
                }
                ZelvoDevices.padSeen[i] = state;
            }
        },
    },

    zelvo_start_devices__deps: ['$ZelvoDevices'],
    zelvo_start_devices: function () {
        ZelvoDevices.listenButtons();
        ZelvoDevices.listenCanvas(Module['canvas']);
        ZelvoDevices.listenTyping();
        document.addEventListener('visibilitychange', function () {
            if (document.visibilityState === 'hidden') {
                ZelvoInput.queue.push([ZelvoDevices.HIDDEN, 0, 0, 0, 0]);
            }
        });
    },

    zelvo_read_pads__deps: ['$ZelvoDevices'],
    zelvo_read_pads: function () {
        ZelvoDevices.readPads();
    },
});
