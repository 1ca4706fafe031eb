#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

# Runs a test program with a home folder, a runtime folder and a D-Bus session bus of its own, so
# nothing of the developer's session is read, written or joined; the folders are removed after.
set -uo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vardelle-session-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XAUTHORITY SESSION_MANAGER
dbus-run-session -- "$@"
