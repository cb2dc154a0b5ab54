# Writes the page's offline worker, sw.js, beside the page's files: the list
# of files to keep and a cache name made from their content, so that any
# change to the page gives the worker a new name.
# Usage: cmake -DPAGE_DIR=DIR -DTEMPLATE=sw.js.in -P offline_worker.cmake
set(files index.html manifest.webmanifest Zelvo.js Zelvo.wasm Zelvo.data
          icons/zelvo-192.png icons/zelvo-512.png)
set(hashes "")
set(listed "'./'")
foreach(name ${files})
    if(NOT EXISTS "${PAGE_DIR}/${name}")
        message(FATAL_ERROR "the page has no ${name} in ${PAGE_DIR}")
    endif()
    file(SHA256 "${PAGE_DIR}/${name}" hash)
    string(APPEND hashes "${name} ${hash}\n")
    string(APPEND listed ", './${name}'")
endforeach()
string(SHA256 page_hash "${hashes}")
string(SUBSTRING "${page_hash}" 0 16 ZELVO_PAGE_HASH)
set(ZELVO_PAGE_FILES "${listed}")
configure_file("${TEMPLATE}" "${PAGE_DIR}/sw.js" @ONLY)
