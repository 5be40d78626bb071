# The desktop build's start screen as a picture, for the browser test to compare the page with; built
# only when asked for (cmake --build BUILD --target start_screen_ppm).
add_executable(start_screen_ppm EXCLUDE_FROM_ALL tests/lib/start_screen_ppm.cpp)
target_link_libraries(start_screen_ppm PRIVATE brambit_core)

# The screen's layout as JSON (layout.json in the build folder), from the settings the game is built with,
# for the harnesses that read the window from outside; the tests build it, the browser test asks for it.
add_executable(layout_json EXCLUDE_FROM_ALL tests/lib/layout_json.cpp)
target_link_libraries(layout_json PRIVATE brambit_settings SDL2::SDL2)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/layout.json
                   COMMAND layout_json ${PROJECT_BINARY_DIR}/layout.json
                   DEPENDS layout_json)
if(BUILD_TESTING)
  set(brambit_layout_all ALL)
endif()
add_custom_target(layout ${brambit_layout_all} DEPENDS ${PROJECT_BINARY_DIR}/layout.json)
