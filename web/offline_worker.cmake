# Finishes the page in PAGE_DIR for serving and for the offline worker:
# - the big files (Zelvo.js, Zelvo.wasm, Zelvo.data from BUILT, the icons)
#   get names that carry their content's hash, NAME.HASH.EXT, so that a
#   server may let browsers keep them for good; older copies go;
# - index.html and the manifest, which keep their names, are pointed to them;
# - sw.js, the offline worker, lists the files to keep and names its cache
#   after their content, so that any change to the page gives the worker a
#   new name;
# - beside every file, FILE.gz (gzip -9 -n) and FILE.br (brotli) where they
#   are smaller, for servers that send what the browser accepts.
# Without BUILT, the hashed files already in PAGE_DIR stand (a page changed
# in place, then finished again).
# Usage: cmake -DPAGE_DIR=DIR -DTEMPLATE=sw.js.in [-DBUILT=DIR] -P offline_worker.cmake

# NAME.HASH.EXT: eight or more lower-case hex digits between name and extension.
set(hashed_pattern "\\.[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]+")

# Copies FROM to DIR/STEM.HASH.EXT, first removing every older STEM.*.EXT
# there with its compressed copies; sets OUT to the new name, relative to PAGE_DIR.
function(hashed_copy from dir stem ext out)
    file(SHA256 "${from}" hash)
    string(SUBSTRING "${hash}" 0 12 hash)
    file(GLOB older "${dir}/${stem}.*.${ext}" "${dir}/${stem}.*.${ext}.gz"
                    "${dir}/${stem}.*.${ext}.br")
    set(name "${stem}.${hash}.${ext}")
    foreach(old ${older})
        get_filename_component(old_name "${old}" NAME)
        if(NOT old_name MATCHES "^${stem}\\.${hash}\\.")
            file(REMOVE "${old}")
        endif()
    endforeach()
    if(NOT EXISTS "${dir}/${name}")
        file(COPY_FILE "${from}" "${dir}/${name}")
    endif()
    file(RELATIVE_PATH relative "${PAGE_DIR}" "${dir}/${name}")
    set(${out} "${relative}" PARENT_SCOPE)
endfunction()

# The one hashed copy of STEM.EXT in DIR; sets OUT to its name relative to PAGE_DIR.
function(current_copy dir stem ext out)
    file(GLOB found RELATIVE "${PAGE_DIR}" "${dir}/${stem}.*.${ext}")
    list(FILTER found INCLUDE REGEX "${stem}${hashed_pattern}\\.${ext}$")
    list(LENGTH found count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "the page needs one hashed ${stem}.${ext} in ${dir}, has: ${found}")
    endif()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(big "")
foreach(ext js wasm data)
    if(DEFINED BUILT)
        if(NOT EXISTS "${BUILT}/Zelvo.${ext}")
            message(FATAL_ERROR "the page has no Zelvo.${ext} in ${BUILT}")
        endif()
        # A page built before the names carried hashes.
        file(REMOVE "${PAGE_DIR}/Zelvo.${ext}" "${PAGE_DIR}/Zelvo.${ext}.gz"
                    "${PAGE_DIR}/Zelvo.${ext}.br")
        hashed_copy("${BUILT}/Zelvo.${ext}" "${PAGE_DIR}" Zelvo ${ext} name)
    else()
        current_copy("${PAGE_DIR}" Zelvo ${ext} name)
    endif()
    set(zelvo_${ext} "${name}")
    list(APPEND big "${name}")
endforeach()
# The icons keep their plain names too, for pages elsewhere that link them.
foreach(size 192 512)
    hashed_copy("${PAGE_DIR}/icons/zelvo-${size}.png" "${PAGE_DIR}/icons" zelvo-${size} png name)
    set(icon_${size} "${name}")
    list(APPEND big "${name}")
endforeach()

# The document and the manifest name the current copies.
foreach(document index.html manifest.webmanifest)
    if(NOT EXISTS "${PAGE_DIR}/${document}")
        message(FATAL_ERROR "the page has no ${document} in ${PAGE_DIR}")
    endif()
    file(READ "${PAGE_DIR}/${document}" text)
    set(before "${text}")
    foreach(ext js wasm data)
        string(REGEX REPLACE "Zelvo(${hashed_pattern})?\\.${ext}([^a-z])" "${zelvo_${ext}}\\2"
                             text "${text}")
    endforeach()
    foreach(size 192 512)
        string(REGEX REPLACE "icons/zelvo-${size}(${hashed_pattern})?\\.png" "${icon_${size}}"
                             text "${text}")
    endforeach()
    if(NOT text STREQUAL before)
        file(WRITE "${PAGE_DIR}/${document}" "${text}")
    endif()
endforeach()

# The worker: every file a visit needs, the cache named after their content.
set(hashes "")
set(listed "'./'")
foreach(name index.html manifest.webmanifest ${big})
    file(SHA256 "${PAGE_DIR}/${name}" hash)
    string(APPEND hashes "${name} ${hash}\n")
    string(APPEND listed ", './${name}'")
endforeach()
string(SHA256 page_hash "${hashes}")
string(SUBSTRING "${page_hash}" 0 16 ZELVO_PAGE_HASH)
set(ZELVO_PAGE_FILES "${listed}")
configure_file("${TEMPLATE}" "${PAGE_DIR}/sw.js" @ONLY)

# Compressed copies, made again wherever the file is newer. The same bytes
# always give the same copies: gzip without its name and time, brotli at
# its best.
find_program(gzip_program gzip REQUIRED)
find_program(brotli_program brotli)
if(NOT brotli_program)
    message(FATAL_ERROR "the page's compressed copies need brotli: apt-get install brotli")
endif()
file(GLOB_RECURSE served "${PAGE_DIR}/*")
list(FILTER served EXCLUDE REGEX "\\.(gz|br|tmp)$")
foreach(file ${served})
    foreach(kind gz br)
        if(kind STREQUAL "gz")
            set(command "${gzip_program}" -9 -n -c "${file}")
        else()
            set(command "${brotli_program}" -q 11 -c "${file}")
        endif()
        if(EXISTS "${file}.${kind}" AND NOT "${file}" IS_NEWER_THAN "${file}.${kind}")
            continue()
        endif()
        execute_process(COMMAND ${command} OUTPUT_FILE "${file}.${kind}.tmp"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${command} failed: ${failed}")
        endif()
        file(SIZE "${file}" plain)
        file(SIZE "${file}.${kind}.tmp" packed)
        if(packed LESS plain)
            file(RENAME "${file}.${kind}.tmp" "${file}.${kind}")
        else()
            file(REMOVE "${file}.${kind}.tmp" "${file}.${kind}")
        endif()
    endforeach()
endforeach()
