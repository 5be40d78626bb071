# What the browser build's data holds besides the game's own files, cut down to what the game uses:
# BRAMBIT_WEB_FONT, the font with only the characters the game draws, and BRAMBIT_TIMIDITY_DIR, the
# instruments the tune plays (tools/timidity_patches.py), which the page finds in BRAMBIT_PATCH_DIR.

# fontTools' subsetter, from Debian's fonttools.
find_program(BRAMBIT_PYFTSUBSET pyftsubset REQUIRED)
set(BRAMBIT_WEB_FONT ${CMAKE_BINARY_DIR}/font/${BRAMBIT_FONT})
set(BRAMBIT_PATCH_DIR /usr/share/midi)
# Where SDL_mixer's Timidity looks first on a Unix.
set(BRAMBIT_TIMIDITY_CFG /etc/timidity.cfg)
include(${CMAKE_CURRENT_LIST_DIR}/timidity.cmake)

# The characters come from the game's own list, run under the node of the build's emulator (without the
# emulator's flags, which newer nodes refuse).
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 node)
add_executable(characters_drawn ${PROJECT_SOURCE_DIR}/web/characters_drawn.cpp)
target_link_libraries(characters_drawn PRIVATE brambit_checks)
# It writes its file straight into the real file system, and carries its code inside its script.
target_link_options(characters_drawn PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sSINGLE_FILE=1)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/font/characters.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/font
  COMMAND ${node} $<TARGET_FILE:characters_drawn> ${CMAKE_BINARY_DIR}/font/characters.txt
  DEPENDS characters_drawn
  VERBATIM)
# Hinting, kerning and the other layout tables stay, so that the text is drawn as from the whole font.
add_custom_command(OUTPUT ${BRAMBIT_WEB_FONT}
  COMMAND ${BRAMBIT_PYFTSUBSET} ${PROJECT_SOURCE_DIR}/assets/${BRAMBIT_FONT}
          --text-file=${CMAKE_BINARY_DIR}/font/characters.txt --output-file=${BRAMBIT_WEB_FONT}
          --layout-features=* --name-IDs=* --name-languages=* --notdef-outline
  DEPENDS ${PROJECT_SOURCE_DIR}/assets/${BRAMBIT_FONT} ${CMAKE_BINARY_DIR}/font/characters.txt
  VERBATIM)
add_custom_target(web_assets DEPENDS ${BRAMBIT_TIMIDITY_DIR}/timidity.cfg ${BRAMBIT_WEB_FONT})
