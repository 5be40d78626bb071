# The Windows build: brambit.exe with the game's icon and version information, and a zip a player unpacks
# anywhere and starts with a double-click. Everything the game opens lies beside the exe, since it opens
# its files by bare name from its working directory, which the game makes the exe's folder; SDL_mixer's
# Timidity is told to read timidity.cfg from there too, which names the patches' folder beside it. The libraries are static, from tools/build-deps.sh mingw-w64 (BRAMBIT_DEPS_DIR), so the
# exe needs no DLL of its own.
set(BRAMBIT_PATCH_DIR .)
set(BRAMBIT_TIMIDITY_CFG timidity.cfg)
include(${CMAKE_CURRENT_LIST_DIR}/timidity.cmake)
add_dependencies(brambit timidity_patches)
# The exe holds MinGW-w64's runtime too: its C start-up code and winpthreads.
set(BRAMBIT_LICENCES_DIR ${CMAKE_BINARY_DIR}/licenses)
set(BRAMBIT_EXTRA_NOTICES mingw-w64-common=/usr/share/doc/mingw-w64-common/copyright
                          gcc-mingw-w64-base=/usr/share/doc/gcc-mingw-w64-base/copyright)
include(${CMAKE_CURRENT_LIST_DIR}/licences.cmake)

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
# The manifest declares the exe aware of each monitor's scale (DPI), so that Windows does not stretch the window,
# and of paths past 260 characters.
set(manifest ${PROJECT_SOURCE_DIR}/packaging/windows/brambit.exe.manifest)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/brambit.rc.in ${CMAKE_CURRENT_BINARY_DIR}/brambit.rc @ONLY)
target_sources(brambit PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/brambit.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/brambit.rc PROPERTIES OBJECT_DEPENDS "${ico};${manifest}")

# What the zip holds, all in one folder: `cpack` in the build folder makes brambit-VERSION-win64.zip.
install(TARGETS brambit RUNTIME DESTINATION .)
list(TRANSFORM BRAMBIT_ASSETS PREPEND ${PROJECT_SOURCE_DIR}/assets/ OUTPUT_VARIABLE brambit_asset_paths)
install(FILES ${brambit_asset_paths} ${BRAMBIT_TIMIDITY_DIR}/timidity.cfg DESTINATION .)
install(DIRECTORY ${BRAMBIT_TIMIDITY_DIR}/freepats DESTINATION .)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
install(DIRECTORY ${BRAMBIT_LICENCES_DIR}/ DESTINATION licenses)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME brambit)
set(CPACK_PACKAGE_VENDOR ${BRAMBIT_VENDOR})
set(CPACK_PACKAGE_FILE_NAME brambit-${PROJECT_VERSION}-win64)
set(BRAMBIT_ZIP ${CPACK_PACKAGE_FILE_NAME}.zip)
set(CPACK_STRIP_FILES ON)
include(CPack)
