# Feeds cmake/news.cmake NEWS.md files and checks the changelog and release notes it makes, and that it
# refuses the files it should. Run as `cmake -DNEWS_SCRIPT=cmake/news.cmake -P news_test.cmake`; each case
# runs in a cmake of its own, since a refused file ends it with FATAL_ERROR.
cmake_minimum_required(VERSION 3.16)

if(DEFINED NEWS_CASE_DIR)
  # One case: read NEWS_CASE_DIR/NEWS.md as the build does and write both outputs beside it.
  set(PROJECT_SOURCE_DIR ${NEWS_CASE_DIR})
  set(CPACK_PACKAGE_CONTACT "A Tester <tester@example.org>")
  include(${NEWS_SCRIPT})
  file(WRITE ${NEWS_CASE_DIR}/changelog "${BRAMBIT_DEBIAN_CHANGELOG}")
  file(WRITE ${NEWS_CASE_DIR}/releases "${BRAMBIT_APPSTREAM_RELEASES}")
  file(WRITE ${NEWS_CASE_DIR}/date "${BRAMBIT_RELEASE_DATE}")
  return()
endif()

set(work ${CMAKE_CURRENT_BINARY_DIR}/news_test_cases)
file(REMOVE_RECURSE ${work})
set(failures 0)

# run_case(NAME VERSION TEXT): writes TEXT as NEWS.md and runs it against project VERSION, leaving
# status, err and the outputs in ${dir}.
function(run_case name version text)
  set(dir ${work}/${name})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/NEWS.md "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DNEWS_CASE_DIR=${dir} -DNEWS_SCRIPT=${NEWS_SCRIPT}
                          -DPROJECT_VERSION=${version} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
  set(dir ${dir} PARENT_SCOPE)
  set(status ${status} PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# check(WHAT CONDITION...): counts a failure, saying WHAT, when the if() condition does not hold.
macro(check what)
  if(NOT (${ARGN}))
    message("FAIL: ${what}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# Two releases, a semicolon, markup and characters XML has to escape, an item over two lines.
run_case(two_releases 1.1.0 [[
# News

Anything above the first release is an introduction; - even this.

## 1.1.0 (2024-02-29)

- Faster apples; fewer burgers & more <fun>, with `code` marks.
- A change that goes on
  over a second line.

## 1.0.0 (1999-12-31)

- First release.
]])
check("a good NEWS.md was refused: ${err}" status EQUAL 0)
if(status EQUAL 0)
  file(READ ${dir}/changelog changelog)
  file(READ ${dir}/releases releases)
  file(READ ${dir}/date date)
  set(want_changelog [[
brambit (1.1.0) unstable; urgency=medium

  * Faster apples; fewer burgers & more <fun>, with code marks.
  * A change that goes on
    over a second line.

 -- A Tester <tester@example.org>  Thu, 29 Feb 2024 12:00:00 +0000

brambit (1.0.0) unstable; urgency=medium

  * First release.

 -- A Tester <tester@example.org>  Fri, 31 Dec 1999 12:00:00 +0000
]])
  check("the changelog is\n${changelog}\nnot\n${want_changelog}" changelog STREQUAL want_changelog)
  check("the release date is ${date}, not the newest release's" date STREQUAL "2024-02-29")
  string(FIND "${releases}" "<release version=\"1.1.0\" date=\"2024-02-29\">" newest)
  string(FIND "${releases}" "<release version=\"1.0.0\" date=\"1999-12-31\">" oldest)
  check("the releases are missing or out of order:\n${releases}" newest GREATER -1 AND oldest GREATER newest)
  string(FIND "${releases}" "<li>Faster apples; fewer burgers &amp; more &lt;fun&gt;, with code marks.</li>" escaped)
  check("the release notes are not escaped for XML:\n${releases}" escaped GREATER -1)
  string(FIND "${releases}" "<li>A change that goes on over a second line.</li>" joined)
  check("an item's second line is not joined to it:\n${releases}" joined GREATER -1)
endif()

# Files the build must refuse, each with the complaint it should make.
set(head "# News\n\n")
set(refused
  "wrong_version|1.0.1|${head}## 1.0.0 (2026-12-24)\n\n- Something.\n|newest release is 1.0.0, but CMakeLists.txt says 1.0.1"
  "no_release|1.0.0|${head}Nothing yet.\n|lists no release"
  "no_items|1.0.0|${head}## 1.0.0 (2026-12-24)\n\n## 0.9.0 (2026-01-01)\n\n- Old.\n|release 1.0.0 lists no change"
  "twice|1.0.0|${head}## 1.0.0 (2026-12-24)\n\n- A.\n\n## 1.0.0 (2026-01-01)\n\n- B.\n|release 1.0.0 appears twice"
  "bad_heading|1.0.0|${head}## Version 1.0.0\n\n- A.\n|a release heading is"
  "bad_date|1.0.0|${head}## 1.0.0 (2026-13-01)\n\n- A.\n|is not a date"
  "stray_line|1.0.0|${head}## 1.0.0 (2026-12-24)\n\nNot an item.\n|not part of a list item"
  "too_long|1.0.0|${head}## 1.0.0 (2026-12-24)\n\n- Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n|longer than 76")
foreach(entry IN LISTS refused)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 version)
  list(GET parts 2 text)
  list(GET parts 3 complaint)
  string(REPLACE "\\n" "\n" text "${text}")
  run_case(${name} ${version} "${text}")
  check("${name}: the build took a NEWS.md it should refuse" NOT status EQUAL 0)
  string(FIND "${err}" "${complaint}" found)
  check("${name}: the complaint does not say '${complaint}':\n${err}" found GREATER -1)
endforeach()

file(REMOVE_RECURSE ${work})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) failed")
endif()
message("news test passed")
