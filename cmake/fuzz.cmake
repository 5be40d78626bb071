# The libFuzzer targets in fuzz/ (make fuzz; tools/fuzz.sh runs them): each feeds one file check, or the
# real mixer, whatever the fuzzer makes. The checks are built again with the fuzzer's coverage and the
# sanitizers of sanitize.cmake, so that a fault is caught where it happens; libFuzzer comes with clang.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "BRAMBIT_FUZZ needs clang for libFuzzer, not ${CMAKE_CXX_COMPILER_ID}: "
                      "configure with -DCMAKE_CXX_COMPILER=clang++ (make fuzz does)")
endif()
if(NOT BRAMBIT_FLUIDSYNTH)
  message(FATAL_ERROR "BRAMBIT_FUZZ needs BRAMBIT_FLUIDSYNTH: two of the targets play through the synthesizer")
endif()

# A target for each fuzz/fuzz_<name>.cpp.
file(GLOB brambit_fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
set(BRAMBIT_FUZZ_TARGETS "")
foreach(source IN LISTS brambit_fuzz_sources)
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" name ${name})
  list(APPEND BRAMBIT_FUZZ_TARGETS ${name})
endforeach()

# Only the checks and what they call are built for the fuzzer; the game's own targets are never built here.
foreach(library brambit_checks brambit_platform)
  target_compile_options(${library} PRIVATE -g -O1 -fsanitize=fuzzer-no-link ${BRAMBIT_SANITIZE_COMPILE_FLAGS})
endforeach()

# `cmake --build BUILD --target fuzz_targets` builds them alone.
add_custom_target(fuzz_targets)
foreach(target IN LISTS BRAMBIT_FUZZ_TARGETS)
  add_executable(fuzz_${target} ${PROJECT_SOURCE_DIR}/fuzz/fuzz_${target}.cpp)
  target_compile_options(fuzz_${target} PRIVATE -g -O1 -fsanitize=fuzzer-no-link ${BRAMBIT_SANITIZE_COMPILE_FLAGS})
  target_link_libraries(fuzz_${target} PRIVATE brambit_checks)
  target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer ${BRAMBIT_SANITIZE_LINK_FLAGS})
  add_dependencies(fuzz_targets fuzz_${target})
endforeach()
target_compile_definitions(fuzz_music_play PRIVATE BRAMBIT_FREEPATS_CFG="${BRAMBIT_FREEPATS_CFG}")
# The instruments' fuzzer writes a patch the check takes with the tests' builders.
target_include_directories(fuzz_instruments PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
# The seeds: the shipped files and hostile ones, written with the tests' own builders.
add_executable(make_corpus ${PROJECT_SOURCE_DIR}/fuzz/make_corpus.cpp)
target_include_directories(make_corpus PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
target_link_libraries(make_corpus PRIVATE brambit_settings SDL2::SDL2)
add_dependencies(fuzz_targets make_corpus)
# What tools/fuzz.sh runs.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets.txt CONTENT "$<JOIN:${BRAMBIT_FUZZ_TARGETS},\n>\n")
