# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

# The rooms' rules, checked on every build (cmake -DROOT=<source tree> -P include_rules.cmake):
#   - src/core/ includes no Qt header but the QtCore ones it uses, and no libcurl or libpng one;
#   - only the .cpp files of src/https/ include libcurl (so no header carries it further);
#   - only src/window_icon.cpp includes libpng.
# It reads the #include (and #include_next) lines of every C and C++ file under src/, tests/,
# bench/ and fuzz/, whatever its ending, as the preprocessor does: backslash-continued lines
# joined, comments dropped (string literals kept as they are). It prints each one that breaks a
# rule, naming the file, the line and the rule; any such line fails the build. It sees the header a
# file names itself: a Qt header reached through one of ours cannot build in src/core/ anyway, as
# the core's targets have QtCore alone on their include path, and libcurl and libpng are allowed only in
# .cpp files, which nothing includes. A header named through a macro (#include HEADER) is not
# seen.

if(NOT ROOT)
  message(FATAL_ERROR "include_rules.cmake: give the source tree as -DROOT=...")
endif()

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/src/* ${ROOT}/tests/* ${ROOT}/bench/*
     ${ROOT}/fuzz/*)
# Every ending of C and C++ sources, headers and modules, and templates made into them (.h.in).
list(FILTER files INCLUDE REGEX
     "\\.(c|cc|cp|cpp|cxx|c\\+\\+|C|h|hh|hp|hpp|hxx|h\\+\\+|H|inc|inl|ipp|tpp|tcc|ixx|cppm|ccm|cxxm|c\\+\\+m)(\\.in)?$")
list(SORT files)

set(core_rule "src/core/ is the toolkit-free core: it includes no QtGui, QtWidgets, libcurl or libpng header")
# The QtCore headers the core may include (it saves files through QSaveFile).
set(core_qt "^(QtCore/)?Q(File|FileDevice|FileInfo|SaveFile|String)$")
set(curl_rule "only the .cpp files of src/https/ include libcurl")
set(png_rule "only src/window_icon.cpp includes libpng")

# The include lines that name such a header; the Qt ones matter in src/core/ alone.
set(include "\n[ \t]*#[ \t]*include(_next)?[ \t]*[<\"]")
set(qt_header "Qt[A-Za-z0-9]*/|Q[A-Za-z0-9_]*[>\"]")
set(curl_header "([^>\"\n]*/)?curl(/|\\.h[>\"])")
set(png_header "([^>\"\n]*/)?png(conf|libconf)?\\.h[>\"]")

# A string or character literal, kept as it is; a comment, dropped but for its line breaks, so
# that the message's line numbers stay right.
set(lexeme "\"([^\"\\\n]|\\\\[^\n])*\"|'([^'\\\n]|\\\\[^\n])*'|/\\*([^*]|\\*+[^*/])*\\*+/|//[^\n]*")

set(broken 0)
foreach(file IN LISTS files)
  # The headers the file may not include, and words that any of their names holds: only a file
  # with a line that holds "#" and such a word after it is read further.
  set(headers)
  set(words)
  if(file MATCHES "^src/core/")
    list(APPEND headers "${qt_header}")
    list(APPEND words Q)
  endif()
  if(NOT file MATCHES "^src/https/[^/]*\\.cpp$")
    list(APPEND headers "${curl_header}")
    list(APPEND words curl)
  endif()
  if(NOT file STREQUAL "src/window_icon.cpp")
    list(APPEND headers "${png_header}")
    list(APPEND words png)
  endif()
  list(JOIN headers "|" headers)
  list(JOIN words "|" words)
  file(READ ${ROOT}/${file} content)
  if(NOT content MATCHES "include")
    continue()
  endif()
  # Continued lines joined, the line breaks that joined them put after the joined line.
  set(content "\n${content}\n")
  while(content MATCHES "\\\\\n")
    set(before "${content}")
    string(REGEX REPLACE "\\\\\n(([^\n]*[^\\\\\n])?)\n" "\\1\n\n" content "${content}")
    if(content STREQUAL before)
      break()
    endif()
  endwhile()
  if(NOT content MATCHES "#[^\n]*(${words})")
    continue()
  endif()
  set(rest "${content}")
  set(content "")
  while(rest MATCHES "${lexeme}")
    set(found "${CMAKE_MATCH_0}")
    string(FIND "${rest}" "${found}" at)
    string(SUBSTRING "${rest}" 0 ${at} kept)
    string(LENGTH "${found}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${rest}" ${at} -1 rest)
    if(found MATCHES "^/")
      string(REGEX REPLACE "[^\n]" "" found "${found}")
    endif()
    string(APPEND content "${kept}${found}")
  endwhile()
  string(APPEND content "${rest}")
  string(REGEX MATCHALL "${include}(${headers})[^\n]*" lines "${content}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${include}([^>\"]*).*$" "\\2" header "${line}")
    if(line MATCHES "${include}(${curl_header})")
      set(kind libcurl)
    elseif(line MATCHES "${include}(${png_header})")
      set(kind libpng)
    elseif(header MATCHES "${core_qt}")
      continue()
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
    # The line's number, for the message: the line breaks before it (the first one added above).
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
endforeach()

if(broken)
  message(FATAL_ERROR "${broken} include(s) break the rooms' rules (docs/architecture.md, Invariants)")
endif()
