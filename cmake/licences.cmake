# The licences folder of a build that ships where Debian's licence texts are not at hand (the Windows zip,
# the browser site), made in BRAMBIT_LICENCES_DIR by the target licences (tools/licences.py): the game's
# notice and its font's, each library's as Debian records it, freepats' with the note on the patches cut
# from it (timidity.cmake, included first), the includer's BRAMBIT_EXTRA_NOTICES (NAME=FILE each), and the
# full text of every licence those leave to /usr/share/common-licenses/.
set(BRAMBIT_DEPS_DIR "" CACHE PATH "The prefix tools/build-deps.sh built the libraries into")
if(NOT EXISTS "${BRAMBIT_DEPS_DIR}/share/licenses")
  message(FATAL_ERROR "BRAMBIT_DEPS_DIR must name the prefix tools/build-deps.sh made")
endif()
get_filename_component(font_name ${BRAMBIT_FONT} NAME_WE)
set(notices brambit=${PROJECT_SOURCE_DIR}/LICENSE ${font_name}=${PROJECT_SOURCE_DIR}/assets/${font_name}.LICENSE.txt
            freepats=/usr/share/doc/freepats/copyright freepats-patches=${BRAMBIT_TIMIDITY_DIR}/freepats/README.txt
            ${BRAMBIT_EXTRA_NOTICES})
file(GLOB library_licences RELATIVE ${BRAMBIT_DEPS_DIR}/share/licenses ${BRAMBIT_DEPS_DIR}/share/licenses/*/copyright)
foreach(licence IN LISTS library_licences)
  get_filename_component(library ${licence} DIRECTORY)
  # GoogleTest is built only for the tests.
  if(NOT library STREQUAL "googletest")
    list(APPEND notices ${library}=${BRAMBIT_DEPS_DIR}/share/licenses/${licence})
  endif()
endforeach()
set(notice_files ${notices})
list(TRANSFORM notice_files REPLACE "^[^=]*=" "")
add_custom_command(OUTPUT ${BRAMBIT_LICENCES_DIR}/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${BRAMBIT_LICENCES_DIR}
  COMMAND ${BRAMBIT_PYTHON} ${PROJECT_SOURCE_DIR}/tools/licences.py gather ${BRAMBIT_LICENCES_DIR} ${notices}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/licences.py ${notice_files} timidity_patches
  VERBATIM)
add_custom_target(licences ALL DEPENDS ${BRAMBIT_LICENCES_DIR}/index.html)
