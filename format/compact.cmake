# The compact recording's codes, without SDL: the game, the page and the
# board link them. The compression is each build's own (format/compact_stream.h).
add_library(zelvo_format_compact STATIC ${CMAKE_CURRENT_LIST_DIR}/compact_recording.cpp)
target_include_directories(zelvo_format_compact PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zelvo_format_compact PUBLIC zelvo_warnings)
# The page has no zlib: it writes stored blocks and inflates with its own (web/).
add_library(zelvo_format_stored STATIC ${CMAKE_CURRENT_LIST_DIR}/stored_deflate.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/compact_content.cpp)
target_link_libraries(zelvo_format_stored PUBLIC zelvo_format_compact)
if(NOT EMSCRIPTEN)
    find_package(ZLIB REQUIRED)
    add_library(zelvo_format_zlib STATIC ${CMAKE_CURRENT_LIST_DIR}/zlib_stream.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/compact_content.cpp)
    target_link_libraries(zelvo_format_zlib PUBLIC zelvo_format_compact ZLIB::ZLIB)
    target_link_libraries(zelvo_flags INTERFACE zelvo_format_zlib)
else()
    target_link_libraries(zelvo_flags INTERFACE zelvo_format_stored)
endif()
