# The zip played under Wine (wine_play_test.py): unpacked into a fresh prefix, beside a desktop build
# (BRAMBIT_DESKTOP_BUILD, with its start_screen_ppm and layout.json built) and the game built once more with
# its trace lines, for the frame times. cpack makes the zip before the tests run.
set(BRAMBIT_DESKTOP_BUILD "" CACHE PATH "A desktop build of the game whose start_screen_ppm draws the reference start screen")
if(NOT BRAMBIT_DESKTOP_BUILD)
  return()
endif()

brambit_core_library(brambit_core_trace)
target_compile_definitions(brambit_core_trace PUBLIC BRAMBIT_TRACE)
add_executable(brambit_trace WIN32 ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(brambit_trace PRIVATE SDL2::SDL2main brambit_core_trace)

add_test(NAME wine_play
  COMMAND ${Python3_EXECUTABLE} -m tests.program.wine_play_test ${PROJECT_BINARY_DIR}/${BRAMBIT_ZIP}
          $<TARGET_FILE:brambit_trace> ${BRAMBIT_DESKTOP_BUILD} ${PROJECT_SOURCE_DIR}/assets
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(wine_play PROPERTIES TIMEOUT 300)

# The zip's licences, the exe's copyright and what README.txt tells a player.
add_test(NAME zip_licences
  COMMAND ${Python3_EXECUTABLE} -m tests.packaging.licences_test zip ${PROJECT_BINARY_DIR}/${BRAMBIT_ZIP}
          ${PROJECT_SOURCE_DIR}/packaging/copyright
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(zip_licences PROPERTIES TIMEOUT 60)
