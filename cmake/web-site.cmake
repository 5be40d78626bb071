# Finishes the site after each link: index.html from the page in web/ with the version of the three
# files (the start of a digest of their contents) and their sizes, and the favicon.
# Usage: cmake -DSITE=DIR -DPAGE=index.html -DICON=icon.png -P web-site.cmake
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
configure_file(${PAGE} ${SITE}/index.html @ONLY)
configure_file(${ICON} ${SITE}/favicon.png COPYONLY)
