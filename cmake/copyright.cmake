# What packaging/copyright, the one statement of who holds the game's copyright and where its sources are,
# says of the game itself (its header and first paragraph), for the exe's version information, the notices
# of the cut instruments and the package metadata: BRAMBIT_SOURCE_URL, BRAMBIT_COPYRIGHT ("2026 The Brambit
# developers"), BRAMBIT_CONTACT (the holders with their address) and BRAMBIT_VENDOR (the holders alone).
function(brambit_copyright_field field variable)
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/copyright lines REGEX "^${field}: ")
  if(NOT lines)
    message(FATAL_ERROR "packaging/copyright has no ${field} line")
  endif()
  list(GET lines 0 line)
  string(REGEX REPLACE "^${field}: *" "" line "${line}")
  set(${variable} "${line}" PARENT_SCOPE)
endfunction()
brambit_copyright_field(Source BRAMBIT_SOURCE_URL)
brambit_copyright_field(Copyright BRAMBIT_COPYRIGHT)
brambit_copyright_field(Upstream-Contact BRAMBIT_CONTACT)
string(REGEX REPLACE " *<.*$" "" BRAMBIT_VENDOR "${BRAMBIT_CONTACT}")
