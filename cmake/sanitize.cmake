# AddressSanitizer and UndefinedBehaviorSanitizer, for the unit tests in CI (build-sanitize/): a memory
# fault, undefined behaviour or a leak ends the test. The flags are written here alone; the fuzz targets
# take the same ones.
option(BRAMBIT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(BRAMBIT_SANITIZERS address,undefined)
set(BRAMBIT_SANITIZE_COMPILE_FLAGS -fsanitize=${BRAMBIT_SANITIZERS} -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
set(BRAMBIT_SANITIZE_LINK_FLAGS -fsanitize=${BRAMBIT_SANITIZERS})

if(BRAMBIT_SANITIZE)
  add_compile_options(${BRAMBIT_SANITIZE_COMPILE_FLAGS})
  add_link_options(${BRAMBIT_SANITIZE_LINK_FLAGS})
endif()
