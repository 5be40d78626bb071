# What packaging/copyright, the one statement of who holds the game's copyright and where its sources are,
# says of the game itself (its first paragraphs): BRAMBIT_COPYRIGHT, as in "2026 The Brambit developers",
# and BRAMBIT_SOURCE_URL, for the exe's version information, the notices of the cut instruments and the
# package metadata.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/copyright brambit_copyright_lines REGEX "^(Source|Copyright): ")
list(FILTER brambit_copyright_lines INCLUDE REGEX "^Source: ")
list(GET brambit_copyright_lines 0 BRAMBIT_SOURCE_URL)
string(REGEX REPLACE "^Source: *" "" BRAMBIT_SOURCE_URL "${BRAMBIT_SOURCE_URL}")
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/copyright brambit_copyright_lines REGEX "^Copyright: ")
list(GET brambit_copyright_lines 0 BRAMBIT_COPYRIGHT)
string(REGEX REPLACE "^Copyright: *" "" BRAMBIT_COPYRIGHT "${BRAMBIT_COPYRIGHT}")
