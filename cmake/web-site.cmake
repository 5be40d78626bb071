# Finishes the site after each link: index.html from the page in web/ with the version of the three
# files (the start of a digest of their contents) and the sizes of the two downloads, and the favicon.
# Usage: cmake -DSITE=DIR -DPAGE=index.html -DICON=icon.png -P web-site.cmake
set(digests "")
foreach(file brambit.js brambit.wasm brambit.data)
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests ${digest})
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 BRAMBIT_VERSION)
file(SIZE ${SITE}/brambit.wasm BRAMBIT_WASM_BYTES)
file(SIZE ${SITE}/brambit.data BRAMBIT_DATA_BYTES)
configure_file(${PAGE} ${SITE}/index.html @ONLY)
configure_file(${ICON} ${SITE}/favicon.png COPYONLY)
