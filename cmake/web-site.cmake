# Finishes the site after each link: index.html, its manifest and its service worker from their templates in
# web/ with the version of the three files (the start of a digest of their contents) and their sizes, and
# the icons in SIZES from the project's icon set.
# Usage: cmake -DSITE=DIR -DWEB=web -DICONS=packaging/icons "-DSIZES=32;128;256" -P web-site.cmake
# The packager gives the data a random identity at every link, which the game never reads (it keeps no
# cache of its own); one made from the data's contents makes two builds of the same sources the same.
file(READ ${SITE}/brambit.js script)
file(SHA256 ${SITE}/brambit.data data_digest)
string(REGEX REPLACE "^(........)(....)(....)(....)(............).*" "\\1-\\2-\\3-\\4-\\5" data_uuid ${data_digest})
string(REGEX REPLACE "\"package_uuid\":\"[0-9a-f-]+\"" "\"package_uuid\":\"${data_uuid}\"" stable "${script}")
if(NOT stable STREQUAL script)
  file(WRITE ${SITE}/brambit.js "${stable}")
endif()
set(digests "")
foreach(file brambit.js brambit.wasm brambit.data)
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests ${digest})
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 BRAMBIT_VERSION)
file(SIZE ${SITE}/brambit.wasm BRAMBIT_WASM_BYTES)
file(SIZE ${SITE}/brambit.data BRAMBIT_DATA_BYTES)
file(SIZE ${SITE}/brambit.js BRAMBIT_JS_BYTES)
# The page's colour, behind the game and around it, and the browser's around an installed game.
set(BRAMBIT_PAGE_COLOUR "#2d3a24")
list(GET SIZES 0 smallest)
list(GET SIZES -1 largest)
set(BRAMBIT_FAVICON "icon-${smallest}.png")
set(BRAMBIT_TOUCH_ICON "icon-${largest}.png")
set(BRAMBIT_MANIFEST_ICONS "")
foreach(size ${SIZES})
  configure_file(${ICONS}/${size}x${size}/brambit.png ${SITE}/icon-${size}.png COPYONLY)
  if(BRAMBIT_MANIFEST_ICONS)
    string(APPEND BRAMBIT_MANIFEST_ICONS ", ")
  endif()
  string(APPEND BRAMBIT_MANIFEST_ICONS
         "{ \"src\": \"icon-${size}.png?v=${BRAMBIT_VERSION}\", \"sizes\": \"${size}x${size}\", \"type\": \"image/png\" }")
endforeach()
foreach(page index.html manifest.webmanifest service-worker.js)
  configure_file(${WEB}/${page} ${SITE}/${page} @ONLY)
endforeach()
