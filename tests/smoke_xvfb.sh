#!/usr/bin/env bash
# Starts the real program in a real X server, waits for its window, presses Escape and expects the
# program to end by itself with status 0, having rewritten its settings file.
set -euo pipefail
binary=$(realpath "$1")
files=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
cp "$files/nuevo-logo-3.png" "$work/files/"
printf '[token]\nid = \nuse = True\n' >"$work/files/conf.ini"
cd "$work"

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" >stdout.txt 2>stderr.txt &
    pid=$!
    window=
    # Generous: a sanitizer build on a loaded machine takes seconds to show its window.
    for _ in $(seq 600); do
        window=$(xdotool search --name "^Vardelle v-1.0$" 2>/dev/null | head -n 1) || true
        [[ -n $window ]] && break
        sleep 0.1
    done
    if [[ -z $window ]]; then echo "the window did not appear"; kill "$pid" 2>/dev/null; exit 1; fi
    sleep 0.3
    xdotool windowfocus --sync "$window"
    xdotool key Escape
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then echo "still running after Escape"; kill "$pid"; exit 1; fi
    wait "$pid"
' smoke "$binary"
grep -qx 'use = True' files/conf.ini || { echo "settings file not rewritten"; exit 1; }
if [[ -s stdout.txt ]]; then echo "the program wrote to standard output:"; cat stdout.txt; exit 1; fi
echo "window shown, closed by Escape"
