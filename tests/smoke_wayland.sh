#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

# Starts the program natively on Wayland in a private headless Weston and expects its window to
# appear with its title, its application id (which names its desktop entry, and so its icon) and a
# fixed size; then presses Escape on the compositor's keyboard and expects the program to end by
# itself with status 0, having written nothing to standard output.
#
# Usage: smoke_wayland.sh PROGRAM KEYBOARD_MODULE [FILES_DIR]
#   PROGRAM          the program, or its launcher, e.g. an installed one
#   KEYBOARD_MODULE  the Weston module that gives the headless compositor a keyboard
#                    (weston_keyboard.so from the test build)
#   FILES_DIR        given: its icon and a settings file are put in the working folder
# VARDELLE_TITLE in the environment is the title the window must have (CTest sets it from the
# build; scripts/test-package from the package's build).
#
# The window is seen through the program's own Wayland protocol log (WAYLAND_DEBUG, on standard
# error): the title, application id and size limits it sets, a buffer committed to the surface,
# and the keyboard focus the shell gives a window once it is mapped. Every wait is bounded.
set -euo pipefail
program=$(realpath "$1")
module=$(realpath "$2")
files=${3:+$(realpath "$3")}
title=${VARDELLE_TITLE:?the window title (VARDELLE_TITLE) is not set}
app_id="org.vardelle.Vardelle"

tmp=$(mktemp -d)
compositor=
app=
stop() {
    [[ -n $1 ]] || return 0
    kill "$1" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    local status=$?
    stop "$app"
    stop "$compositor"
    if ((status != 0)); then
        echo "-- compositor log"
        tail -n 15 "$tmp/weston.log" 2>/dev/null || true
        echo "-- program's standard error, without the protocol log"
        grep -v '^\[ *[0-9.]*\] ' "$tmp/stderr.txt" 2>/dev/null | tail -n 30 || true
    fi
    rm -rf "$tmp"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() {
    echo "smoke_wayland: $*"
    exit 1
}
# wait_for SECONDS COMMAND...: true once COMMAND succeeds, false when the time is up.
wait_for() {
    local tenths=$(($1 * 10))
    shift
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# A runtime folder and a socket name of its own, so nothing else's compositor is reached.
runtime=$tmp/runtime
mkdir -m 0700 "$runtime" "$tmp/home" "$tmp/work"
socket=vardelle-smoke-$$
env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET XDG_RUNTIME_DIR="$runtime" \
    weston --backend=headless-backend.so --use-pixman --no-config --idle-time=0 \
    --socket="$socket" --modules="$module" --log="$tmp/weston.log" \
    >/dev/null 2>&1 </dev/null &
compositor=$!
running() { kill -0 "$1" 2>/dev/null; }
socket_ready() { [[ -S $runtime/$socket ]] || ! running "$compositor"; }
wait_for 15 socket_ready || fail "the compositor did not start"
running "$compositor" || fail "the compositor ended at start"

if [[ -n $files ]]; then
    mkdir "$tmp/work/files"
    cp "$files/nuevo-logo-3.png" "$tmp/work/files/"
    printf '[token]\nid = \nuse = False\n' >"$tmp/work/files/conf.ini"
fi
# A home of its own, so a launcher makes its working folder there and nothing of the user's is used.
(cd "$tmp/work" && exec env -u DISPLAY -u WAYLAND_SOCKET -u XDG_DATA_HOME HOME="$tmp/home" \
    XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
    WAYLAND_DEBUG=client "$program") >"$tmp/stdout.txt" 2>"$tmp/stderr.txt" </dev/null &
app=$!

# The shell gives the window the keyboard focus once it is mapped (generous: on a loaded machine the
# program can take seconds to show its window).
log=$tmp/stderr.txt
focused() { grep -qE '\] wl_keyboard@[0-9]+\.enter\(' "$log" || ! running "$app"; }
wait_for 45 focused || fail "the window did not get the keyboard focus"
running "$app" || fail "the program ended before its window appeared"

# The window: the surface given the toplevel role, its toplevel, and what was asked of them.
last() { grep -oE -- "$1" "$log" | tail -n 1 | sed -E "s/$1/\\1/"; }
xdg_surface=$(last '-> xdg_surface@([0-9]+)\.get_toplevel\(')
toplevel=$(last "-> xdg_surface@$xdg_surface\\.get_toplevel\\(new id xdg_toplevel@([0-9]+)\\)")
surface=$(last "get_xdg_surface\\(new id xdg_surface@$xdg_surface, wl_surface@([0-9]+)\\)")
[[ -n $xdg_surface && -n $toplevel && -n $surface ]] || fail "the program made no toplevel window"
asked() { last "-> xdg_toplevel@$toplevel\\.$1\\((.*)\\)"; }
[[ $(asked set_title) == "\"$title\"" ]] || fail "the window's title is not \"$title\": $(asked set_title)"
[[ $(asked set_app_id) == "\"$app_id\"" ]] ||
    fail "the window's application id is not \"$app_id\": $(asked set_app_id)"
min=$(asked set_min_size)
max=$(asked set_max_size)
[[ $min =~ ^[1-9][0-9]*,\ [1-9][0-9]*$ && $min == "$max" ]] ||
    fail "the window's size is not fixed: at least ($min), at most ($max)"
grep -qE -- "-> wl_surface@$surface\\.attach\\(wl_buffer@" "$log" || fail "the window drew no frame"
grep -qE "\\] wl_keyboard@[0-9]+\\.enter\\([0-9]+, wl_surface@$surface," "$log" ||
    fail "the keyboard focus went to another surface than the window's"

# Escape on the compositor's keyboard goes to the focused window.
kill -USR1 "$compositor"
ended() { ! running "$app"; }
wait_for 20 ended || fail "still running after Escape"
grep -q "Escape pressed and released" "$tmp/weston.log" || fail "the compositor sent no Escape"
status=0
wait "$app" || status=$?
app=
((status == 0)) || fail "the program ended with status $status"
[[ ! -s $tmp/stdout.txt ]] || fail "the program wrote to standard output: $(head -c 300 "$tmp/stdout.txt")"
echo "window shown on Wayland with title \"$title\", application id $app_id, fixed size ${min/, /x}; closed by Escape"
