# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

# The build's include check (cmake/include_rules.cmake): the source tree passes it; in a scratch
# copy of src/, each planted include below fails it, with a message that names the file, the line
# and the rule broken, and each harmless text passes it.
# usage: cmake -DSOURCE=<source tree> -DSCRATCH=<folder to use> -P include_rules_test.cmake

set(check ${SOURCE}/cmake/include_rules.cmake)
set(core_rule "src/core/ is the toolkit-free core: it includes no QtGui, QtWidgets, libcurl or libpng header")
set(curl_rule "only the .cpp files of src/https/ include libcurl")
set(png_rule "only src/window_icon.cpp includes libpng")

set(failures 0)
function(run_check root)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${check}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(status "${status}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

run_check(${SOURCE})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the source tree fails the include check:\n${output}")
endif()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/tests)
file(COPY ${SOURCE}/src DESTINATION ${SCRATCH})

# plant(FILE LINE HEADER KIND RULE...): LINE added at the end of FILE (made if it is new) fails the
# check, naming each RULE; the file is then put back.
function(plant file line header kind)
  set(path ${SCRATCH}/${file})
  set(before "")
  if(EXISTS ${path})
    file(READ ${path} before)
  endif()
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks number)
  math(EXPR number "${number} + 1")
  file(WRITE ${path} "${before}${line}\n")
  run_check(${SCRATCH})
  if(status EQUAL 0)
    message("FAIL: '${line}' in ${file} passes the check")
    math(EXPR failures "${failures} + 1")
  endif()
  foreach(rule IN LISTS ARGN)
    set(expected "${file}:${number}: includes ${header}, a ${kind} header, but ${${rule}}")
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      message("FAIL: '${line}' in ${file}: no line saying\n  ${expected}\nin:\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
  if(before STREQUAL "")
    file(REMOVE ${path})
  else()
    file(WRITE ${path} "${before}")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

plant(src/core/answer.cpp "#include <QtGui/QFont>" QtGui/QFont Qt core_rule)
plant(src/core/answer.h "#include <QFont>" QFont Qt core_rule)
plant(src/core/ip_address.cpp "#include \"curl/curl.h\"" curl/curl.h libcurl core_rule curl_rule)
plant(src/core/display_text.h "#  include <libpng16/png.h>" libpng16/png.h libpng core_rule png_rule)
plant(src/search.cpp "#include <curl/curl.h>" curl/curl.h libcurl curl_rule)
plant(src/https/https_client.h "#include <curl/curl.h>" curl/curl.h libcurl curl_rule)
plant(src/export.cpp "#include <png.h>" png.h libpng png_rule)
plant(tests/tst_planted.cpp "#include <curl/curl.h>" curl/curl.h libcurl curl_rule)
# Every C and C++ ending.
foreach(ending hpp hh hxx cc cxx c inc ipp tpp h.in)
  plant(src/core/planted.${ending} "#include <curl/curl.h>" curl/curl.h libcurl core_rule curl_rule)
endforeach()
# Read as the preprocessor reads it: continued lines joined, comments dropped.
plant(src/search.cpp "/**/#include <curl/curl.h>" curl/curl.h libcurl curl_rule)
plant(src/search.cpp "#include /* x */ <curl/curl.h>" curl/curl.h libcurl curl_rule)
plant(src/search.cpp "#include \\\n<curl/curl.h>" curl/curl.h libcurl curl_rule)
plant(src/search.cpp "#inc\\\nlude \\\n <png.h>" png.h libpng png_rule)
plant(src/search.cpp "#include_next <curl/curl.h>" curl/curl.h libcurl curl_rule)
# A comment's opening inside a string literal opens none.
file(WRITE ${SCRATCH}/src/core/planted.cpp "const char *accept = \"*/*\"; // \"/*\"\n")
plant(src/core/planted.cpp "#include <QFont>" QFont Qt core_rule)
file(REMOVE ${SCRATCH}/src/core/planted.cpp)

# harmless(FILE TEXT): TEXT added at the end of FILE passes the check.
function(harmless file text)
  set(path ${SCRATCH}/${file})
  file(READ ${path} before)
  file(WRITE ${path} "${before}${text}\n")
  run_check(${SCRATCH})
  if(NOT status EQUAL 0)
    message("FAIL: '${text}' in ${file} fails the check:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
  file(WRITE ${path} "${before}")
  set(failures ${failures} PARENT_SCOPE)
endfunction()

harmless(src/search.cpp "// #include <curl/curl.h>")
harmless(src/search.cpp "/*\n#include <curl/curl.h>\n*/")
harmless(src/search.cpp "/* a comment \\\n#include <curl/curl.h> */")
harmless(src/search.cpp "const char *text = \"\\n#include <curl/curl.h>\";")

file(REMOVE_RECURSE ${SCRATCH})
if(failures)
  message(FATAL_ERROR "${failures} failure(s)")
endif()
message("the source tree passes; every planted include fails the check, named")
