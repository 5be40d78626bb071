# The hardening Debian builds its packages with, set here so that any build of the game gets it without
# dpkg-buildflags: stack protector, checked string and memory functions, a read-only relocation table
# bound at start-up, and a position-independent executable. Only the optimised build types get
# _FORTIFY_SOURCE, which glibc refuses to apply (with a warning) without optimisation. The
# web build links with wasm-ld, which knows none of these, so it is left alone.
option(BRAMBIT_HARDENING "Build with the stack protector, _FORTIFY_SOURCE, relro/now and PIE" ON)

if(BRAMBIT_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT EMSCRIPTEN
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # Some toolchains define it already, and another level on top is an error: undefine it first, as flags
  # in this order (definitions would go before every flag).
  set(optimised $<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>)
  add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)

  include(CheckPIESupported)
  check_pie_supported(OUTPUT_VARIABLE brambit_pie_message LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  else()
    message(STATUS "Linking without PIE: ${brambit_pie_message}")
  endif()
endif()
