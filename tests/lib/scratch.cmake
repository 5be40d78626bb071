# The test run's temporary folder (TMPDIR of every test): MODE=make empties and makes it before the first
# test; MODE=check, after the last, fails naming whatever a test left there, and removes it all the same.
# Usage: cmake -DMODE=make|check -DFOLDER=DIR -P scratch.cmake
if(MODE STREQUAL "make")
  file(REMOVE_RECURSE "${FOLDER}")
  file(MAKE_DIRECTORY "${FOLDER}")
elseif(MODE STREQUAL "check")
  file(GLOB left LIST_DIRECTORIES true "${FOLDER}/*" "${FOLDER}/.*")
  file(REMOVE_RECURSE "${FOLDER}")
  if(left)
    list(JOIN left "\n  " listed)
    message(FATAL_ERROR "the tests left behind:\n  ${listed}")
  endif()
else()
  message(FATAL_ERROR "usage: cmake -DMODE=make|check -DFOLDER=DIR -P scratch.cmake")
endif()
