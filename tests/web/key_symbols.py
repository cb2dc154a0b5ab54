#!/usr/bin/python3
"""The page's key table against SDL 1.2's own header: every key the page
knows must give the number SDL 1.2 gives that key on the desktop, so that
the game's comparisons and a typed name's bytes are the same in both.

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
DUMP = """
var LibraryManager = {library: {}};
function mergeInto(library, entries) { Object.assign(library, entries); }
eval(require('fs').readFileSync(process.argv[1], 'utf8'));
console.log(JSON.stringify(LibraryManager.library.$ZelvoInput.symbols));
"""


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    page = json.loads(subprocess.check_output(["node", "-e", DUMP, sys.argv[1]], text=True))
    with open(sys.argv[2]) as f:
        sdl = {m.group(1): int(m.group(2))
               for m in re.finditer(r"^\s*(SDLK_\w+)\s*=\s*(\d+)", f.read(), re.M)}
    wrong = []
    for code in sorted(set(EXPECTED) | set(page)):
        want = sdl.get(EXPECTED.get(code, ""))
        got = page.get(code)
        if want is None or got != want:
            wrong.append("%s: expected %s (%s), the page gives %s"
                         % (code, EXPECTED.get(code, "no SDL key"), want, got))
    for line in wrong:
        print(line)
    print("key symbols: %d passed, %d failed" % (len(EXPECTED) - len(wrong), len(wrong)))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
