# Stops the page's build when an SDL or SDL_image function came from
# emscripten's own SDL instead of this folder's layer. emscripten links any
# SDL function that the layer lacks from its JavaScript SDL without a word,
# and that one does not behave as the desktop's does; its functions show up
# in the page's script as "function _SDL_...".
# Usage: cmake -DSCRIPT=Zelvo.js -P no_stock_sdl.cmake
file(READ "${SCRIPT}" text)
string(REGEX MATCHALL "function _(SDL|IMG)_[A-Za-z0-9_]*" found "${text}")
if(found)
    list(REMOVE_DUPLICATES found)
    string(REPLACE "function _" "" found "${found}")
    string(REPLACE ";" ", " found "${found}")
    message(FATAL_ERROR "${SCRIPT} links emscripten's own SDL for a function that the layer "
                        "in web/ lacks; it brought in: ${found}")
endif()
