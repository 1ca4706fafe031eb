#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

# Without a display, the real program must end at once and say why on standard error. Then the
# test starts it in a real X server, waits for its window, presses Escape and expects the
# program to end by itself with status 0, having rewritten its settings file in its own form (one
# blank each side of "=", owner-only mode) and written nothing to standard output or error. Every
# wait is bounded, and so is the whole run. VARDELLE_TITLE in the environment is the window's
# title (CTest sets it from the build).
set -euo pipefail
binary=$(realpath "$1")
files=$(realpath "$2")
title=${VARDELLE_TITLE:?the window title (VARDELLE_TITLE) is not set}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
cp "$files/nuevo-logo-3.png" "$work/files/"
cd "$work"

# The whole run, this first step included, ends within 45 s.
deadline=$((SECONDS + 45))

# Without a display to connect to, the program ends at once and says why on standard error: the
# display it could not reach, then that it cannot start.
status=0
env -u QT_LOGGING_RULES DISPLAY=:65000 QT_QPA_PLATFORM=xcb timeout --kill-after=2 10 "$binary" \
    >stdout.txt 2>stderr.txt || status=$?
if ((status == 0 || status == 124 || status == 137)); then
    echo "without a display the program ended with status $status"
    exit 1
fi
if ! grep -q "could not connect to display :65000" stderr.txt ||
    ! grep -q "platform plugin" stderr.txt || [[ -s stdout.txt ]]; then
    echo "without a display the program did not say why on standard error:"
    cat stdout.txt stderr.txt
    exit 1
fi

# One try: its own X server, on a display number the server picks itself (-displayfd), so that no
# other server started at the same time can take the number between choosing and binding it, and
# that does not reset when its last client leaves (xdotool's searches come and go while the
# program starts); then the program, its window, Escape. Status 75: the X server went away or the
# program could not reach it, which other programs on the machine can cause; any other failure is
# the program's.
try_once() {
    timeout --kill-after=5 "$1" bash -c '
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>display.txt >/dev/null 2>&1 &
        server=$!
        trap "kill \$server 2>/dev/null" EXIT
        for _ in $(seq 100); do
            [[ -s display.txt ]] && break
            kill -0 "$server" 2>/dev/null || { echo "the X server did not start"; exit 75; }
            sleep 0.1
        done
        [[ -s display.txt ]] || { echo "the X server gave no display within 10 s"; exit 75; }
        export DISPLAY=:$(<display.txt)
        (if [[ -n ${LIMIT:-} ]]; then ulimit -f "$LIMIT"; fi; exec "$1") >stdout.txt 2>stderr.txt &
        pid=$!
        window=
        # Generous: a sanitizer build on a loaded machine takes seconds to show its window.
        for _ in $(seq 200); do
            window=$(timeout 5 xdotool search --onlyvisible --name "^$2\$" 2>/dev/null |
                head -n 1) || true
            [[ -n $window ]] && break
            if ! kill -0 "$pid" 2>/dev/null; then
                wait "$pid" && code=0 || code=$?
                if ! kill -0 "$server" 2>/dev/null ||
                    grep -qi "could not connect to display\|platform plugin" stderr.txt; then
                    echo "the X server went away or could not be reached before the window appeared"
                    exit 75
                fi
                echo "the program ended with status $code before its window appeared:"
                cat stderr.txt
                exit 1
            fi
            sleep 0.1
        done
        if [[ -z $window ]]; then
            echo "the window did not appear"
            kill "$pid" 2>/dev/null
            exit 1
        fi
        # Escape again while the program runs: a key sent before the window took the focus is lost.
        for _ in $(seq 20); do
            timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || true
            timeout 5 xdotool key Escape 2>/dev/null || true
            for _ in $(seq 10); do
                kill -0 "$pid" 2>/dev/null || break 2
                sleep 0.1
            done
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "still running after Escape"
            kill "$pid"
            exit 1
        fi
        wait "$pid"
    ' smoke "$binary" "$title"
}

# A try the X server spoiled is made again from the start, at most three times, within 45 s in all.
status=75
for _ in 1 2 3; do
    ((SECONDS < deadline)) || break
    # Spacing and a mode the program must change; the comment must survive.
    printf '# kept\n[token]\nid=\nuse   =True\n' >"$work/files/conf.ini"
    chmod 0644 "$work/files/conf.ini"
    rm -f display.txt stdout.txt stderr.txt
    status=0
    try_once $((deadline - SECONDS)) || status=$?
    ((status == 75)) || break
done
if ((status == 124 || status == 137)); then echo "the run did not end within 45 s"; exit 1; fi
if ((status != 0)); then
    echo "the run failed with status $status"
    if ((status == 75)) && [[ -s stderr.txt ]]; then cat stderr.txt; fi
    exit 1
fi

expected=$'# kept\n[token]\nid = \nuse = True'
if [[ $(<files/conf.ini) != "$expected" ]]; then
    echo "settings file not rewritten in the program's form:"
    cat files/conf.ini
    exit 1
fi
mode=$(stat -c %a files/conf.ini)
[[ $mode == 600 ]] || { echo "settings file has mode $mode, not 600"; exit 1; }
if [[ -s stdout.txt ]]; then
    echo "the program wrote to standard output:"
    cat stdout.txt
    exit 1
fi
if [[ -s stderr.txt ]]; then
    echo "the program wrote to standard error:"
    cat stderr.txt
    exit 1
fi
# Under a file size limit (ulimit -f 0) the start's rewrite fails, and the program goes on: a
# write past the limit must not end it (the kernel's signal for it would).
printf '# kept\n[token]\nid=\nuse   =True\n' >"$work/files/conf.ini"
chmod 0644 "$work/files/conf.ini"
rm -f display.txt stdout.txt stderr.txt
status=0
LIMIT=0 try_once $((deadline - SECONDS)) || status=$?
if ((status != 0)); then
    echo "under a file size limit the run failed with status $status"
    cat stderr.txt
    exit 1
fi
if [[ $(<files/conf.ini) != $'# kept\n[token]\nid=\nuse   =True' ]]; then
    echo "under a file size limit the settings file changed:"
    cat files/conf.ini
    exit 1
fi
echo "window shown, closed by Escape; settings file rewritten, mode 600; kept under a size limit"
