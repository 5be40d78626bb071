# The browser build: the same game linked for WebAssembly into a static site in ${CMAKE_BINARY_DIR}/site
# (index.html, brambit.js, brambit.wasm, brambit.data, the icons, the manifest and the service worker). The
# libraries come from tools/build-deps.sh, found through CMAKE_FIND_ROOT_PATH.

include(${CMAKE_CURRENT_LIST_DIR}/web-assets.cmake)

# What the game opens (manifest.cmake), by bare name from its working directory, which is / in the page;
# the font is the cut-down copy. Each path is quoted inside SHELL:, which CMake splits the way a shell
# would, so that a clone whose path has a space builds.
set(brambit_web_assets ${BRAMBIT_ASSETS})
list(REMOVE_ITEM brambit_web_assets ${BRAMBIT_FONT})
set(preload "SHELL:--preload-file \"${BRAMBIT_WEB_FONT}@/${BRAMBIT_FONT}\"")
foreach(asset ${brambit_web_assets})
  list(APPEND preload "SHELL:--preload-file \"${PROJECT_SOURCE_DIR}/assets/${asset}@/${asset}\"")
endforeach()
# The configuration names the patches' folder.
list(APPEND preload "SHELL:--preload-file \"${BRAMBIT_TIMIDITY_DIR}/timidity.cfg@${BRAMBIT_TIMIDITY_CFG}\""
                    "SHELL:--preload-file \"${BRAMBIT_TIMIDITY_DIR}/freepats@${BRAMBIT_PATCH_DIR}/freepats\"")

set(site ${CMAKE_BINARY_DIR}/site)
# The page links to the licences of all the site holds.
set(BRAMBIT_LICENCES_DIR ${site}/licenses)
include(${CMAKE_CURRENT_LIST_DIR}/licences.cmake)
set_target_properties(brambit PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${site})
target_link_options(brambit PRIVATE
  ${preload}
  # The game's loops block: sleeps and waits hand control back to the browser and resume where they were.
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  # exit() ends the runtime, so that the page hears of it (Module.onExit).
  -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web
  # SDL's audio code calls these from JavaScript; a file, because a shell would eat the $.
  "SHELL:\"-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${PROJECT_SOURCE_DIR}/web/library-funcs.json\"")
set_property(TARGET brambit APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/library-funcs.json
             ${BRAMBIT_TIMIDITY_DIR}/timidity.cfg ${BRAMBIT_WEB_FONT})
add_dependencies(brambit web_assets)
foreach(asset ${brambit_web_assets})
  set_property(TARGET brambit APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/assets/${asset})
endforeach()
# The page names the three files with one version made of their contents, and knows their sizes; beside
# it go its icons, its manifest and its service worker.
set(brambit_web_icons 32 128 256)
set(site_files ${site}/index.html ${site}/manifest.webmanifest ${site}/service-worker.js)
set(icon_files "")
foreach(size ${brambit_web_icons})
  list(APPEND site_files ${site}/icon-${size}.png)
  list(APPEND icon_files ${PROJECT_SOURCE_DIR}/packaging/icons/${size}x${size}/brambit.png)
endforeach()
add_custom_command(OUTPUT ${site_files}
  COMMAND ${CMAKE_COMMAND} -DSITE=${site} -DWEB=${PROJECT_SOURCE_DIR}/web -DICONS=${PROJECT_SOURCE_DIR}/packaging/icons
          "-DSIZES=${brambit_web_icons}" -P ${CMAKE_CURRENT_LIST_DIR}/web-site.cmake
  DEPENDS brambit $<TARGET_FILE:brambit> ${PROJECT_SOURCE_DIR}/web/index.html ${PROJECT_SOURCE_DIR}/web/manifest.webmanifest
          ${PROJECT_SOURCE_DIR}/web/service-worker.js ${CMAKE_CURRENT_LIST_DIR}/web-site.cmake ${icon_files}
  VERBATIM)
add_custom_target(site ALL DEPENDS ${site_files})
