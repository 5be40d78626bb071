# Cross-building for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix): the POSIX-threads
# flavour, since the game's C++ uses std::thread. Used for the libraries (tools/build-deps.sh) and the game.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BRAMBIT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BRAMBIT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRAMBIT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRAMBIT_MINGW_TRIPLE}-windres)
# The libraries' prefix comes on top (CMAKE_FIND_ROOT_PATH on the command line); the build machine's own
# headers and libraries are never taken.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${BRAMBIT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Everything static, the C and C++ runtimes and winpthread included, so that brambit.exe needs no DLL of
# the compiler's beside it; each function and datum in a section of its own, so that the linker leaves
# out what the game never calls of the libraries.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
