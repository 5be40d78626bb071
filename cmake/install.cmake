# Installing Brambit the way desktop games are installed: the program under libexec, its assets under the
# data folder, a launcher in bin that starts the program inside that folder (the game opens everything by
# bare name), plus a desktop entry, hicolor icons and AppStream metadata. CPack turns the same rules into
# a Debian package.
include(GNUInstallDirs)

set(BRAMBIT_APP_ID io.github.brambit.Brambit)
set(BRAMBIT_HOMEPAGE https://github.com/brambit/brambit)
set(BRAMBIT_RAW_URL https://raw.githubusercontent.com/brambit/brambit/main)
set(BRAMBIT_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/brambit)
set(BRAMBIT_DATA_DIR ${CMAKE_INSTALL_DATADIR}/brambit)
set(BRAMBIT_ICON_SIZES 16 32 48 64 128 256)

# Exactly what the game opens, and the font's licence that has to travel with the font; the sources the
# assets are generated from (assets/src/) stay out.
set(BRAMBIT_ASSETS
  gameover.wav pickup.wav badpickup.wav background.mid
  basket.bmp apple6.png burger2.png
  DejaVuSans-Bold.ttf DejaVuSans-Bold.LICENSE.txt)

# The launcher finds the program and the assets relative to itself, so it needs relative install folders;
# an absolute one (say CMAKE_INSTALL_DATADIR=/srv/games) would tie it to a single place.
foreach(dir BINDIR LIBEXECDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix for the brambit launcher, "
                        "not ${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# Any root gives the same relative paths, since all three folders hang off the same prefix.
file(RELATIVE_PATH BRAMBIT_BIN_TO_DATA /root/${CMAKE_INSTALL_BINDIR} /root/${BRAMBIT_DATA_DIR})
file(RELATIVE_PATH BRAMBIT_BIN_TO_PROGRAM /root/${CMAKE_INSTALL_BINDIR} /root/${BRAMBIT_PROGRAM_DIR}/brambit)

configure_file(${PROJECT_SOURCE_DIR}/packaging/brambit.sh.in ${PROJECT_BINARY_DIR}/packaging/brambit @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/${BRAMBIT_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/${BRAMBIT_APP_ID}.metainfo.xml @ONLY)

install(TARGETS brambit RUNTIME DESTINATION ${BRAMBIT_PROGRAM_DIR})
install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/brambit DESTINATION ${CMAKE_INSTALL_BINDIR})

list(TRANSFORM BRAMBIT_ASSETS PREPEND ${PROJECT_SOURCE_DIR}/assets/ OUTPUT_VARIABLE brambit_asset_paths)
install(FILES ${brambit_asset_paths} DESTINATION ${BRAMBIT_DATA_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/${BRAMBIT_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${BRAMBIT_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icons are rendered from the apple's source picture by `make assets`.
foreach(size IN LISTS BRAMBIT_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/${size}x${size}/brambit.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${BRAMBIT_APP_ID}.png)
endforeach()

# Debian looks for a package's licence at share/doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_PACKAGE_NAME brambit)
set(CPACK_PACKAGE_VENDOR "The Brambit developers")
set(CPACK_PACKAGE_CONTACT "The Brambit developers <brambit@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-player arcade game: catch the apples, dodge the burgers")
# Line breaks kept short: dpkg shows the long description as written.
set(CPACK_PACKAGE_DESCRIPTION [[
Steer a basket along the bottom of the screen to catch falling apples
for points and keep out of the way of the burgers. Every game lasts
30 seconds; the best score is kept until you quit.]])
set(CPACK_PACKAGE_HOMEPAGE_URL ${BRAMBIT_HOMEPAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# dpkg-shlibdeps adds the SDL2 runtime libraries the program links; the music needs a General MIDI
# soundfont at /usr/share/sounds/sf2/default-GM.sf2, which either package provides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont | fluid-soundfont-gm")
include(CPack)
