# The browser build compiles against Debian's SDL 1.2 headers, the ones the
# desktop game uses, so that key numbers, structures and macros are the same
# in both products. emscripten must not see the host's C library headers, so
# the SDL folder alone is linked into a folder of the build tree.
find_path(ZELVO_SDL12_ROOT SDL/SDL.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZELVO_SDL12_ROOT)
    message(FATAL_ERROR "The browser build needs SDL 1.2's headers: apt-get install libsdl1.2-dev")
endif()
set(zelvo_sdl12 ${CMAKE_BINARY_DIR}/sdl12)
file(MAKE_DIRECTORY ${zelvo_sdl12})
file(CREATE_LINK ${ZELVO_SDL12_ROOT}/SDL ${zelvo_sdl12}/SDL SYMBOLIC)
# <SDL/SDL.h> from the game, <SDL_image.h> and "SDL.h" from SDL_image.h.
set(SDL_INCLUDE_DIR ${zelvo_sdl12} ${zelvo_sdl12}/SDL)
set(SDL_IMAGE_INCLUDE_DIRS ${zelvo_sdl12}/SDL)
