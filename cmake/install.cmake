# Installing Brambit the way Debian installs games: a launcher in games/ that starts the program (kept
# under libexec) inside the data folder share/games/brambit, since the game opens everything by bare name;
# plus a desktop entry, hicolor icons, AppStream metadata, a manual page, the changelog and the copyright
# file. CPack turns the same rules into a Debian package, which links the system's DejaVu Sans Bold into
# the data folder where a plain install copies the one from assets/.
include(GNUInstallDirs)

set(BRAMBIT_APP_ID io.github.brambit.brambit)
set(BRAMBIT_HOMEPAGE ${BRAMBIT_SOURCE_URL})
set(BRAMBIT_BUGTRACKER ${BRAMBIT_HOMEPAGE}/issues)
set(BRAMBIT_RAW_URL https://raw.githubusercontent.com/brambit/brambit/main)
set(CPACK_PACKAGE_CONTACT ${BRAMBIT_CONTACT})

# games/ and share/games/ are where the FHS and Debian put games, and Debian's default PATH has
# /usr/games and /usr/local/games; an install under a prefix whose games/ is not on PATH (a home folder,
# another distribution) may want the plain bin/ and share/brambit instead.
option(BRAMBIT_GAMES_LAYOUT "Install the launcher in games/ and the data in share/games/brambit" ON)
if(BRAMBIT_GAMES_LAYOUT)
  set(BRAMBIT_LAUNCHER_DIR games)
  set(BRAMBIT_DATA_DIR ${CMAKE_INSTALL_DATADIR}/games/brambit)
else()
  set(BRAMBIT_LAUNCHER_DIR ${CMAKE_INSTALL_BINDIR})
  set(BRAMBIT_DATA_DIR ${CMAKE_INSTALL_DATADIR}/brambit)
endif()
set(BRAMBIT_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/brambit)
# The Debian package's prefix; the manual page names its paths.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# Exactly what the game opens (manifest.cmake), but the font, which depends on the kind of install; the
# sources the assets are generated from (assets/src/) stay out.
set(brambit_installed_assets ${BRAMBIT_ASSETS})
list(REMOVE_ITEM brambit_installed_assets ${BRAMBIT_FONT})
# The manual page's list of the files, each kind in italics: a b c becomes a ", " b ", " c, with the
# hyphens that roff would take for its own escaped.
foreach(kind sound music picture font)
  list(JOIN BRAMBIT_ASSETS_${kind} " \", \" " BRAMBIT_MAN_${kind})
  string(REPLACE "-" "\\-" BRAMBIT_MAN_${kind} "${BRAMBIT_MAN_${kind}}")
endforeach()

# The launcher finds the program and the assets relative to itself, so it needs relative install folders;
# an absolute one (say CMAKE_INSTALL_DATADIR=/srv/games) would tie it to a single place.
foreach(dir BINDIR LIBEXECDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix for the brambit launcher, "
                        "not ${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# Any root gives the same relative paths, since all three folders hang off the same prefix.
file(RELATIVE_PATH BRAMBIT_BIN_TO_DATA /root/${BRAMBIT_LAUNCHER_DIR} /root/${BRAMBIT_DATA_DIR})
file(RELATIVE_PATH BRAMBIT_BIN_TO_PROGRAM /root/${BRAMBIT_LAUNCHER_DIR} /root/${BRAMBIT_PROGRAM_DIR}/brambit)

include(${CMAKE_CURRENT_LIST_DIR}/news.cmake)

set(out ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/brambit.sh.in ${out}/brambit @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/${BRAMBIT_APP_ID}.metainfo.xml.in
               ${out}/${BRAMBIT_APP_ID}.metainfo.xml @ONLY)
# The manual page names the soundfont where the game's settings do.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/settings.h soundfont_setting REGEX "SOUNDFONTFILE = ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" BRAMBIT_SOUNDFONT "${soundfont_setting}")
string(REPLACE "-" "\\-" BRAMBIT_SOUNDFONT_ROFF "${BRAMBIT_SOUNDFONT}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/brambit.6.in ${out}/brambit.6 @ONLY)
file(WRITE ${out}/changelog.tmp "${BRAMBIT_DEBIAN_CHANGELOG}")
configure_file(${out}/changelog.tmp ${out}/changelog COPYONLY)

# Debian wants the changelog and manual pages compressed at gzip's best, without a timestamp (-n) so that
# the package builds to the same bytes every time.
find_program(BRAMBIT_GZIP gzip)
if(NOT BRAMBIT_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the manual page and the changelog")
endif()
foreach(file brambit.6 changelog)
  add_custom_command(OUTPUT ${out}/${file}.gz
    COMMAND ${BRAMBIT_GZIP} -9nc ${out}/${file} > ${out}/${file}.gz
    DEPENDS ${out}/${file} VERBATIM)
endforeach()
add_custom_target(brambit_docs ALL DEPENDS ${out}/brambit.6.gz ${out}/changelog.gz)

install(TARGETS brambit RUNTIME DESTINATION ${BRAMBIT_PROGRAM_DIR})
# A stripping install (cpack, `cmake --install --strip`) also drops the compiler's notes, as dh_strip does.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${BRAMBIT_PROGRAM_DIR}/brambit\"
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"${CMAKE_STRIP} failed on the installed brambit: \${status}\")
      endif()
    endif()")
endif()
install(PROGRAMS ${out}/brambit DESTINATION ${BRAMBIT_LAUNCHER_DIR})

list(TRANSFORM brambit_installed_assets PREPEND ${PROJECT_SOURCE_DIR}/assets/ OUTPUT_VARIABLE brambit_asset_paths)
install(FILES ${brambit_asset_paths} DESTINATION ${BRAMBIT_DATA_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/assets/${BRAMBIT_FONT} DESTINATION ${BRAMBIT_DATA_DIR} COMPONENT font)

install(CODE "
  set(BRAMBIT_DESKTOP_IN \"${PROJECT_SOURCE_DIR}/packaging/${BRAMBIT_APP_ID}.desktop.in\")
  set(BRAMBIT_DESKTOP_WORK \"${out}/desktop\")
  set(BRAMBIT_DESKTOP_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
  set(BRAMBIT_DESKTOP_LAUNCHER \"${BRAMBIT_LAUNCHER_DIR}/brambit\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake\")")
install(FILES ${out}/${BRAMBIT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icons are rendered from the apple's source picture by `make assets`.
foreach(size IN LISTS BRAMBIT_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/${size}x${size}/brambit.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${BRAMBIT_APP_ID}.png)
endforeach()
install(FILES ${out}/brambit.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
# Debian looks for a package's licences at share/doc/<package>/copyright; the font's is in there too.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Only the Debian package: a link to the system's font in place of the copy, which a plain install (that
# may land where no fonts-dejavu-core is) keeps. EXCLUDE_FROM_ALL keeps the link out of a plain install;
# the package takes this component and not "font".
file(RELATIVE_PATH brambit_font_link ${CPACK_PACKAGING_INSTALL_PREFIX}/${BRAMBIT_DATA_DIR} ${BRAMBIT_SYSTEM_FONT})
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${BRAMBIT_DATA_DIR}/${BRAMBIT_FONT}\")
  message(STATUS \"Installing: \${link} -> ${brambit_font_link}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${BRAMBIT_DATA_DIR}\")
  file(CREATE_LINK \"${brambit_font_link}\" \"\${link}\" SYMBOLIC)"
  COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME brambit)
set(CPACK_PACKAGE_VENDOR ${BRAMBIT_VENDOR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-player arcade game: catch the apples, dodge the burgers")
# Line breaks kept short: dpkg shows the long description as written.
set(CPACK_PACKAGE_DESCRIPTION [[
Steer a basket along the bottom of the screen to catch falling apples
for points and keep out of the way of the burgers. Every game lasts
30 seconds; the best score is kept until you quit.]])
set(CPACK_PACKAGE_HOMEPAGE_URL ${BRAMBIT_HOMEPAGE})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)
# dpkg-shlibdeps adds the SDL2 runtime libraries the program links; the music is played with the soundfont
# the tune was made with (SOUNDFONTFILE), which timgm6mb-soundfont provides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, timgm6mb-soundfont")
# The message box of a failed start-up from the menu: SDL draws it on X in the server's fixed font, and on
# Wayland, or where X has no such font, asks zenity to show it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xfonts-base | zenity")
include(CPack)
