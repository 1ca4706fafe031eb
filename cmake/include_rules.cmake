# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

# The rooms' rules, checked on every build (cmake -DROOT=<source tree> -P include_rules.cmake):
#   - src/core/ includes no Qt, libcurl or libpng header;
#   - only the .cpp files of src/https/ include libcurl (so no header carries it further);
#   - only src/window_icon.cpp includes libpng.
# It reads the #include lines of every C and C++ file under src/, tests/, bench/ and fuzz/, and
# prints each one that breaks a rule, naming the file, the line and the rule; any such line fails
# the build. It sees the header a file names itself: a Qt header reached through one of ours
# cannot build in src/core/ anyway, as the core's targets have no Qt on their include path, and
# libcurl and libpng are allowed only in .cpp files, which nothing includes.

if(NOT ROOT)
  message(FATAL_ERROR "include_rules.cmake: give the source tree as -DROOT=...")
endif()

set(folders)
foreach(folder src tests bench fuzz)
  list(APPEND folders ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.c
       ${ROOT}/${folder}/*.h.in)
endforeach()
file(GLOB_RECURSE files RELATIVE ${ROOT} ${folders})
list(SORT files)

set(core_rule "src/core/ is the toolkit-free core: it includes no Qt, libcurl or libpng header")
set(curl_rule "only the .cpp files of src/https/ include libcurl")
set(png_rule "only src/window_icon.cpp includes libpng")

# The include lines that name such a header; the Qt ones matter in src/core/ alone.
set(include "^[ \t]*#[ \t]*include[ \t]*[<\"]")
set(qt_header "Qt[A-Za-z0-9]*/|Q[A-Za-z0-9_]*[>\"]")
set(curl_header "([^>\"]*/)?curl(/|\\.h[>\"])")
set(png_header "([^>\"]*/)?png(conf|libconf)?\\.h[>\"]")

set(broken 0)
foreach(file IN LISTS files)
  if(file MATCHES "^src/core/")
    file(STRINGS ${ROOT}/${file} lines REGEX "${include}(${qt_header}|${curl_header}|${png_header})")
  else()
    file(STRINGS ${ROOT}/${file} lines REGEX "${include}(${curl_header}|${png_header})")
  endif()
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${include}([^>\"]*).*$" "\\1" header "${line}")
    if(line MATCHES "${include}(${curl_header})")
      set(kind libcurl)
    elseif(line MATCHES "${include}(${png_header})")
      set(kind libpng)
    else()
      set(kind Qt)
    endif()
    set(rules)
    if(file MATCHES "^src/core/")
      list(APPEND rules core_rule)
    endif()
    if(kind STREQUAL "libcurl" AND NOT file MATCHES "^src/https/[^/]*\\.cpp$")
      list(APPEND rules curl_rule)
    endif()
    if(kind STREQUAL "libpng" AND NOT file STREQUAL "src/window_icon.cpp")
      list(APPEND rules png_rule)
    endif()
    if(NOT rules)
      continue()
    endif()
    # The line's number, for the message: the lines before its first appearance, plus one.
    if(NOT DEFINED content)
      file(READ ${ROOT}/${file} content)
    endif()
    string(FIND "${content}" "${line}" offset)
    string(SUBSTRING "${content}" 0 ${offset} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks number)
    math(EXPR number "${number} + 1")
    foreach(rule IN LISTS rules)
      message("${file}:${number}: includes ${header}, a ${kind} header, but ${${rule}}")
      math(EXPR broken "${broken} + 1")
    endforeach()
  endforeach()
  unset(content)
endforeach()

if(broken)
  message(FATAL_ERROR "${broken} include(s) break the rooms' rules (docs/architecture.md, Invariants)")
endif()
