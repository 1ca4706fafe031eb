#!/bin/sh
# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

# The rooms' rules over the #include lines of the program (include_rules.sh SOURCE_DIR): src/core/
# includes no QtGui, QtWidgets, libcurl or libpng header and nothing of src/https/; only the .cpp
# files of src/https/ include libcurl; only src/window_icon.cpp includes libpng. A QtGui or QtWidgets
# header named by its class alone (<QFont>) needs no rule: neither module's folder is on the core's
# include path, so it does not compile there.
cd "$1/src" || exit 2
includes() { grep -rnE '^[[:space:]]*#[[:space:]]*include' "$@"; }
curl='[<"]([^>"]*/)?curl(/|\.h)'
png='[<"]([^>"]*/)?png(conf|libconf)?\.h'

broken=0
# check RULE LINES: the include lines given break the rule named.
check() {
    [ -z "$2" ] && return
    printf '%s:\n%s\n' "$1" "$2"
    broken=1
}
check "src/core/ includes no QtGui, QtWidgets, libcurl or libpng header" \
    "$(includes core | grep -E "[<\"]Qt(Gui|Widgets)[/>\"]|$curl|$png")"
check "src/core/ includes nothing of src/https/" "$(includes core | grep -E '[<"]([^>"]*/)?https/')"
check "only the .cpp files of src/https/ include libcurl" \
    "$(includes . | grep -E "$curl" | grep -vE '^\./https/[^/:]+\.cpp:')"
check "only src/window_icon.cpp includes libpng" \
    "$(includes . | grep -E "$png" | grep -v '^\./window_icon\.cpp:')"
exit $broken
