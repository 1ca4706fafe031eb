#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

# The launcher as a user meets it, against a stand-in program that records the folder it was
# started in: first start, a second start, many first starts at once, a read-only home, a conf.ini
# that is a folder. The launcher is configured the way the build does it, for an install prefix
# holding a space, a quote and a dollar sign.
# usage: launcher_test.sh CMAKE LAUNCHER_CMAKE LAUNCHER_TEMPLATE
set -uo pipefail
cmake=$1 configure=$2 template=$3

scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0
check() { # check DESCRIPTION COMMAND...
    if ! "${@:2}"; then
        echo "FAIL: $1"
        failures=$((failures + 1))
    fi
}

prefix="$scratch/pre fix's \$HOME"
mkdir -p "$prefix/share/vardelle/files" "$prefix/libexec/vardelle"
printf '[token]\nid = \nuse = False\n' >"$prefix/share/vardelle/files/conf.ini"
printf 'PNG-ish\n' >"$prefix/share/vardelle/files/nuevo-logo-3.png"
program=$prefix/libexec/vardelle/vardelle
cat >"$program" <<'EOF'
#!/bin/sh
printf '%s\n' "$PWD" >>"$STUB_LOG"
printf '%s\n' "$#" >>"$STUB_LOG.arguments"
EOF
chmod 755 "$program"
launcher=$scratch/vardelle
"$cmake" "-DTEMPLATE=$template" "-DOUTPUT=$launcher" "-DSTARTER_DIR=$prefix/share/vardelle/files" \
    "-DPROGRAM=$program" -P "$configure" || {
    echo "FAIL: the launcher could not be configured"
    exit 1
}

# run HOME [ENV...]: starts the launcher from an unrelated folder; its output goes to $scratch/out.
run() {
    local home=$1
    shift
    (cd "$scratch" && env -u XDG_DATA_HOME HOME="$home" STUB_LOG="$home.log" "$@" sh "$launcher") \
        >"$scratch/out" 2>&1
}
started_in() { [[ -f $1.log && $(tail -n 1 "$1.log") == "$2" ]]; }
no_temporaries() { [[ -z $(find "$1" -name '.*.??????' 2>/dev/null) ]]; }
same() { cmp -s "$1" "$2"; }
mode_is() { [[ $(stat -c %a "$1") == "$2" ]]; }

# First start: the starter files are copied, the settings file readable by its owner only.
home=$scratch/first
mkdir "$home"
work=$home/.local/share/vardelle
check "first start runs the program" run "$home"
check "first start: the program runs in the working folder" started_in "$home" "$work"
check "first start copies conf.ini" same "$prefix/share/vardelle/files/conf.ini" "$work/files/conf.ini"
check "first start copies the icon" same "$prefix/share/vardelle/files/nuevo-logo-3.png" "$work/files/nuevo-logo-3.png"
check "conf.ini is mode 0600" mode_is "$work/files/conf.ini" 600
check "the icon is mode 0644" mode_is "$work/files/nuevo-logo-3.png" 644
check "first start leaves no temporary file" no_temporaries "$work"
check "first start prints nothing" test ! -s "$scratch/out"

# Second start: the user's settings file, token included, and its mode stay as they are.
printf '[token]\nid = secret-token\nuse = True\n' >"$work/files/conf.ini"
cp "$work/files/conf.ini" "$scratch/kept"
check "second start runs the program" run "$home"
check "second start keeps conf.ini" same "$scratch/kept" "$work/files/conf.ini"

# Arguments, Qt's own options among them, are not passed on: the program reads none.
(cd "$scratch" && env -u XDG_DATA_HOME HOME="$home" STUB_LOG="$home.log" sh "$launcher" \
    -reverse -style fusion -platform x) >"$scratch/out" 2>&1
check "arguments: the program runs" started_in "$home" "$work"
check "arguments are not passed on" test "$(tail -n 1 "$home.log.arguments")" = 0

# An absolute XDG_DATA_HOME is used; a relative one is ignored.
home=$scratch/xdg
mkdir "$home"
check "XDG_DATA_HOME start runs the program" run "$home" XDG_DATA_HOME="$home/data"
check "an absolute XDG_DATA_HOME holds the working folder" started_in "$home" "$home/data/vardelle"
check "a relative XDG_DATA_HOME is ignored" run "$home" XDG_DATA_HOME=data
check "the default folder is used instead" started_in "$home" "$home/.local/share/vardelle"

# Many first starts at once (a double click on the menu entry, and more): every one starts the
# program, one copy is published, and no temporary file is left. Repeated, so a race shows.
for round in $(seq 8); do
    home=$scratch/race$round
    mkdir "$home"
    pids=()
    for _ in $(seq 6); do
        (cd "$scratch" && env -u XDG_DATA_HOME HOME="$home" STUB_LOG="$home.log" sh "$launcher") \
            >>"$scratch/race.out" 2>&1 &
        pids+=($!)
    done
    ok=0
    for pid in "${pids[@]}"; do wait "$pid" && ok=$((ok + 1)); done
    check "round $round: all 6 concurrent first starts succeed ($ok did)" test "$ok" -eq 6
    check "round $round: the program ran 6 times" test "$(wc -l <"$home.log")" -eq 6
    check "round $round: conf.ini is the starter" same "$prefix/share/vardelle/files/conf.ini" \
        "$home/.local/share/vardelle/files/conf.ini"
    check "round $round: no temporary file" no_temporaries "$home/.local/share/vardelle"
done
check "concurrent starts print nothing" test ! -s "$scratch/race.out"

# A conf.ini that is a folder is left as it is; the icon is still copied.
home=$scratch/folder
work=$home/.local/share/vardelle
mkdir -p "$work/files/conf.ini"
chmod 750 "$work/files/conf.ini"
check "a conf.ini folder: the program runs" run "$home"
check "a conf.ini folder: the program runs in the working folder" started_in "$home" "$work"
check "a conf.ini folder stays a folder" test -d "$work/files/conf.ini"
check "a conf.ini folder keeps its mode" mode_is "$work/files/conf.ini" 750
check "a conf.ini folder stays empty" test -z "$(ls -A "$work/files/conf.ini")"
check "a conf.ini folder: the icon is copied" test -f "$work/files/nuevo-logo-3.png"
check "a conf.ini folder: no temporary file" no_temporaries "$work"

# A read-only home: the program starts all the same (its message line then says the settings file
# is missing). Root ignores permission bits, so root makes the home a read-only mount instead.
home=$scratch/readonly
mkdir "$home"
if ((EUID != 0)); then
    chmod 555 "$home"
    check "a read-only home: the program runs" run "$home"
    readonly_done=1
elif unshare --mount true 2>/dev/null; then
    # The stand-in program's log lives outside the read-only folder.
    (cd "$scratch" && env -u XDG_DATA_HOME HOME="$home" STUB_LOG="$home.log" LAUNCHER="$launcher" \
        unshare --mount sh -c 'mount --bind "$HOME" "$HOME" && mount -o remount,bind,ro "$HOME" &&
            exec sh "$LAUNCHER"') >"$scratch/out" 2>&1
    status=$?
    check "a read-only home: the program runs (status $status)" test "$status" -eq 0
    readonly_done=1
else
    echo "SKIP: a read-only home (no way to make one here)"
    readonly_done=
fi
if [[ -n $readonly_done ]]; then
    check "a read-only home: the program was started in /" started_in "$home" /
    check "a read-only home: nothing is made" test -z "$(ls -A "$home")"
fi

if ((failures)); then
    echo "$failures checks failed"
    exit 1
fi
echo "launcher ok"
