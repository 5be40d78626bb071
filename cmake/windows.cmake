# The Windows build: brambit.exe with the game's icon and version information, and a zip a player unpacks
# anywhere and starts with a double-click. Everything the game opens lies beside the exe, since it opens
# its files by bare name from its working directory, which Explorer sets to the exe's folder; SDL_mixer's
# Timidity, finding no C:\TIMIDITY\TIMIDITY.CFG, reads timidity.cfg from there too, which names the patches'
# folder beside it. The libraries are static, from tools/build-deps.sh mingw-w64 (BRAMBIT_DEPS_DIR), so the
# exe needs no DLL of its own.
set(BRAMBIT_DEPS_DIR "" CACHE PATH "The prefix tools/build-deps.sh mingw-w64 built the libraries into")
if(NOT EXISTS "${BRAMBIT_DEPS_DIR}/share/licenses")
  message(FATAL_ERROR "BRAMBIT_DEPS_DIR must name the prefix tools/build-deps.sh mingw-w64 made")
endif()
set(BRAMBIT_PATCH_DIR .)
include(${CMAKE_CURRENT_LIST_DIR}/timidity.cmake)
add_dependencies(brambit timidity_patches)

enable_language(RC)
# SDL2main turns WinMain into the game's main; a GUI program opens no console window beside the game's.
set_target_properties(brambit PROPERTIES WIN32_EXECUTABLE ON)
target_link_libraries(brambit PRIVATE SDL2::SDL2main)

# The product name is the window's caption.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/settings.h caption REGEX "CAPTION = \"")
string(REGEX REPLACE ".*CAPTION = \"([^\"]*)\".*" "\\1" BRAMBIT_PRODUCT_NAME "${caption}")

# The icon from the rendered PNGs, the largest kept as PNG inside the .ico as Windows Vista and later read it.
find_program(BRAMBIT_ICOTOOL icotool)
if(NOT BRAMBIT_ICOTOOL)
  message(FATAL_ERROR "icotool (Debian package icoutils) is needed to make the exe's icon")
endif()
set(ico ${CMAKE_CURRENT_BINARY_DIR}/brambit.ico)
set(icon_arguments "")
set(icon_files "")
foreach(size IN LISTS BRAMBIT_ICON_SIZES)
  set(png ${PROJECT_SOURCE_DIR}/packaging/icons/${size}x${size}/brambit.png)
  list(APPEND icon_files ${png})
  if(size GREATER_EQUAL 256)
    list(APPEND icon_arguments -r ${png})
  else()
    list(APPEND icon_arguments ${png})
  endif()
endforeach()
add_custom_command(OUTPUT ${ico} COMMAND ${BRAMBIT_ICOTOOL} -c -o ${ico} ${icon_arguments}
                   DEPENDS ${icon_files} VERBATIM)
# The manifest declares the exe aware of each monitor's scale (DPI), so that Windows does not stretch the window.
set(manifest ${PROJECT_SOURCE_DIR}/packaging/windows/brambit.exe.manifest)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/brambit.rc.in ${CMAKE_CURRENT_BINARY_DIR}/brambit.rc @ONLY)
target_sources(brambit PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/brambit.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/brambit.rc PROPERTIES OBJECT_DEPENDS "${ico};${manifest}")

# What the zip holds, all in one folder: `cpack` in the build folder makes brambit-VERSION-win64.zip.
install(TARGETS brambit RUNTIME DESTINATION .)
list(TRANSFORM BRAMBIT_ASSETS PREPEND ${PROJECT_SOURCE_DIR}/assets/ OUTPUT_VARIABLE brambit_asset_paths)
install(FILES ${brambit_asset_paths} ${BRAMBIT_TIMIDITY_DIR}/timidity.cfg DESTINATION .)
install(DIRECTORY ${BRAMBIT_TIMIDITY_DIR}/freepats DESTINATION .)
install(FILES /usr/share/doc/freepats/copyright DESTINATION licenses RENAME freepats.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
# The licences of every part in the exe and beside it: the game's own, the font's, each library's and the
# patches' as Debian records them, and MinGW-w64's runtime (its C start-up code and winpthreads).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION licenses RENAME brambit.txt)
get_filename_component(font_name ${BRAMBIT_FONT} NAME_WE)
install(FILES ${PROJECT_SOURCE_DIR}/assets/${font_name}.LICENSE.txt DESTINATION licenses RENAME ${font_name}.txt)
file(GLOB library_licences RELATIVE ${BRAMBIT_DEPS_DIR}/share/licenses ${BRAMBIT_DEPS_DIR}/share/licenses/*/copyright)
foreach(licence IN LISTS library_licences)
  get_filename_component(library ${licence} DIRECTORY)
  # GoogleTest is built only for the tests.
  if(NOT library STREQUAL "googletest")
    install(FILES ${BRAMBIT_DEPS_DIR}/share/licenses/${licence} DESTINATION licenses RENAME ${library}.txt)
  endif()
endforeach()
foreach(runtime mingw-w64-common gcc-mingw-w64-base)
  install(FILES /usr/share/doc/${runtime}/copyright DESTINATION licenses RENAME ${runtime}.txt)
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME brambit)
set(CPACK_PACKAGE_VENDOR ${BRAMBIT_VENDOR})
set(CPACK_PACKAGE_FILE_NAME brambit-${PROJECT_VERSION}-win64)
set(BRAMBIT_ZIP ${CPACK_PACKAGE_FILE_NAME}.zip)
set(CPACK_STRIP_FILES ON)
include(CPack)
