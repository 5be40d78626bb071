# Reads assets/manifest.txt, the one list of the shipped files and the facts that go with them, into
#   BRAMBIT_ASSETS       every file the game opens, the font included
#   BRAMBIT_FONT         the font's file
#   BRAMBIT_ASSETS_<kind> the files of one kind (sound, music, picture, font)
#   BRAMBIT_SYSTEM_FONT  the same font where fonts-dejavu-core puts it
#   BRAMBIT_ICON_SIZES   the icon's sizes
#   BRAMBIT_AUDIOBUFFER  the mixer's buffer in sample frames
# and writes manifest.h, the file-name constants and the audio buffer for the C++ settings, into
# ${PROJECT_BINARY_DIR}/generated (BRAMBIT_GENERATED_DIR).
set(BRAMBIT_MANIFEST ${PROJECT_SOURCE_DIR}/assets/manifest.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BRAMBIT_MANIFEST})
set(BRAMBIT_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

set(brambit_kinds sound music picture font)
set(BRAMBIT_ASSETS "")
foreach(kind IN LISTS brambit_kinds)
  set(BRAMBIT_ASSETS_${kind} "")
endforeach()
set(constants "")
file(STRINGS ${BRAMBIT_MANIFEST} lines REGEX "^[^#]")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields fact)
  list(LENGTH fields count)
  if(fact STREQUAL "asset" AND count EQUAL 3)
    list(GET fields 0 constant)
    list(GET fields 1 kind)
    list(GET fields 2 file)
    if(NOT kind IN_LIST brambit_kinds)
      message(FATAL_ERROR "${BRAMBIT_MANIFEST}: ${file} is of the unknown kind ${kind}")
    endif()
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/assets/${file})
      message(FATAL_ERROR "${BRAMBIT_MANIFEST} names ${file}, which assets/ does not have")
    endif()
    list(APPEND BRAMBIT_ASSETS ${file})
    list(APPEND BRAMBIT_ASSETS_${kind} ${file})
    string(APPEND constants "constexpr const char* ${constant} = \"${file}\";  // ${kind}\n")
  elseif(fact STREQUAL "systemfont" AND count EQUAL 1)
    set(BRAMBIT_SYSTEM_FONT ${fields})
  elseif(fact STREQUAL "systemfontlicence" AND count EQUAL 1)
    # Only `make assets` needs it.
  elseif(fact STREQUAL "iconsizes" AND count GREATER 0)
    set(BRAMBIT_ICON_SIZES ${fields})
  elseif(fact STREQUAL "audiobuffer" AND count EQUAL 1)
    set(BRAMBIT_AUDIOBUFFER ${fields})
  else()
    message(FATAL_ERROR "${BRAMBIT_MANIFEST}: cannot read the line '${line}'")
  endif()
endforeach()
list(LENGTH BRAMBIT_ASSETS_font fonts)
if(NOT fonts EQUAL 1)
  message(FATAL_ERROR "${BRAMBIT_MANIFEST} names ${fonts} fonts; the game draws every text in one")
endif()
set(BRAMBIT_FONT ${BRAMBIT_ASSETS_font})

# Written only when it changes, so that an unchanged manifest rebuilds nothing.
file(WRITE ${BRAMBIT_GENERATED_DIR}/manifest.h.tmp "\
// Made by CMake from assets/manifest.txt (cmake/manifest.cmake): change the files' names there.
#pragma once

namespace game {

${constants}
}  // namespace game

// A benchmark build defines its own.
#ifndef BRAMBIT_AUDIOBUFFER
#define BRAMBIT_AUDIOBUFFER ${BRAMBIT_AUDIOBUFFER}
#endif
")
configure_file(${BRAMBIT_GENERATED_DIR}/manifest.h.tmp ${BRAMBIT_GENERATED_DIR}/manifest.h COPYONLY)
