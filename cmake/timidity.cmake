# The instruments the cross builds play the tune with, through SDL_mixer's Timidity: a timidity.cfg and, out
# of Debian's freepats, only the patches the tune's notes use (tools/timidity_patches.py), made in
# BRAMBIT_TIMIDITY_DIR by the target timidity_patches. The configuration names the patches as being in
# BRAMBIT_PATCH_DIR/freepats, which the including build sets to where its game finds them, as it sets
# BRAMBIT_TIMIDITY_CFG to where its game finds the configuration, which the game checks with every patch
# it names before Timidity reads them.
find_program(BRAMBIT_PYTHON python3 REQUIRED)
set(BRAMBIT_TIMIDITY_DIR ${CMAKE_BINARY_DIR}/timidity)
if(NOT EXISTS ${BRAMBIT_FREEPATS_CFG})
  message(FATAL_ERROR "${BRAMBIT_FREEPATS_CFG} is missing: install freepats, or set BRAMBIT_FREEPATS_CFG")
endif()

add_custom_command(OUTPUT ${BRAMBIT_TIMIDITY_DIR}/timidity.cfg ${BRAMBIT_TIMIDITY_DIR}/freepats/README.txt
  COMMAND ${BRAMBIT_PYTHON} ${PROJECT_SOURCE_DIR}/tools/timidity_patches.py ${PROJECT_SOURCE_DIR}/assets/${BRAMBIT_ASSETS_music}
          ${PROJECT_SOURCE_DIR}/web/instruments.txt ${BRAMBIT_FREEPATS_CFG} ${BRAMBIT_TIMIDITY_DIR}
          ${BRAMBIT_PATCH_DIR} "${BRAMBIT_SOURCE_URL} (Brambit ${PROJECT_VERSION})"
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/timidity_patches.py ${PROJECT_SOURCE_DIR}/assets/${BRAMBIT_ASSETS_music}
          ${PROJECT_SOURCE_DIR}/web/instruments.txt ${BRAMBIT_FREEPATS_CFG}
  VERBATIM)
add_custom_target(timidity_patches DEPENDS ${BRAMBIT_TIMIDITY_DIR}/timidity.cfg)
target_compile_definitions(brambit_platform PUBLIC BRAMBIT_TIMIDITY_CFG="${BRAMBIT_TIMIDITY_CFG}")
