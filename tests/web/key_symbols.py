#!/usr/bin/python3
"""The page's keys against SDL 1.2's own header: every key the page knows by
its place must give the number SDL 1.2 gives that key on the desktop, and keys
that type a character give the symbol and character SDL 1.2 on X11 gives them
in the keyboard's layout, so that the game's comparisons and a typed name's
bytes are the same in both.

Usage: key_symbols.py SDL_BROWSER_JS SDL_KEYSYM_H
"""
import json
import re
import subprocess
import sys

# DOM key codes (the key's place on the keyboard) and the SDL 1.2 key each is
# on a US keyboard under X11: Shift never changes it.
EXPECTED = {
    "Backspace": "SDLK_BACKSPACE", "Tab": "SDLK_TAB", "Enter": "SDLK_RETURN",
    "Pause": "SDLK_PAUSE", "Escape": "SDLK_ESCAPE", "Space": "SDLK_SPACE",
    "Quote": "SDLK_QUOTE", "Comma": "SDLK_COMMA", "Minus": "SDLK_MINUS",
    "Period": "SDLK_PERIOD", "Slash": "SDLK_SLASH", "Semicolon": "SDLK_SEMICOLON",
    "IntlBackslash": "SDLK_LESS", "Equal": "SDLK_EQUALS", "BracketLeft": "SDLK_LEFTBRACKET",
    "Backslash": "SDLK_BACKSLASH", "BracketRight": "SDLK_RIGHTBRACKET",
    "Backquote": "SDLK_BACKQUOTE", "Delete": "SDLK_DELETE",
    "NumpadDecimal": "SDLK_KP_PERIOD", "NumpadDivide": "SDLK_KP_DIVIDE",
    "NumpadMultiply": "SDLK_KP_MULTIPLY", "NumpadSubtract": "SDLK_KP_MINUS",
    "NumpadAdd": "SDLK_KP_PLUS", "NumpadEnter": "SDLK_KP_ENTER", "NumpadEqual": "SDLK_KP_EQUALS",
    "ArrowUp": "SDLK_UP", "ArrowDown": "SDLK_DOWN", "ArrowRight": "SDLK_RIGHT",
    "ArrowLeft": "SDLK_LEFT", "Insert": "SDLK_INSERT", "Home": "SDLK_HOME", "End": "SDLK_END",
    "PageUp": "SDLK_PAGEUP", "PageDown": "SDLK_PAGEDOWN",
    "NumLock": "SDLK_NUMLOCK", "CapsLock": "SDLK_CAPSLOCK", "ScrollLock": "SDLK_SCROLLOCK",
    "ShiftRight": "SDLK_RSHIFT", "ShiftLeft": "SDLK_LSHIFT", "ControlRight": "SDLK_RCTRL",
    "ControlLeft": "SDLK_LCTRL", "AltRight": "SDLK_RALT", "AltLeft": "SDLK_LALT",
    "MetaLeft": "SDLK_LSUPER", "MetaRight": "SDLK_RSUPER", "OSLeft": "SDLK_LSUPER",
    "OSRight": "SDLK_RSUPER", "PrintScreen": "SDLK_PRINT", "ContextMenu": "SDLK_MENU",
}
EXPECTED.update({"Key" + c: "SDLK_" + c.lower() for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"})
EXPECTED.update({"Digit%d" % d: "SDLK_%d" % d for d in range(10)})
EXPECTED.update({"Numpad%d" % d: "SDLK_KP%d" % d for d in range(10)})
EXPECTED.update({"F%d" % f: "SDLK_F%d" % f for f in range(1, 16)})

# Loads the library file as emscripten would and prints the page's table.
LOAD = """
var LibraryManager = {library: {}};
function mergeInto(library, entries) { Object.assign(library, entries); }
eval(require('fs').readFileSync(process.argv[1], 'utf8'));
var ZelvoInput = LibraryManager.library.$ZelvoInput;
"""
DUMP = LOAD + "console.log(JSON.stringify(ZelvoInput.symbols));"

# Plays each sequence of key events (JSON in argv[2]) into a fresh page and
# prints the events each sequence queued.
PLAY = LOAD + """
var out = JSON.parse(process.argv[2]).map(function (steps) {
    ZelvoInput.queue = [];
    ZelvoInput.mods = 0;
    ZelvoInput.unshifted = {};
    ZelvoInput.held = {};
    steps.forEach(function (s) {
        var held = s[3];
        ZelvoInput.key({code: s[1], key: s[2], repeat: false, shiftKey: held.indexOf('shift') >= 0,
                        ctrlKey: held.indexOf('ctrl') >= 0, metaKey: false,
                        getModifierState: function (name) {
                            return name === 'AltGraph' && held.indexOf('altgr') >= 0; },
                        preventDefault: function () {}}, s[0] === 'down');
    });
    return ZelvoInput.queue;
});
console.log(JSON.stringify(out));
"""

# Key events in the keyboard's layout, as the browser reports them: (down or
# up, DOM code, DOM key, modifiers held), each with the SDL 1.2 event the
# desktop gives: symbol, modifier bits, and the character typed (pressed keys only).
LAYOUTS = [
    ("AZERTY: the key labelled A, at Q's place", [
        (("down", "KeyQ", "a", ""), ("SDLK_a", [], "a")),
        (("up", "KeyQ", "a", ""), ("SDLK_a", [], None)),
    ]),
    ("QWERTZ: the key labelled Z, at Y's place, alone and with Shift", [
        (("down", "KeyY", "z", ""), ("SDLK_z", [], "z")),
        (("up", "KeyY", "z", ""), ("SDLK_z", [], None)),
        (("down", "ShiftLeft", "Shift", "shift"), ("SDLK_LSHIFT", ["KMOD_LSHIFT"], None)),
        (("down", "KeyY", "Z", "shift"), ("SDLK_z", ["KMOD_LSHIFT"], "Z")),
        (("up", "KeyY", "Z", "shift"), ("SDLK_z", ["KMOD_LSHIFT"], None)),
        (("up", "ShiftLeft", "Shift", ""), ("SDLK_LSHIFT", [], None)),
    ]),
    ("AZERTY digits: the unshifted character is the symbol, also under Shift", [
        (("down", "Digit1", "&", ""), ("SDLK_AMPERSAND", [], "&")),
        (("up", "Digit1", "&", ""), ("SDLK_AMPERSAND", [], None)),
        (("down", "ShiftLeft", "Shift", "shift"), ("SDLK_LSHIFT", ["KMOD_LSHIFT"], None)),
        (("down", "Digit1", "1", "shift"), ("SDLK_AMPERSAND", ["KMOD_LSHIFT"], "1")),
    ]),
    ("a shifted key never seen alone falls back to its place", [
        (("down", "ShiftLeft", "Shift", "shift"), ("SDLK_LSHIFT", ["KMOD_LSHIFT"], None)),
        (("down", "Digit1", "!", "shift"), ("SDLK_1", ["KMOD_LSHIFT"], "!")),
    ]),
    ("a key released after Shift keeps the symbol it was pressed with", [
        (("down", "ShiftLeft", "Shift", "shift"), ("SDLK_LSHIFT", ["KMOD_LSHIFT"], None)),
        (("down", "Digit2", "2", "shift"), ("SDLK_2", ["KMOD_LSHIFT"], "2")),
        (("up", "ShiftLeft", "Shift", ""), ("SDLK_LSHIFT", [], None)),
        (("up", "Digit2", "\u00e9", ""), ("SDLK_2", [], None)),
    ]),
    ("German: an umlaut is its Latin-1 symbol; a dead key is Compose", [
        (("down", "BracketLeft", "\u00fc", ""), ("SDLK_WORLD_92", [], "\u00fc")),
        (("down", "Equal", "Dead", ""), ("SDLK_COMPOSE", [], None)),
    ]),
    ("AltGr is Mode; the keys it changes keep their own symbols", [
        (("down", "KeyQ", "a", ""), ("SDLK_a", [], "a")),
        (("up", "KeyQ", "a", ""), ("SDLK_a", [], None)),
        (("down", "AltRight", "AltGraph", "altgr"), ("SDLK_MODE", ["KMOD_MODE"], None)),
        (("down", "KeyE", "\u20ac", "altgr"), ("SDLK_e", ["KMOD_MODE"], "\u20ac")),
        (("down", "KeyQ", "\u00e6", "altgr"), ("SDLK_a", ["KMOD_MODE"], "\u00e6")),
    ]),
    ("Cyrillic: the Latin layout's letter by place, the typed letter as typed", [
        (("down", "KeyA", "\u0444", ""), ("SDLK_a", [], "\u0444")),
    ]),
    ("keys without a character, and the keypad, by their place", [
        (("down", "ArrowUp", "ArrowUp", ""), ("SDLK_UP", [], None)),
        (("down", "Enter", "Enter", ""), ("SDLK_RETURN", [], "\r")),
        (("down", "Backspace", "Backspace", ""), ("SDLK_BACKSPACE", [], "\b")),
        (("down", "Numpad1", "1", ""), ("SDLK_KP1", [], "1")),
        (("down", "F1", "F1", ""), ("SDLK_F1", [], None)),
    ]),
    ("Ctrl with a letter types its control code", [
        (("down", "ControlLeft", "Control", "ctrl"), ("SDLK_LCTRL", ["KMOD_LCTRL"], None)),
        (("down", "KeyQ", "a", "ctrl"), ("SDLK_a", ["KMOD_LCTRL"], "\x01")),
    ]),
]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    page = json.loads(subprocess.check_output(["node", "-e", DUMP, sys.argv[1]], text=True))
    with open(sys.argv[2]) as f:
        header = f.read()
    sdl = {m.group(1): int(m.group(2), 0)
           for m in re.finditer(r"^\s*((?:SDLK|KMOD)_\w+)\s*=\s*(0x[0-9A-Fa-f]+|\d+)", header,
                                re.M)}
    wrong = []
    for code in sorted(set(EXPECTED) | set(page)):
        want = sdl.get(EXPECTED.get(code, ""))
        got = page.get(code)
        if want is None or got != want:
            wrong.append("%s: expected %s (%s), the page gives %s"
                         % (code, EXPECTED.get(code, "no SDL key"), want, got))
    failed_layouts = check_layouts(sys.argv[1], sdl)
    for line in wrong + failed_layouts:
        print(line)
    print("key symbols: %d passed, %d failed" % (len(EXPECTED) - len(wrong), len(wrong)))
    print("layouts: %d passed, %d failed" % (len(LAYOUTS) - len(failed_layouts), len(failed_layouts)))
    return 1 if wrong or failed_layouts else 0


def check_layouts(library, sdl):
    """Plays every sequence of LAYOUTS; one line for each that went wrong."""
    sequences = [[list(event) for event, _ in steps] for _, steps in LAYOUTS]
    played = json.loads(subprocess.check_output(
        ["node", "-e", PLAY, library, json.dumps(sequences)], text=True))
    failed = []
    for (name, steps), queue in zip(LAYOUTS, played):
        want = []
        for (kind, _, _, _), (sym, mods, typed) in steps:
            mod = sum(sdl[m] for m in mods)
            want.append([2 if kind == "down" else 3, sdl[sym], mod,
                         ord(typed) if typed else 0, 0])
        if queue != want:
            failed.append("%s: expected %s, the page queued %s" % (name, want, queue))
    return failed


if __name__ == "__main__":
    sys.exit(main())
