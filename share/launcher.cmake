# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

# Writes the launcher from its template with the starter folder and the program's path filled in,
# each as one single-quoted shell word, so a path holding a space, a quote or a `$` stays one
# literal path. Used by the build, and run as a script by the launcher's test:
#   cmake -DTEMPLATE=... -DOUTPUT=... -DSTARTER_DIR=... -DPROGRAM=... -P launcher.cmake

function(vardelle_shell_word out value)
  string(REPLACE "'" "'\\''" value "${value}")
  set(${out} "'${value}'" PARENT_SCOPE)
endfunction()

function(vardelle_configure_launcher template output starter_dir program)
  vardelle_shell_word(VARDELLE_STARTER_DIR_WORD "${starter_dir}")
  vardelle_shell_word(VARDELLE_PROGRAM_WORD "${program}")
  configure_file("${template}" "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(var TEMPLATE OUTPUT STARTER_DIR PROGRAM)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "launcher.cmake: -D${var}=... is missing")
    endif()
  endforeach()
  vardelle_configure_launcher("${TEMPLATE}" "${OUTPUT}" "${STARTER_DIR}" "${PROGRAM}")
  file(CHMOD "${OUTPUT}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endif()
