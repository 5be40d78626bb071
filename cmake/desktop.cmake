# The desktop build's start screen as a picture, for the browser test to compare the page with; built
# only when asked for (cmake --build BUILD --target start_screen_ppm). The screens live beside the entry
# point, which is renamed there so that the tool keeps its own main.
add_library(start_screen_flow OBJECT EXCLUDE_FROM_ALL src/game.cpp)
target_compile_definitions(start_screen_flow PRIVATE main=brambit_main)
target_link_libraries(start_screen_flow PRIVATE brambit_core)
add_executable(start_screen_ppm EXCLUDE_FROM_ALL web/start_screen_ppm.cpp)
target_link_libraries(start_screen_ppm PRIVATE start_screen_flow brambit_core)
