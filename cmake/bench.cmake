# The benchmark build (make bench): the game with its trace lines on, and the naive reference loop.
target_compile_definitions(brambit_core PUBLIC BRAMBIT_TRACE)
add_executable(naive_loop ${PROJECT_SOURCE_DIR}/bench/naive_loop.cpp)
target_compile_definitions(naive_loop PRIVATE BRAMBIT_TRACE)
target_link_libraries(naive_loop PRIVATE brambit_settings SDL2::SDL2 SDL2_image::SDL2_image SDL2_mixer::SDL2_mixer SDL2_ttf::SDL2_ttf)
set(BRAMBIT_BENCH_AUDIOBUFFER "" CACHE STRING "Sample frames of the game's audio buffer in a benchmark build; empty keeps the game's own")
if(BRAMBIT_BENCH_AUDIOBUFFER)
  target_compile_definitions(brambit_checks PUBLIC BRAMBIT_AUDIOBUFFER=${BRAMBIT_BENCH_AUDIOBUFFER})
endif()
